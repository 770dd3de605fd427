/*
 * Reads, writes and edits a list of scored criteria on top of the shared item list model.
 */
#include "templates/kxsecondlevelevaluationindicatormodel.h"

#include "templates/kxsecondlevelevaluationindicatoritem.h"

KxSecondLevelEvaluationIndicatorModel::KxSecondLevelEvaluationIndicatorModel(QObject* parent)
    : KxIndicatorItemListModel(QByteArrayLiteral("secondLevelIndicatorItem"), parent)
{
}

void KxSecondLevelEvaluationIndicatorModel::FromJson(const QJsonArray& array)
{
    // Rows already held stay: reading two elements into a model of three rows leaves five.
    for (const QJsonValue& element : array) {
        const auto item = makeItem<KxSecondLevelEvaluationIndicatorItem>();
        // Filled before it is appended, so a view finds the name and score already set when the
        // row appears.
        item->FromJson(element.toObject());
        appendItem(item);
    }
}

QJsonArray KxSecondLevelEvaluationIndicatorModel::ToJson() const
{
    QJsonArray array;
    for (const auto& item : items())
        array.append(item->ToJson());
    return array;
}

void KxSecondLevelEvaluationIndicatorModel::add()
{
    appendItem(makeItem<KxSecondLevelEvaluationIndicatorItem>());
}

void KxSecondLevelEvaluationIndicatorModel::remove(int index)
{
    removeItemAt(index);
}

int KxSecondLevelEvaluationIndicatorModel::count() const
{
    return rowCount();
}
