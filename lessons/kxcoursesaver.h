#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

class KxCourseDetails;
class KxGeneralAttribute;
class KxOriginalCoursewareModel;

// Saves one lesson with the material chosen for it: a copy of each chosen template document and
// of the account's segment indicator set (a document the account's tables cannot give keeps the
// lesson's existing copy), copies of the original PowerPoint files, the material
// configuration (spec.json in the material folder and the record row's MaterialContentSpec) and
// the lesson's rows. Every step runs even when an earlier one failed, so that as much as possible
// is on disk; each failed step is logged under "KxCourseModel::saveCourse". GUI thread.
class KxCourseSaver {
public:
    // Results: 0 saved; otherwise the first step that failed.
    enum Result {
        Saved = 0,
        NoLesson = -1, // a null lesson or a null id: nothing is written
        TemplateNotWritten = -2,
        SegmentNotWritten = -3,
        CoursewareNotCopied = -4,
        SpecNotWritten = -5,
        RowsNotWritten = -6,
        SpecNotStored = -7, // no record row of the creator holds the configuration
        SharedLesson = -8, // a colleague's shared lesson: nothing is written (KxCourseModel)
    };

    explicit KxCourseSaver(int accountId);

    // The template chosen for one of the keys "activityIndicator", "evaluationIndicator",
    // "seatsTable"; null (the default) chooses none and leaves the key out.
    void setChosen(const QString& key, const KxGeneralAttribute* chosen);

    int save(KxCourseDetails* lesson, const KxOriginalCoursewareModel& coursewares);

    // The configuration of the last save.
    QJsonObject config() const { return m_config; }
    // What the user is told of the failed step save() reported, beyond the step: which file and
    // why ("三角形.pptx: 原文件不存在"); empty when it has nothing to add.
    QString failure() const { return m_failure; }

private:
    struct Chosen {
        QUuid id;
        QString name;
        bool set = false;
    };
    void fail(int* result, int step, const QString& message, const QString& failure = QString());
    int writeRows(KxCourseDetails* lesson);
    // The decks the lesson's stored configuration names (none for a new lesson).
    QJsonArray namedBefore(KxCourseDetails* lesson) const;

    int m_accountId;
    Chosen m_activity;
    Chosen m_evaluation;
    Chosen m_seatsTable;
    QJsonObject m_config;
    QString m_failure;
};
