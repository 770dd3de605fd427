/*
 * Joins a shared group record with a member list made once for the life of the item. Name changes
 * go through setters with a signal, while SetRecord, the guid setters and FromJson write silently.
 * The member methods and the JSON methods hand their part on to the member list.
 */
#include "account/kxgroupuiitem.h"

#include "account/kxmemberlist.h"
#include "account/kxstorechange.h"

#include <QJsonObject>
#include <QQmlEngine>

// The record exists from the start, since the getters dereference it without a test. The member
// list gets this item as parent and is deleted with it.
KxGroupUiItem::KxGroupUiItem()
    : m_record(QSharedPointer<KxGroupRecord>::create())
    , m_memberList(new KxMemberList(this))
{
    // Keeps the QML engine from ever deleting the list, which this item still points to.
    QQmlEngine::setObjectOwnership(m_memberList, QQmlEngine::CppOwnership);
}

void KxGroupUiItem::SetRecord(const QSharedPointer<KxGroupRecord>& record)
{
    // Null becomes a new empty record, so m_record is never null. Another record is shared, not
    // copied: later setters write into the caller's record too.
    m_record = record ? record : QSharedPointer<KxGroupRecord>::create();
}

void KxGroupUiItem::setGroupName(const QString& group_name)
{
    kxStoreChange(this, m_record->name, group_name, &KxGroupUiItem::groupNameChanged);
}

void KxGroupUiItem::setBelongOrganizeName(const QString& belong_organize_name)
{
    kxStoreChange(
        this, m_record->belongOrganizeName, belong_organize_name, &KxGroupUiItem::belongOrganizeNameChanged);
}

void KxGroupUiItem::setGroupGuid(const QUuid& group_guid)
{
    m_record->guid = group_guid;
}
void KxGroupUiItem::setParentGuid(const QUuid& parent_guid)
{
    m_record->parentGuid = parent_guid;
}

void KxGroupUiItem::AddMember(const KxMemberUiItemPtr& member)
{
    m_memberList->Add(member);
}
void KxGroupUiItem::AddMembers(const QList<KxMemberUiItemPtr>& members)
{
    m_memberList->AddMembers(members);
}
void KxGroupUiItem::ToggleSelectedMembers(int accountId)
{
    m_memberList->ToggleSelected(accountId);
}
void KxGroupUiItem::MarkSelectedMembers(int accountId)
{
    m_memberList->MarkSelected(accountId);
}
void KxGroupUiItem::ClearSelection()
{
    m_memberList->ClearSelection();
}
void KxGroupUiItem::SortMembers()
{
    m_memberList->Sort();
}

QJsonValue KxGroupUiItem::ToJson() const
{
    QJsonObject object;
    // A guid is written as text; a null guid becomes the all-zero text, which reads back as null.
    object.insert(QStringLiteral("guid"), m_record->guid.toString());
    object.insert(QStringLiteral("name"), m_record->name);
    object.insert(QStringLiteral("parentguid"), m_record->parentGuid.toString());
    object.insert(QStringLiteral("belongOrganizeName"), m_record->belongOrganizeName);
    object.insert(QStringLiteral("memberlist"), m_memberList->ToJson());
    return object;
}

void KxGroupUiItem::FromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    // The fields are written into the present record, so other holders of it see them. A missing
    // key gives a null guid or an empty name.
    m_record->guid = QUuid(object.value(QStringLiteral("guid")).toString());
    m_record->name = object.value(QStringLiteral("name")).toString();
    m_record->parentGuid = QUuid(object.value(QStringLiteral("parentguid")).toString());
    m_record->belongOrganizeName = object.value(QStringLiteral("belongOrganizeName")).toString();
    // Unlike the fields above, a missing or non-array member list changes nothing: the present
    // members stay.
    m_memberList->FromJson(object.value(QStringLiteral("memberlist")));
}
