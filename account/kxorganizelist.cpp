/*
 * Holds the organisations as rows of a flat list model and merges the cloud's member and
 * shared-user records into them. A merge finds its organisation or group by guid, converts the
 * records into new items and hands them to that item's own lists, so rows here change only when an
 * organisation is added, removed or sorted. Selection lives in the member items and is changed by
 * account id through every organisation, since one account may be listed in several places.
 * RecipientsFor builds a separate, duplicate-free list from the same content.
 */
#include "account/kxorganizelist.h"

#include "account/kxaccountdetails.h"
#include "account/kxcollatorsort.h"
#include "account/kxgrouplist.h"
#include "account/kxmemberlist.h"
#include "account/kxorganizeconverters.h"
#include "account/kxsharedlist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QSet>

namespace {
// The users of a shared-user record become members of the organisation or group; an account
// already among its members is skipped.
template <typename Users, typename Target>
void addShareUsers(const velmora::SharedPointer<Users>& users, const QSharedPointer<Target>& target)
{
    if (!users || !target)
        return;
    for (const auto& user : users->getUsers())
        target->AddMember(memberUiItemFromShareUser(user));
}
} // namespace

KxOrganizeList::KxOrganizeList(QObject* parent)
    : QAbstractListModel(parent)
{
}

int KxOrganizeList::rowCount(const QModelIndex& parent) const
{
    // A flat list: items have no children, or views would descend into them.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxOrganizeList::data(const QModelIndex& index, int role) const
{
    return KxSharedList::data(m_items, index.row(), role, OrganizeItemRole, OrganizeItemPtrRole);
}

QHash<int, QByteArray> KxOrganizeList::roleNames() const
{
    return { { OrganizeItemRole, "organizeItem" }, { OrganizeItemPtrRole, "organizeItemPtr" } };
}

QObject* KxOrganizeList::findOrganize(const QUuid& organize_guid) const
{
    const KxOrganizeUiItemPtr item = FindOrganizeItem(organize_guid);
    if (!item)
        return nullptr;
    // The QML engine takes ownership of a parentless object returned from an invokable method and
    // may delete it when collecting garbage. The shared pointers in m_items would then point to a
    // destroyed item, so ownership is fixed before the pointer is handed out.
    QQmlEngine::setObjectOwnership(item.data(), QQmlEngine::CppOwnership);
    return item.data();
}

void KxOrganizeList::changeSelectedState(const QVariant& member)
{
    // A variant that holds another type yields a null pointer here, and the call changes nothing.
    const auto item = member.value<KxMemberUiItemPtr>();
    if (!item)
        return;
    const int accountId = item->accountId();
    for (const KxOrganizeUiItemPtr& organize : m_items)
        organize->ToggleSelectedMembers(accountId);
}

void KxOrganizeList::Append(const KxOrganizeUiItemPtr& organize)
{
    if (!organize)
        return;
    // The new row's index is the size before the append, and views must hear of it before m_items
    // changes: with three organisations, row 3 is announced and then filled.
    const int row = m_items.size();
    beginInsertRows({}, row, row);
    m_items.append(organize);
    endInsertRows();
}

void KxOrganizeList::Clear()
{
    // An empty list would announce the rows 0 to -1, which is not a valid range for
    // beginRemoveRows.
    if (m_items.isEmpty())
        return;
    beginRemoveRows({}, 0, m_items.size() - 1);
    m_items.clear();
    endRemoveRows();
}

int KxOrganizeList::lastIndexOf(const QUuid& guid) const
{
    return KxSharedList::lastIndexOf(
        m_items, guid, [](const KxOrganizeUiItem& item) { return item.organizeGuid(); });
}

KxOrganizeUiItemPtr KxOrganizeList::FindOrganizeItem(const QUuid& guid) const
{
    const int row = lastIndexOf(guid);
    return row < 0 ? KxOrganizeUiItemPtr() : m_items.at(row);
}

int KxOrganizeList::FindOrganizeIndex(const QUuid& guid) const
{
    return lastIndexOf(guid);
}

void KxOrganizeList::ClearSelection()
{
    for (const KxOrganizeUiItemPtr& organize : m_items)
        organize->ClearSelection();
}

void KxOrganizeList::MarkSelectedMembers()
{
    // The picked ids are read once, so every organisation is marked from the same selection.
    const QVector<int> picked = KxAccountDetails::instance()->selectedMemberList()->GetAccountIds();
    for (const KxOrganizeUiItemPtr& organize : m_items) {
        for (int accountId : picked)
            organize->MarkSelectedMembers(accountId);
    }
}

void KxOrganizeList::ToggleSelectedMembers()
{
    // Each id flips the current state instead of setting it, so a second call with the same picks
    // undoes the first; MarkSelectedMembers is the call to use when the state must end up
    // selected.
    const QVector<int> picked = KxAccountDetails::instance()->selectedMemberList()->GetAccountIds();
    for (const KxOrganizeUiItemPtr& organize : m_items) {
        for (int accountId : picked)
            organize->ToggleSelectedMembers(accountId);
    }
}

void KxOrganizeList::Sort()
{
    const QCollator collator = KxCollatorSort::chineseCollator();
    // The rows are reordered through the model so that views can follow them; this helper is a
    // friend because it needs the model's protected members. The comparison uses the collator's
    // language order, not the character codes.
    KxCollatorSort::sortModelRows<KxOrganizeList, KxOrganizeUiItemPtr>(
        this, m_items, [&collator](const KxOrganizeUiItemPtr& a, const KxOrganizeUiItemPtr& b) {
            return collator.compare(a->organizeName(), b->organizeName());
        });
    for (const KxOrganizeUiItemPtr& organize : m_items)
        organize->Sort();
}

QJsonValue KxOrganizeList::ToJson() const
{
    // FromJson reads the items back under this same key, so the two strings must change together.
    return KxSharedList::toWrappedArray(m_items, QStringLiteral("organizeInfo"));
}

void KxOrganizeList::FromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return;
    beginResetModel();
    m_items
        = KxSharedList::fromWrappedArray<KxOrganizeUiItem>(value.toArray(), QStringLiteral("organizeInfo"));
    endResetModel();
}

void KxOrganizeList::AddOrganizeMemberList(const velmora::SharedPointer<velmora::MemberListInfo>& list)
{
    if (!list)
        return;
    const KxOrganizeUiItemPtr organize = FindOrganizeItem(list->getGuid());
    if (!organize)
        return;
    // The name comes from the organisation in this list, not from the answer, so the new members
    // show the name the user already sees.
    organize->AddMembers(memberUiItemsFromMemberInfos(list->getMemberList(), organize->organizeName()));
}

void KxOrganizeList::AddGroupMemberList(const velmora::SharedPointer<velmora::MemberListInfo>& list)
{
    if (!list)
        return;
    const QUuid guid = list->getGuid();
    // The search goes on after a hit because the same group may stand under several organisations.
    // The conversion is inside the loop so that each of them gets member items of its own.
    for (const KxOrganizeUiItemPtr& organize : m_items) {
        const KxGroupUiItemPtr group = organize->FindGroupItem(guid);
        if (group)
            group->AddMembers(
                memberUiItemsFromMemberInfos(list->getMemberList(), group->belongOrganizeName()));
    }
}

void KxOrganizeList::AddOrganizeMemberLists(
    const QVector<velmora::SharedPointer<velmora::MemberListInfo>>& lists)
{
    for (const auto& list : lists)
        AddOrganizeMemberList(list);
}

void KxOrganizeList::AddGroupMemberLists(
    const QVector<velmora::SharedPointer<velmora::MemberListInfo>>& lists)
{
    for (const auto& list : lists) {
        // A group outside any organisation has organisation id 0 and can be listed as an
        // organisation under its own guid, so its members are looked up there. A null list also
        // takes the second branch, where it is dropped.
        if (list && list->getOrganizeId() != 0)
            AddGroupMemberList(list);
        else
            AddOrganizeMemberList(list);
    }
}

void KxOrganizeList::MergeGroupUsers(const QVector<velmora::SharedPointer<velmora::GroupUsers>>& groups)
{
    for (const auto& users : groups) {
        if (!users)
            continue;
        KxOrganizeUiItemPtr organize = FindOrganizeItem(users->getGuid());
        if (!organize) {
            organize = organizeUiItemFromGroupUsers(users);
            // Marked before Append, so views already find the flag set when the row appears. An
            // organisation that was in the list before keeps its flag as it was.
            organize->setIsSharedUser(true);
            Append(organize);
        }
        AddGroupUsersToOrganize(users, organize);
    }
}

void KxOrganizeList::MergeOrganizeUsers(
    const QVector<velmora::SharedPointer<velmora::OrganizeUsersInfo>>& organizes)
{
    for (const auto& users : organizes) {
        if (!users)
            continue;
        KxOrganizeUiItemPtr organize = FindOrganizeItem(users->getGuid());
        if (!organize) {
            Append(organizeUiItemFromOrganizeUsers(users));
            // The lookup returns the last match, which is the organisation just appended. From
            // here on, the flag, members and groups are added to a row that views already know.
            organize = FindOrganizeItem(users->getGuid());
            organize->setIsSharedUser(true);
            AddOrganizeUsersToOrganize(users, organize);
            // A newly made organisation has no groups to match against, so its groups are added
            // without the lookup that the known organisations need below.
            for (const auto& group : users->getGroupUsers())
                AddGroupFromGroupUsers(group, organize);
            continue;
        }
        AddOrganizeUsersToOrganize(users, organize);
        for (const auto& group : users->getGroupUsers()) {
            if (!group)
                continue;
            // A known group only gains users; its name and the rest of its record stay unchanged.
            const KxGroupUiItemPtr known = organize->FindGroupItem(group->getGuid());
            if (known)
                AddGroupUsersToGroup(group, known);
            else
                AddGroupFromGroupUsers(group, organize);
        }
    }
    // Sorting waits until all records are merged, so the rows are reordered once and not for each
    // record.
    Sort();
}

void KxOrganizeList::AddGroupFromGroupUsers(
    const velmora::SharedPointer<velmora::GroupUsers>& users, const KxOrganizeUiItemPtr& organize)
{
    if (!users || !organize)
        return;
    const KxGroupUiItemPtr group = groupUiItemFromGroupUsers(users);
    // The organisation and this method share the same group item, so the users added next appear
    // in the listed group.
    organize->AddGroup(group);
    AddGroupUsersToGroup(users, group);
}

void KxOrganizeList::AddGroupUsersToOrganize(
    const velmora::SharedPointer<velmora::GroupUsers>& users, const KxOrganizeUiItemPtr& organize)
{
    addShareUsers(users, organize);
}

void KxOrganizeList::AddOrganizeUsersToOrganize(
    const velmora::SharedPointer<velmora::OrganizeUsersInfo>& users, const KxOrganizeUiItemPtr& organize)
{
    addShareUsers(users, organize);
}

void KxOrganizeList::AddGroupUsersToGroup(
    const velmora::SharedPointer<velmora::GroupUsers>& users, const KxGroupUiItemPtr& group)
{
    addShareUsers(users, group);
}

KxOrganizeList* KxOrganizeList::RecipientsFor(int selfAccountId) const
{
    // Starting with the account itself makes the duplicate check leave it out as well.
    QSet<int> listed { selfAccountId };
    // Returns null for a member to leave out; otherwise it also records the account as listed, so
    // the order of the calls decides where an account ends up. The copy has its own selection
    // flag, starting from the original's value.
    const auto copyOf = [&listed](const KxMemberUiItemPtr& member) {
        KxMemberUiItemPtr copy;
        if (!member || listed.contains(member->accountId()))
            return copy;
        listed.insert(member->accountId());
        copy = KxMemberUiItemPtr::create();
        copy->SetRecord(member->record());
        copy->setIsSelected(member->isSelected());
        return copy;
    };
    // Groups first: a colleague of a group is found there rather than in the whole school.
    QHash<const KxOrganizeUiItem*, QList<KxGroupUiItemPtr>> groupsOf;
    // All groups of all organisations are gone through before any organisation's own members. If
    // account 12 is a direct member of the first organisation and in a group of the second, it is
    // taken in this pass and appears only under that group.
    for (const KxOrganizeUiItemPtr& organize : m_items) {
        for (const KxGroupUiItemPtr& group : organize->groupList()->items()) {
            QList<KxMemberUiItemPtr> members;
            for (const KxMemberUiItemPtr& member : group->memberList()->items()) {
                if (const KxMemberUiItemPtr copy = copyOf(member))
                    members.append(copy);
            }
            if (members.isEmpty())
                continue;
            auto copy = KxGroupUiItemPtr::create();
            copy->SetRecord(group->record());
            copy->AddMembers(members);
            // The raw pointer serves as key only within this call, while m_items keeps the
            // organisations alive.
            groupsOf[organize.data()].append(copy);
        }
    }
    auto* list = new KxOrganizeList;
    // This pass follows m_items again, so the result keeps the organisations' order whatever the
    // order inside the hash.
    for (const KxOrganizeUiItemPtr& organize : m_items) {
        QList<KxMemberUiItemPtr> members;
        for (const KxMemberUiItemPtr& member : organize->memberList()->items()) {
            if (const KxMemberUiItemPtr copy = copyOf(member))
                members.append(copy);
        }
        const QList<KxGroupUiItemPtr> groups = groupsOf.value(organize.data());
        // An organisation with no direct members left still stays when one of its groups has some,
        // as the group needs a parent row.
        if (members.isEmpty() && groups.isEmpty())
            continue;
        auto copy = KxOrganizeUiItemPtr::create();
        // The copy holds the same record object as the original, so a name set through either item
        // changes for both, though the signal comes only from the item it was set on.
        copy->SetRecord(organize->record());
        copy->setIsSharedUser(organize->isSharedUser());
        copy->AddMembers(members);
        for (const KxGroupUiItemPtr& group : groups)
            copy->AddGroup(group);
        list->Append(copy);
    }
    return list;
}
