#pragma once

#include "evaluation/kxboardvalues.h"

#include "evaluation/kxitemmedialists.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUuid>

class KXOverallEvaluationBigItem;

// The overall judgement of a lesson against its evaluation indicator set: first-level items
// with their scored second-level items, the averages, the number of unscored items, and board
// data, clips and notes for the whole and for each first-level item.
class KXOverallEvaluationModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> bigItems READ bigItems NOTIFY bigItemsChanged)
    Q_PROPERTY(QString boardData READ boardData WRITE setBoardData NOTIFY boardDataChanged)
    Q_PROPERTY(KxAVRecordModel* videoRecord READ videoRecord CONSTANT)
    Q_PROPERTY(KxAVRecordModel* audioRecord READ audioRecord CONSTANT)
    Q_PROPERTY(QString avgScore READ avgScore WRITE setAvgScore NOTIFY avgScoreChanged)
    Q_PROPERTY(KxTextMutidataNotesModel* textRecord READ textRecord CONSTANT)
    Q_PROPERTY(
        int unEvaluatedCount READ unEvaluatedCount WRITE setUnEvaluatedCount NOTIFY unEvaluatedCountChanged)
public:
    KXOverallEvaluationModel(const QUuid& courseId, QObject* parent);

    // The metatype "KXOverallEvaluationModel*".
    static void registerTypes();

    QList<QObject*> bigItems() const { return m_bigItems; }
    QString boardData() const { return m_boardData; }
    KxAVRecordModel* videoRecord() const { return m_lists.video; }
    KxAVRecordModel* audioRecord() const { return m_lists.audio; }
    QString avgScore() const { return m_avgScore; }
    KxTextMutidataNotesModel* textRecord() const { return m_lists.text; }
    int unEvaluatedCount() const { return m_unEvaluatedCount; }

    KXOverallEvaluationBigItem* bigItem(int index) const;

    // Scores one second-level item and recomputes every average and the unscored count; an
    // index outside the lists changes nothing.
    Q_INVOKABLE void setScore(int bigItemIndex, int smallItemIndex, int score);

    // Builds the items from an evaluation indicator document (a JSON array). A missing,
    // unreadable or unparsable file is logged and leaves the model reset.
    void load(const QString& fileName);
    // Empties the model; items that were shown are announced gone before they are deleted later.
    void reset();
    // The "overallEvaluation" object; every call writes new board data files, or with `boards`
    // lists them there instead, for the caller to write.
    QJsonObject toJson(QVector<KxBoardFile>* boards = nullptr) const;
    // Reads such an object; stored averages are taken as they are where they fit the items'
    // scale (else those the scores give), the count as it is.
    void fromJson(const QJsonObject& object);

public slots:
    void setBoardData(QString boardData);
    void setAvgScore(QString avgScore);
    void setUnEvaluatedCount(int count);

signals:
    void bigItemsChanged();
    void boardDataChanged(QString boardData);
    void avgScoreChanged(QString avgScore);
    void unEvaluatedCountChanged(int count);

private:
    void recompute();

    QUuid m_courseId;
    QList<QObject*> m_bigItems;
    QString m_boardData;
    QString m_avgScore = QStringLiteral("");
    int m_unEvaluatedCount = 0;
    KxItemMediaLists m_lists;
};
