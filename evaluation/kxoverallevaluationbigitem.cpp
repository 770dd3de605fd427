/*
 * Holds one first-level item and tells QML about changes to its name, average, board data and
 * second-level items. It does no arithmetic: the average is a text set from outside, and replacing
 * the second-level items leaves it as it was.
 */
#include "evaluation/kxoverallevaluationbigitem.h"

#include "evaluation/kxoverallevaluationsmallitem.h"

KXOverallEvaluationBigItem::KXOverallEvaluationBigItem(const QUuid& courseId, QObject* parent)
    : QObject(parent)
    , m_lists(KxItemMediaLists::create(this, courseId))
{
}

KXOverallEvaluationSmallItem* KXOverallEvaluationBigItem::smallItem(int index) const
{
    if (index < 0 || index >= m_smallItems.size())
        return nullptr;
    // The cast is unchecked, so setSmallItems() must be given KXOverallEvaluationSmallItem objects
    // only.
    return static_cast<KXOverallEvaluationSmallItem*>(m_smallItems.at(index));
}

void KXOverallEvaluationBigItem::setSmallItems(const QList<QObject*>& items)
{
    for (QObject* item : qAsConst(m_smallItems)) {
        // An item that is also in the new list stays alive.
        if (!items.contains(item))
            item->deleteLater();
    }
    m_smallItems = items;
    emit smallItemsChanged();
}

void KXOverallEvaluationBigItem::setName(QString name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void KXOverallEvaluationBigItem::setAvgScore(QString avgScore)
{
    if (m_avgScore == avgScore)
        return;
    m_avgScore = avgScore;
    emit avgScoreChanged(avgScore);
}

void KXOverallEvaluationBigItem::setBoardData(QString boardData)
{
    if (m_boardData == boardData)
        return;
    m_boardData = boardData;
    emit boardDataChanged(boardData);
}
