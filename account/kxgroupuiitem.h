/*
 * Pairs the data of a group, kept in a shared record, with a list model of its members, so that
 * QML can bind to both through one object. The getters read the record directly, and whoever
 * shares that record sees the setters' changes.
 */
#pragma once

#include "account/kxgrouprecord.h"
#include "account/kxmemberuiitem.h"

#include <QJsonValue>
#include <QObject>
#include <QSharedPointer>

class KxMemberList;

// A group of an organisation as QML shows it, with its own member list (a child that QML never owns).
class KxGroupUiItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    Q_PROPERTY(QString belongOrganizeName READ belongOrganizeName WRITE setBelongOrganizeName NOTIFY
            belongOrganizeNameChanged)
    Q_PROPERTY(KxMemberList* memberList READ memberList CONSTANT)
public:
    // Takes no parent: items are held through KxGroupUiItemPtr, and a parent would be a second
    // owner that deletes them.
    KxGroupUiItem();

    // Hands out the record itself, not a copy; writing through it changes this group without a
    // signal.
    QSharedPointer<KxGroupRecord> record() const { return m_record; }
    void SetRecord(const QSharedPointer<KxGroupRecord>& record);

    QString groupName() const { return m_record->name; }
    QString belongOrganizeName() const { return m_record->belongOrganizeName; }
    QUuid groupGuid() const { return m_record->guid; }
    // The same pointer for the whole life of the item, which is what lets the property be
    // CONSTANT.
    KxMemberList* memberList() const { return m_memberList; }

    void AddMember(const KxMemberUiItemPtr& member);
    void AddMembers(const QList<KxMemberUiItemPtr>& members);
    void ToggleSelectedMembers(int accountId);
    void MarkSelectedMembers(int accountId);
    void ClearSelection();
    void SortMembers();

    QJsonValue ToJson() const;
    // Only an object is read; its fields go into the record without signals.
    void FromJson(const QJsonValue& value);

public slots:
    void setGroupName(const QString& group_name);
    void setBelongOrganizeName(const QString& belong_organize_name);
    // The guids are no properties and have no change signal, so bindings do not follow them.
    void setGroupGuid(const QUuid& group_guid);
    void setParentGuid(const QUuid& parent_guid);

signals:
    void groupNameChanged(const QString& group_name);
    void belongOrganizeNameChanged(const QString& belong_organize_name);

private:
    // Never null; the constructor and SetRecord see to that.
    QSharedPointer<KxGroupRecord> m_record;
    KxMemberList* m_memberList; // child
};

using KxGroupUiItemPtr = QSharedPointer<KxGroupUiItem>;
