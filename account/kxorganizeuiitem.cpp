/*
 * Joins an organisation's record with a member list and a group list, and passes additions,
 * selection changes and sorting on to those two lists. The lists are created with the item and
 * stay the same objects for its whole life, so QML may bind to them once; loading replaces their
 * content. The record, in contrast, is a shared object that can be exchanged, and other items may
 * hold the same one. The getters rely on it never being null.
 */
#include "account/kxorganizeuiitem.h"

#include "account/kxgrouplist.h"
#include "account/kxmemberlist.h"
#include "account/kxstorechange.h"

#include <QJsonObject>
#include <QQmlEngine>

KxOrganizeUiItem::KxOrganizeUiItem()
    : m_record(QSharedPointer<KxOrganizeRecord>::create())
    , m_memberList(new KxMemberList(this))
    , m_groupList(new KxGroupList(this))
{
    QQmlEngine::setObjectOwnership(m_memberList, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_groupList, QQmlEngine::CppOwnership);
}

void KxOrganizeUiItem::SetRecord(const QSharedPointer<KxOrganizeRecord>& record)
{
    // A null argument becomes an empty record, because the getters and setters use m_record
    // without a check. The exchange emits no signals, so it belongs before the item is shown.
    m_record = record ? record : QSharedPointer<KxOrganizeRecord>::create();
}

void KxOrganizeUiItem::setOrganizeName(const QString& organize_name)
{
    kxStoreChange(this, m_record->name, organize_name, &KxOrganizeUiItem::organizeNameChanged);
}

void KxOrganizeUiItem::setIsSharedUser(bool is_shared_user)
{
    kxStoreChange(this, m_isSharedUser, is_shared_user, &KxOrganizeUiItem::isSharedUserChanged);
}

void KxOrganizeUiItem::setOrganizePostion(const QString& organize_postion)
{
    kxStoreChange(this, m_record->postion, organize_postion, &KxOrganizeUiItem::organizePostionChanged);
}

void KxOrganizeUiItem::setOrganizeGuid(const QUuid& organize_guid)
{
    // The guid is not a QML property and has no change signal. Lists look organisations up by it,
    // so a new value takes effect at the next lookup.
    m_record->guid = organize_guid;
}

void KxOrganizeUiItem::AddMember(const KxMemberUiItemPtr& member)
{
    m_memberList->Add(member);
}
void KxOrganizeUiItem::AddMembers(const QList<KxMemberUiItemPtr>& members)
{
    m_memberList->AddMembers(members);
}
void KxOrganizeUiItem::AddGroup(const KxGroupUiItemPtr& group)
{
    m_groupList->Append(group);
}
KxGroupUiItemPtr KxOrganizeUiItem::FindGroupItem(const QUuid& guid) const
{
    return m_groupList->FindGroupItem(guid);
}

void KxOrganizeUiItem::ToggleSelectedMembers(int accountId)
{
    // An account may be a direct member and also belong to groups here, so both lists are told;
    // otherwise its entries would show different states.
    m_memberList->ToggleSelected(accountId);
    m_groupList->ToggleSelectedMembers(accountId);
}

void KxOrganizeUiItem::MarkSelectedMembers(int accountId)
{
    m_memberList->MarkSelected(accountId);
    m_groupList->MarkSelectedMembers(accountId);
}

void KxOrganizeUiItem::ClearSelection()
{
    m_memberList->ClearSelection();
    m_groupList->ClearSelection();
}

void KxOrganizeUiItem::Sort()
{
    m_groupList->Sort();
    m_memberList->Sort();
}

QJsonValue KxOrganizeUiItem::ToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("guid"), m_record->guid.toString());
    object.insert(QStringLiteral("name"), m_record->name);
    object.insert(QStringLiteral("organizePostion"), m_record->postion);
    object.insert(QStringLiteral("isSharedUser"), m_isSharedUser);
    object.insert(QStringLiteral("grouplist"), m_groupList->ToJson());
    object.insert(QStringLiteral("memberlist"), m_memberList->ToJson());
    return object;
}

void KxOrganizeUiItem::FromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    // A new record is filled instead of the current one, which other items may share, such as the
    // copies made by KxOrganizeList::RecipientsFor; they keep their values.
    auto record = QSharedPointer<KxOrganizeRecord>::create();
    // Missing or malformed text gives a null guid, and a missing name or position gives an empty
    // string; neither stops the load.
    record->guid = QUuid(object.value(QStringLiteral("guid")).toString());
    record->name = object.value(QStringLiteral("name")).toString();
    record->postion = object.value(QStringLiteral("organizePostion")).toString();
    setIsSharedUser(object.value(QStringLiteral("isSharedUser")).toBool());
    m_memberList->FromJson(object.value(QStringLiteral("memberlist")));
    m_groupList->FromJson(object.value(QStringLiteral("grouplist")));
    // Exchanged last, so code that reacts to signals from the steps above still reads the old
    // guid, name and position.
    m_record = record;
}
