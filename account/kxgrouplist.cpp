/*
 * Holds the groups of an organisation as a flat list model and passes member operations on to each
 * group. Rows change only between the matching begin and end calls of the model or inside the
 * sort's layout change, so attached views stay in step. ToJson and FromJson use the same wrapper
 * key and must keep doing so.
 */
#include "account/kxgrouplist.h"

#include "account/kxcollatorsort.h"
#include "account/kxsharedlist.h"

#include <QJsonArray>
#include <QJsonObject>

KxGroupList::KxGroupList(QObject* parent)
    : QAbstractListModel(parent)
{
}

int KxGroupList::rowCount(const QModelIndex& parent) const
{
    // A flat list: items have no children, or views would descend into them.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxGroupList::data(const QModelIndex& index, int role) const
{
    return KxSharedList::data(m_items, index.row(), role, GroupItemRole);
}

QHash<int, QByteArray> KxGroupList::roleNames() const
{
    return { { GroupItemRole, "groupItem" } };
}

void KxGroupList::Append(const KxGroupUiItemPtr& group)
{
    // The loops and the sort dereference items without a test, so a null group must stay out.
    if (!group)
        return;
    // The size before the append is the number of the new row, and the views must hear of it
    // before the list grows.
    const int row = m_items.size();
    beginInsertRows({}, row, row);
    m_items.append(group);
    endInsertRows();
}

KxGroupUiItemPtr KxGroupList::FindGroupItem(const QUuid& guid) const
{
    const int row = KxSharedList::lastIndexOf(
        m_items, guid, [](const KxGroupUiItem& item) { return item.groupGuid(); });
    return row < 0 ? KxGroupUiItemPtr() : m_items.at(row);
}

void KxGroupList::ToggleSelectedMembers(int accountId)
{
    for (const KxGroupUiItemPtr& group : m_items)
        group->ToggleSelectedMembers(accountId);
}

void KxGroupList::MarkSelectedMembers(int accountId)
{
    // An account that is a member of several groups is marked in each of them.
    for (const KxGroupUiItemPtr& group : m_items)
        group->MarkSelectedMembers(accountId);
}

void KxGroupList::ClearSelection()
{
    for (const KxGroupUiItemPtr& group : m_items)
        group->ClearSelection();
}

void KxGroupList::Sort()
{
    const QCollator collator = KxCollatorSort::chineseCollator();
    // The template arguments are spelled out because a lambda does not let the compiler deduce the
    // std::function parameter. Holding the collator by reference is enough, as the sort ends
    // before this method does.
    KxCollatorSort::sortModelRows<KxGroupList, KxGroupUiItemPtr>(
        this, m_items, [&collator](const KxGroupUiItemPtr& a, const KxGroupUiItemPtr& b) {
            return collator.compare(a->groupName(), b->groupName());
        });
    for (const KxGroupUiItemPtr& group : m_items)
        group->SortMembers();
}

QJsonValue KxGroupList::ToJson() const
{
    return KxSharedList::toWrappedArray(m_items, QStringLiteral("groupInfo"));
}

void KxGroupList::FromJson(const QJsonValue& value)
{
    // Tested before the reset begins, so a value of another kind does not make views drop their
    // state.
    if (!value.isArray())
        return;
    beginResetModel();
    m_items = KxSharedList::fromWrappedArray<KxGroupUiItem>(value.toArray(), QStringLiteral("groupInfo"));
    endResetModel();
}
