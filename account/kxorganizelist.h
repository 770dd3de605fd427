#pragma once

#include "account/kxorganizeuiitem.h"
#include "platform/cirrolink/organize.h"

#include "account/kxcollatorsort.h"

#include <QAbstractListModel>
#include <QJsonValue>
#include <QList>

// A list of organisations with their groups and members: the account's own, a search result or a
// copy read from the account details file. Items are shared; an item goes when its last list does.
class KxOrganizeList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { OrganizeItemRole = Qt::UserRole + 1, OrganizeItemPtrRole };

    explicit KxOrganizeList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The organisation with that guid (owned by this list, never by QML); null when none.
    Q_INVOKABLE QObject* findOrganize(const QUuid& organize_guid) const;
    // member holds a "KxMemberUiItemPtr": flips the selection of its account in every organisation.
    Q_INVOKABLE void changeSelectedState(const QVariant& member);

    void Append(const KxOrganizeUiItemPtr& organize);
    void Clear();
    // The last organisation with that guid and its row; null and -1 when none.
    KxOrganizeUiItemPtr FindOrganizeItem(const QUuid& guid) const;
    int FindOrganizeIndex(const QUuid& guid) const;
    const QList<KxOrganizeUiItemPtr>& items() const { return m_items; }

    void ClearSelection();
    // The colleagues to share with, as a new list (no parent: its taker owns it): the same
    // organisations and groups without the account itself, each other account once, under its
    // first group, else under its first organisation; groups and organisations left empty go.
    // The members are copies with their selection, so that a choice toggles them apart from
    // this list's own.
    KxOrganizeList* RecipientsFor(int selfAccountId) const;
    // For every organisation and every account picked in the account details' selectedMemberList:
    // mark, or flip, that account's members.
    void MarkSelectedMembers();
    void ToggleSelectedMembers();

    // The organisations by name, then inside each its groups and members.
    void Sort();

    QJsonValue ToJson() const;
    // Only an array replaces the content (as a model reset); other values change nothing.
    void FromJson(const QJsonValue& value);

    // Merges of the cloud's records. Organisations and groups are matched by guid, members by
    // account id within each member list (never listed twice there); a record whose organisation
    // or group is not in the list is skipped. Every addition is announced to views.

    // The member query's lists: each organisation list to its organisation; a group list (non-zero
    // organisation id) to that group in every organisation that has it, else as an organisation list.
    void AddOrganizeMemberLists(const QVector<velmora::SharedPointer<velmora::MemberListInfo>>& lists);
    void AddGroupMemberLists(const QVector<velmora::SharedPointer<velmora::MemberListInfo>>& lists);
    void AddOrganizeMemberList(const velmora::SharedPointer<velmora::MemberListInfo>& list);
    void AddGroupMemberList(const velmora::SharedPointer<velmora::MemberListInfo>& list);
    // Shareable users by group: each into the organisation of the group's guid, which is appended
    // (marked as shared users) when missing. No sorting.
    void MergeGroupUsers(const QVector<velmora::SharedPointer<velmora::GroupUsers>>& groups);
    // Shareable users by organisation, with their groups; appends missing organisations (marked as
    // shared users) and groups, then sorts the whole list.
    void MergeOrganizeUsers(const QVector<velmora::SharedPointer<velmora::OrganizeUsersInfo>>& organizes);
    void AddGroupFromGroupUsers(
        const velmora::SharedPointer<velmora::GroupUsers>& users, const KxOrganizeUiItemPtr& organize);
    void AddGroupUsersToOrganize(
        const velmora::SharedPointer<velmora::GroupUsers>& users, const KxOrganizeUiItemPtr& organize);
    void AddOrganizeUsersToOrganize(
        const velmora::SharedPointer<velmora::OrganizeUsersInfo>& users, const KxOrganizeUiItemPtr& organize);
    void AddGroupUsersToGroup(
        const velmora::SharedPointer<velmora::GroupUsers>& users, const KxGroupUiItemPtr& group);

private:
    template <typename Model, typename T>
    friend void KxCollatorSort::sortModelRows(
        Model*, QList<T>&, const std::function<int(const T&, const T&)>&);

    int lastIndexOf(const QUuid& guid) const;

    QList<KxOrganizeUiItemPtr> m_items;
};
