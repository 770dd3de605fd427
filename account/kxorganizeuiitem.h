#pragma once

#include "account/kxgroupuiitem.h"
#include "account/kxmemberuiitem.h"
#include "account/kxorganizerecord.h"

#include <QJsonValue>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

class KxGroupList;
class KxMemberList;

// An organisation as QML shows it, with its own member and group lists (children that QML never owns).
class KxOrganizeUiItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString organizeName READ organizeName WRITE setOrganizeName NOTIFY organizeNameChanged)
    Q_PROPERTY(KxMemberList* memberList READ memberList CONSTANT)
    Q_PROPERTY(KxGroupList* groupList READ groupList CONSTANT)
    // True for an organisation that a merge of shared users added to the list.
    Q_PROPERTY(bool isSharedUser READ isSharedUser WRITE setIsSharedUser NOTIFY isSharedUserChanged)
    Q_PROPERTY(
        QString organizePostion READ organizePostion WRITE setOrganizePostion NOTIFY organizePostionChanged)
public:
    KxOrganizeUiItem();

    QSharedPointer<KxOrganizeRecord> record() const { return m_record; }
    void SetRecord(const QSharedPointer<KxOrganizeRecord>& record);

    QString organizeName() const { return m_record->name; }
    QString organizePostion() const { return m_record->postion; }
    QUuid organizeGuid() const { return m_record->guid; }
    bool isSharedUser() const { return m_isSharedUser; }
    KxMemberList* memberList() const { return m_memberList; }
    KxGroupList* groupList() const { return m_groupList; }

    void AddMember(const KxMemberUiItemPtr& member);
    void AddMembers(const QList<KxMemberUiItemPtr>& members);
    void AddGroup(const KxGroupUiItemPtr& group);
    KxGroupUiItemPtr FindGroupItem(const QUuid& guid) const;

    // The organisation's own members first, then those of its groups.
    void ToggleSelectedMembers(int accountId);
    void MarkSelectedMembers(int accountId);
    void ClearSelection();

    // The groups (each with its members), then the organisation's own members.
    void Sort();

    QJsonValue ToJson() const;
    // Only an object is read; name and position change without signals.
    void FromJson(const QJsonValue& value);

public slots:
    void setOrganizeName(const QString& organize_name);
    void setIsSharedUser(bool is_shared_user);
    void setOrganizePostion(const QString& organize_postion);
    void setOrganizeGuid(const QUuid& organize_guid);

signals:
    void organizeNameChanged(const QString& organize_name);
    void isSharedUserChanged(bool is_shared_user);
    void organizePostionChanged(const QString& organize_postion);

private:
    QSharedPointer<KxOrganizeRecord> m_record;
    KxMemberList* m_memberList; // child
    KxGroupList* m_groupList; // child
    bool m_isSharedUser = false;
};

using KxOrganizeUiItemPtr = QSharedPointer<KxOrganizeUiItem>;
Q_DECLARE_METATYPE(KxOrganizeUiItemPtr)
