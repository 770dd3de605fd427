#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>

// Organisations and groups: their members and the users with whom evaluations can be shared.
namespace velmora {

// One member with the profile.
class MemberInfo : public Item {
public:
    VELMORA_FIELD(int, AccountId, "accountId")
    VELMORA_FIELD(QString, Account, "account")
    VELMORA_FIELD(QString, UserName, "userName")
    VELMORA_FIELD(QString, PostionName, "postionName")
    VELMORA_FIELD(QDateTime, Birthday, "birthday")
    VELMORA_FIELD(QString, MobilePhoneNumber, "mobilePhoneNumber")
    VELMORA_FIELD(QString, Email, "email")
    VELMORA_FIELD(QString, About, "about")
    VELMORA_FIELD(QString, SubjectCode, "subjectCode")
};

// The members of one organisation (organisation id 0) or of one group (any other id); the guid is
// that organisation's or group's.
class MemberListInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(int, OrganizeId, "organizeId")
    VELMORA_FIELD(QVector<SharedPointer<MemberInfo>>, MemberList, "memberList")
};

// The member query's answer: the member lists of the account's organisations and groups.
class AccountViewMemberInfo : public Item {
public:
    VELMORA_FIELD(QVector<SharedPointer<MemberListInfo>>, OrganizeList, "organizeList")
    VELMORA_FIELD(QVector<SharedPointer<MemberListInfo>>, GroupList, "groupList")
};

// A user with whom evaluations can be shared.
class ShareUserInfo : public Item {
public:
    VELMORA_FIELD(int, AccountId, "accountId")
    VELMORA_FIELD(QString, Account, "account")
    VELMORA_FIELD(QString, RealName, "realName")
};

// A group with its shareable users.
class GroupUsers : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QVector<SharedPointer<ShareUserInfo>>, Users, "users")
};

// An organisation with its shareable users and its groups.
class OrganizeUsersInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QVector<SharedPointer<ShareUserInfo>>, Users, "users")
    VELMORA_FIELD(QVector<SharedPointer<GroupUsers>>, GroupUsers, "groupUsers")
};

// The answer of the shared-user queries (the account's own and the organisation search).
class GroupOrganizeUsers : public Item {
public:
    VELMORA_FIELD(QVector<SharedPointer<GroupUsers>>, GroupUsers, "groupUsers")
    VELMORA_FIELD(QVector<SharedPointer<OrganizeUsersInfo>>, OrganizeUsers, "organizeUsers")
};

} // namespace velmora

namespace velmora {
using InvokeResultOfGroupOrganizeUsers = InvokeResultOf<GroupOrganizeUsers>;
} // namespace velmora

namespace velmora::organize {

// The users with whom the account can share evaluations: by its groups outside any organisation,
// and by its organisations with their groups. The account itself is not listed.
inline void LoadSharedUsersByAccoundId(
    QSharedPointer<bool> alive, const int* accountId, Callback<InvokeResultOfGroupOrganizeUsers> done)
{
    invoke("organize", "LoadSharedUsersByAccoundId", alive, { { "accountId", accountId } }, std::move(done));
}

// Searches the account's organisations and groups for the text: a unit whose name holds it comes
// with all its users, any other with the users whose account or real name holds it; units without
// a match are left out. The answer has the shape of LoadSharedUsersByAccoundId's.
inline void LoadGroupOrganizeUsers(QSharedPointer<bool> alive, const int* accountId,
    const QString* searchText, Callback<InvokeResultOfGroupOrganizeUsers> done)
{
    invoke("organize", "LoadGroupOrganizeUsers", alive,
        { { "accountId", accountId }, { "searchText", searchText } }, std::move(done));
}

} // namespace velmora::organize
