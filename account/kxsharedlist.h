#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QUuid>
#include <QVariant>

// The parts that the organisation, group and member lists share: rows of shared item pointers,
// the item-object and shared-pointer roles, and the JSON arrays of wrapped item objects.
namespace KxSharedList {

// role == objectRole: the item's object; role == pointerRole: the shared pointer; else invalid.
template <typename T>
QVariant data(const QList<QSharedPointer<T>>& items, int row, int role, int objectRole, int pointerRole = -1)
{
    if (row < 0 || row >= items.size())
        return {};
    if (role == objectRole)
        return QVariant::fromValue<QObject*>(items.at(row).data());
    if (role == pointerRole)
        return QVariant::fromValue(items.at(row));
    return {};
}

// The row of the last item whose key(item) equals key; -1 when none.
template <typename T, typename Key, typename KeyOf>
int lastIndexOf(const QList<QSharedPointer<T>>& items, const Key& key, KeyOf keyOf)
{
    for (int row = items.size() - 1; row >= 0; --row) {
        if (keyOf(*items.at(row)) == key)
            return row;
    }
    return -1;
}

// [{wrapper: item.ToJson()}, ...] in list order.
template <typename T> QJsonArray toWrappedArray(const QList<QSharedPointer<T>>& items, const QString& wrapper)
{
    QJsonArray array;
    for (const QSharedPointer<T>& item : items)
        array.append(QJsonObject { { wrapper, item->ToJson() } });
    return array;
}

// One new item per element, read by its FromJson from the element's wrapper value.
template <typename T>
QList<QSharedPointer<T>> fromWrappedArray(const QJsonArray& array, const QString& wrapper)
{
    QList<QSharedPointer<T>> items;
    for (const QJsonValue& element : array) {
        auto item = QSharedPointer<T>::create();
        item->FromJson(element.toObject().value(wrapper));
        items.append(item);
    }
    return items;
}

} // namespace KxSharedList
