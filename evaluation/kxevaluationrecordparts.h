#pragma once

#include "evaluation/kxevaluationmarks.h"
#include "evaluation/kxrecordsnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

class KXCoursewareModel;
class KXEvaluationAttribute;
class KXOverallEvaluationModel;
class KXSeatsModel;
class KXSeatsTrackStatisticalModel;
class KXTeacherMovingPointsModel;
class KxActivityIndicator;
class KxMemoirModel;
class KxRecordStore;

// The parts of an evaluation beside its lesson time, as the lesson's material configuration and
// its record files give and take them: the sub-models loaded from the configuration, the plain
// values a record file is written from, and the sub-models and records read back from one.
// GUI thread only.
class KxEvaluationRecordParts {
public:
    // The evaluation's sub-models, borrowed: they outlive this.
    struct Models {
        KXEvaluationAttribute* attribute = nullptr;
        KXCoursewareModel* coursewares = nullptr;
        KxMemoirModel* memoirs = nullptr;
        KXOverallEvaluationModel* overall = nullptr;
        KXTeacherMovingPointsModel* teacherPoints = nullptr;
        KXSeatsModel* seats = nullptr;
        KXSeatsTrackStatisticalModel* statistics = nullptr;
        KxActivityIndicator* activityIndicator = nullptr;
    };

    // The parts of the evaluation of `lesson`. Marks and store are borrowed and outlive every
    // call (the store remembers the board data files the records were read from).
    KxEvaluationRecordParts(QUuid lesson, Models models, KxEvaluationMarks* marks, KxRecordStore* store);

    void setLesson(QUuid lesson) { m_lesson = lesson; }

    // The material configuration stored with the lesson's record row, as the database gives it.
    QJsonDocument materialSpec() const;
    // Applies the material configuration: the lesson fields named anew for this evaluation, the
    // evaluation set, the seats, the decks (unless listed already) and the activities.
    void loadSettings();
    // Lists the lesson's decks ahead of a start: those of `running` (an interrupted evaluation's
    // running record, with the pages converted then) when it is not empty, else those of the
    // material configuration (without pages).
    void listCoursewares(const QJsonObject& running);
    // Whether the decks belong to this evaluation (listed ahead or at a start): a start keeps them.
    bool coursewaresListed() const { return m_coursewaresListed; }
    void setCoursewaresListed(bool listed) { m_coursewaresListed = listed; }
    // Empties the sub-models (the seat statistics too when asked); the decks are listed afresh.
    void empty(bool withStatistics);

    // The time line as plain values for a record file in recordDir, copied from every record.
    KxRecordSnapshot timeLine(const QString& recordDir, int tickCount, int previewEditCount) const;
    // Adds every top-level key but "evaluationRecord" (the board data files listed, not written).
    void addTo(KxRecordSnapshot& snapshot) const;
    // The sub-models from a record file's top level (not the lesson fields nor the time line).
    void restore(const QJsonObject& top, bool withActivityIndicator);
    // The records of a record file's time line, each with its board data and clips; a missing or
    // repeated id is made anew.
    QVector<KxEvaluationMarks::RecordPtr> readRecords(const QJsonArray& items) const;

private:
    QUuid m_lesson;
    Models m_models;
    KxEvaluationMarks* m_marks; // borrowed
    KxRecordStore* m_store; // borrowed
    bool m_coursewaresListed = false;
};
