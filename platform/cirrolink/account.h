#pragma once

#include "platform/cirrolink/item.h"

#include <QString>
#include <QUuid>
#include <QVector>

// The signed-in account: its detailed information with its organisations and groups.
namespace velmora {

// An organisation of the signed-in account, with the account's position in it.
class AccountOrganizeInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QString, PostionName, "postionName")
};

// A group of the signed-in account; the null organisation guid means a group outside any
// organisation.
class AccountGroupInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QUuid, OrganizeGuid, "organizeGuid")
};

// The account's detailed information (the parts of it the organisation lists read).
class AccountDetailedInfo : public Item {
public:
    VELMORA_FIELD(QVector<SharedPointer<AccountOrganizeInfo>>, OrganizeList, "organizeList")
    VELMORA_FIELD(QVector<SharedPointer<AccountGroupInfo>>, GroupList, "groupList")
};

} // namespace velmora
