/*
 * Keeps members as a flat list model for two uses: a plain member list whose items carry a
 * selection flag, and a list that collects the chosen members. In the second use
 * changeSelectedMember and changeMember add or remove rows and then set the selected count from
 * the row count. Add, RemoveAt and Clear do not touch that count. Items are shared pointers, so a
 * flag set here shows wherever the same item is held.
 */
#include "account/kxmemberlist.h"

#include "account/kxcollatorsort.h"
#include "account/kxsharedlist.h"

#include <QJsonArray>

KxMemberList::KxMemberList(QObject* parent)
    : QAbstractListModel(parent)
{
}

int KxMemberList::rowCount(const QModelIndex& parent) const
{
    // A flat list: items have no children, or views would descend into them.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxMemberList::data(const QModelIndex& index, int role) const
{
    return KxSharedList::data(m_items, index.row(), role, MemberItemRole, MemberItemPtrRole);
}

QHash<int, QByteArray> KxMemberList::roleNames() const
{
    return { { MemberItemRole, "memberItem" }, { MemberItemPtrRole, "memberItemPtr" } };
}

void KxMemberList::setSelectedCount(int selected_count)
{
    // An unchanged count emits nothing, so bindings are not run again in vain.
    if (m_selectedCount == selected_count)
        return;
    m_selectedCount = selected_count;
    emit selectedCountChanged(selected_count);
}

void KxMemberList::changeSelectedMember(const QVariant& member)
{
    // A variant that holds no such pointer gives null and is ignored.
    const auto item = member.value<KxMemberUiItemPtr>();
    if (!item)
        return;
    // The item's flag must already have its new value when this is called; the list only follows
    // it. Set means the member belongs in the list, cleared means it goes.
    if (item->isSelected()) {
        Add(item);
    } else {
        // Looked up by account id and not by pointer, so another item object of the same account
        // is removed too.
        const int row = IndexOfAccountId(item->accountId());
        if (row >= 0)
            RemoveAt(row);
    }
    // Every row here is a chosen member, so the row count is the selected count.
    setSelectedCount(rowCount());
}

void KxMemberList::changeMember(const QVariant& member)
{
    const auto item = member.value<KxMemberUiItemPtr>();
    if (!item)
        return;
    // Removes the member whatever its flag says, and leaves that flag as it is.
    const int row = IndexOfAccountId(item->accountId());
    if (row >= 0)
        RemoveAt(row);
    setSelectedCount(rowCount());
}

void KxMemberList::Add(const KxMemberUiItemPtr& member)
{
    // One row per account: for a second item with the same id the first one stays and no row is
    // announced. That lets changeSelectedMember and AddMembers pass in members already here.
    if (!member || IndexOfAccountId(member->accountId()) >= 0)
        return;
    const int row = m_items.size();
    beginInsertRows({}, row, row);
    m_items.append(member);
    endInsertRows();
}

void KxMemberList::AddMembers(const QList<KxMemberUiItemPtr>& members)
{
    for (const KxMemberUiItemPtr& member : members)
        Add(member);
}

void KxMemberList::RemoveAt(int row)
{
    // The row is checked before the removal is announced, as views must not be told of a row that
    // does not exist.
    if (row < 0 || row >= m_items.size())
        return;
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    endRemoveRows();
}

void KxMemberList::Clear()
{
    // An empty list would announce the rows 0 to -1, which is no valid range for beginRemoveRows.
    if (m_items.isEmpty())
        return;
    beginRemoveRows({}, 0, m_items.size() - 1);
    m_items.clear();
    endRemoveRows();
}

int KxMemberList::IndexOfAccountId(int accountId) const
{
    // Searches for the last match, so with an id in several rows the latest one is found; -1 is
    // treated as none by the callers.
    return KxSharedList::lastIndexOf(
        m_items, accountId, [](const KxMemberUiItem& item) { return item.accountId(); });
}

// Gives a list because FromJson takes entries as they come, without the id check of Add, so an
// account may stand in several rows.
QList<KxMemberUiItemPtr> KxMemberList::FindByAccountId(int accountId) const
{
    QList<KxMemberUiItemPtr> found;
    for (const KxMemberUiItemPtr& item : m_items) {
        if (item->accountId() == accountId)
            found.append(item);
    }
    return found;
}

QVector<int> KxMemberList::GetAccountIds() const
{
    QVector<int> ids;
    ids.reserve(m_items.size());
    for (const KxMemberUiItemPtr& item : m_items)
        ids.append(item->accountId());
    return ids;
}

void KxMemberList::announceAllRowsChanged()
{
    // An empty list has no rows to announce.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(m_items.size() - 1), {});
}

void KxMemberList::ToggleSelected(int accountId)
{
    for (const KxMemberUiItemPtr& item : m_items) {
        // Each matching item is flipped by its own flag, so two items of one account with
        // different flags swap them.
        if (item->accountId() == accountId)
            item->setIsSelected(!item->isSelected());
    }
    // One signal covers all rows, also when no id matched. Its empty role list means that any role
    // may have changed.
    announceAllRowsChanged();
}

void KxMemberList::MarkSelected(int accountId)
{
    for (const KxMemberUiItemPtr& item : m_items) {
        if (item->accountId() == accountId)
            item->setIsSelected(true);
    }
    announceAllRowsChanged();
}

void KxMemberList::ClearSelection()
{
    // Clears the flags only; the rows stay.
    for (const KxMemberUiItemPtr& item : m_items)
        item->setIsSelected(false);
    announceAllRowsChanged();
}

void KxMemberList::Sort()
{
    const QCollator collator = KxCollatorSort::chineseCollator();
    KxCollatorSort::sortModelRows<KxMemberList, KxMemberUiItemPtr>(
        this, m_items, [&collator](const KxMemberUiItemPtr& a, const KxMemberUiItemPtr& b) {
            // The account name decides only between equal user names: two members called "王芳" are
            // ordered by their account names.
            const int byName = collator.compare(a->userName(), b->userName());
            return byName != 0 ? byName : collator.compare(a->accountName(), b->accountName());
        });
}

QJsonValue KxMemberList::ToJson() const
{
    QJsonArray array;
    for (const KxMemberUiItemPtr& item : m_items)
        array.append(item->ToJson());
    return array;
}

void KxMemberList::FromJson(const QJsonValue& value)
{
    // Anything but an array leaves the rows as they are; an empty array clears them.
    if (!value.isArray())
        return;
    const QJsonArray array = value.toArray();
    // The old rows go and the new ones come inside one reset, so views drop their old indexes and
    // read the list afresh at the end.
    beginResetModel();
    m_items.clear();
    for (const QJsonValue& element : array) {
        // Each element gets an item of its own, so items held elsewhere from before are not
        // changed by the load.
        auto item = KxMemberUiItemPtr::create();
        item->SetRecord(KxMemberUiItem::RecordFromJson(element.toObject()));
        m_items.append(item);
    }
    endResetModel();
}
