#pragma once

#include "evaluation/kxitemmedialists.h"

#include <QList>
#include <QObject>
#include <QUuid>

class KXOverallEvaluationSmallItem;

// A first-level indicator of the overall evaluation: its second-level items, their average and
// its own board data, clips and text notes.
class KXOverallEvaluationBigItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QList<QObject*> smallItems READ smallItems NOTIFY smallItemsChanged)
    Q_PROPERTY(QString avgScore READ avgScore WRITE setAvgScore NOTIFY avgScoreChanged)
    Q_PROPERTY(QString boardData READ boardData WRITE setBoardData NOTIFY boardDataChanged)
    Q_PROPERTY(KxAVRecordModel* videoRecord READ videoRecord CONSTANT)
    Q_PROPERTY(KxAVRecordModel* audioRecord READ audioRecord CONSTANT)
    Q_PROPERTY(KxTextMutidataNotesModel* textRecord READ textRecord CONSTANT)
public:
    KXOverallEvaluationBigItem(const QUuid& courseId, QObject* parent);

    QString name() const { return m_name; }
    QList<QObject*> smallItems() const { return m_smallItems; }
    QString avgScore() const { return m_avgScore; }
    QString boardData() const { return m_boardData; }
    KxAVRecordModel* videoRecord() const { return m_lists.video; }
    KxAVRecordModel* audioRecord() const { return m_lists.audio; }
    KxTextMutidataNotesModel* textRecord() const { return m_lists.text; }

    KXOverallEvaluationSmallItem* smallItem(int index) const;

    // Takes the new second-level items (children of this item); the old ones are deleted later.
    // Always announced.
    void setSmallItems(const QList<QObject*>& items);

public slots:
    void setName(QString name);
    void setAvgScore(QString avgScore);
    void setBoardData(QString boardData);

signals:
    void nameChanged(QString name);
    void smallItemsChanged();
    void avgScoreChanged(QString avgScore);
    void boardDataChanged(QString boardData);

private:
    QString m_name;
    QList<QObject*> m_smallItems;
    QString m_avgScore;
    QString m_boardData;
    KxItemMediaLists m_lists;
};
