/*
 * Builds the list of top-level criteria from JSON, or one empty criterion at a time, and writes it
 * back in row order. FromJson and add both give a new item its second-level model before appending
 * it, so whoever is told of the row finds the nested model in place. Storage and row announcements
 * belong to the base class.
 */
#include "templates/kxfirstlevelevaluationindicatormodel.h"

#include "templates/kxfirstlevelevaluationindicatoritem.h"

KxFirstLevelEvaluationIndicatorModel::KxFirstLevelEvaluationIndicatorModel(QObject* parent)
    : KxIndicatorItemListModel(QByteArrayLiteral("firstLevelIndicatorItem"), parent)
{
}

void KxFirstLevelEvaluationIndicatorModel::FromJson(const QJsonArray& array)
{
    for (const QJsonValue& element : array) {
        const auto item = makeItem<KxFirstLevelEvaluationIndicatorItem>();
        item->CreateSecondLevelModel();
        item->FromJson(element.toObject());
        appendItem(item);
    }
}

QJsonArray KxFirstLevelEvaluationIndicatorModel::ToJson() const
{
    QJsonArray array;
    for (const auto& item : items())
        array.append(item->ToJson());
    return array;
}

void KxFirstLevelEvaluationIndicatorModel::add()
{
    const auto item = makeItem<KxFirstLevelEvaluationIndicatorItem>();
    item->CreateSecondLevelModel();
    appendItem(item);
}

void KxFirstLevelEvaluationIndicatorModel::remove(int index)
{
    removeItemAt(index);
}

int KxFirstLevelEvaluationIndicatorModel::count() const
{
    return rowCount();
}

KxFirstLevelEvaluationIndicatorItem* KxFirstLevelEvaluationIndicatorModel::get(int index) const
{
    // The cast holds because FromJson and add append this item type alone.
    return static_cast<KxFirstLevelEvaluationIndicatorItem*>(itemAt(index));
}
