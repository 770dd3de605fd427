/*
 * Keeps the items in row order and shows each one to views as a plain QObject pointer under a
 * single role. The list is changed only between a begin and an end call of the Qt model, so
 * attached views stay in step with it.
 */
#include "templates/kxindicatoritemlistmodel.h"

KxIndicatorItemListModel::KxIndicatorItemListModel(const QByteArray& roleName, QObject* parent)
    : QAbstractListModel(parent)
    , m_roleName(roleName)
{
}

// A list has no rows below its rows; counting them there would make views recurse.
int KxIndicatorItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxIndicatorItemListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which itemAt gives null, so the test below covers it as
    // well.
    KxIndicatorGeneralItem* item = itemAt(index.row());
    if (role != ItemRole || !item || index.column() != 0)
        return QVariant();
    return QVariant::fromValue(static_cast<QObject*>(item));
}

QHash<int, QByteArray> KxIndicatorItemListModel::roleNames() const
{
    return { { ItemRole, m_roleName } };
}

void KxIndicatorItemListModel::appendItem(const QSharedPointer<KxIndicatorGeneralItem>& item)
{
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    m_items.append(item);
    endInsertRows();
}

bool KxIndicatorItemListModel::removeItemAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return false;
    beginRemoveRows(QModelIndex(), index, index);
    // Held until the views have seen the row go.
    const QSharedPointer<KxIndicatorGeneralItem> item = m_items.takeAt(index);
    endRemoveRows();
    return true;
}

void KxIndicatorItemListModel::clearItems()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    // The list must already be empty when endRemoveRows tells the views, while the old items stay
    // referenced until this local goes out of scope.
    const QList<QSharedPointer<KxIndicatorGeneralItem>> items = std::exchange(m_items, {});
    endRemoveRows();
}

KxIndicatorGeneralItem* KxIndicatorItemListModel::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).data() : nullptr;
}
