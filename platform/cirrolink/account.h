#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"
#include "platform/cirrolink/organize.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>

// Accounts: signing in, the signed-in account's detailed information with its organisations and
// groups, its member lists, and the one-shot account operations (profile, mobile number, password,
// verification codes).
namespace velmora {

// An account's sex; travels as its integer value.
enum Sex : int {
    SexSecret = 0,
    SexMale = 1,
    SexFemale = 2,
};

// The stage an account teaches at; 0 is none. Travels as its integer value. Not the numbering of
// a lesson's LearningStage.
enum TeachersStage : int {
    TeachersStageNone = 0,
    TeachersStageJunior = 1,
    TeachersStagePrimary = 2,
    TeachersStageSenior = 3,
    TeachersStageUniversity = 4,
    TeachersStagePreschool = 5,
    TeachersStageOther = 6,
};

// An account's professional title; 0 is none. Travels as its integer value.
enum JobTitle : int {
    JobTitleNone = 0,
    JobTitleFirstGrade = 1,
    JobTitleSecondGrade = 2,
    JobTitleThirdGrade = 3,
    JobTitleSeniorGrade = 4,
    JobTitleAssistant = 5,
    JobTitleLecturer = 6,
    JobTitleAssociateProfessor = 7,
    JobTitleProfessor = 8,
    JobTitleOther = 9,
};

// What a verification code is for: binding a number to an account without one (2), or confirming
// an action with the account's bound number (3). Travels as its integer value.
enum SmsType : int {
    SmsTypeBind = 2,
    SmsTypeBound = 3,
};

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

// The account's detailed information: its profile, organisations and groups.
class AccountDetailedInfo : public Item {
public:
    VELMORA_FIELD(QString, Account, "account")
    VELMORA_FIELD(QString, RealName, "realName")
    VELMORA_FIELD(QString, About, "about")
    VELMORA_FIELD(QDateTime, Birthday, "birthday")
    VELMORA_FIELD(QString, Email, "email")
    VELMORA_FIELD(bool, IsMobilePhoneBinded, "isMobilePhoneBinded")
    VELMORA_FIELD(bool, IsPrivate, "isPrivate")
    VELMORA_FIELD(QString, MobilePhoneNumber, "mobilePhoneNumber")
    // The portrait's address, as text.
    VELMORA_FIELD(QString, PortraitUrl, "portraitUrl")
    VELMORA_FIELD(int, Seniority, "seniority")
    VELMORA_FIELD(TeachersStage, LearnStage, "learnStage")
    VELMORA_FIELD(JobTitle, ProfessionalTitles, "professionalTitles")
    VELMORA_FIELD(Sex, Sex, "sex")
    // Two-letter subject code ("YW", "SX", ...).
    VELMORA_FIELD(QString, SubjectCode, "subjectCode")
    VELMORA_FIELD(QVector<SharedPointer<AccountOrganizeInfo>>, OrganizeList, "organizeList")
    VELMORA_FIELD(QVector<SharedPointer<AccountGroupInfo>>, GroupList, "groupList")
};

// What the client tells the cloud about itself at sign-in.
class AccountLoginItem : public Item {
public:
    VELMORA_FIELD(QString, Version, "version")
};
inline long CreateAccountLoginItem(AccountLoginItem** item)
{
    return CreateItem(item);
}

// A sign-in's answer: the token of the new session and the account's id. The client hands
// "Basic " + Base64(token) to SetAuthorization; the token is a secret and is never logged.
class AccountLoginInfo : public Item {
public:
    VELMORA_FIELD(QString, Token, "token")
    VELMORA_FIELD(int, AccountId, "accountId")
};

// The member query: the organisations and groups whose members are asked for.
class AccountQueryMemberInfo : public Item {
public:
    VELMORA_FIELD(QVector<QUuid>, OrganizeList, "organizeList")
    VELMORA_FIELD(QVector<QUuid>, GroupList, "groupList")
};
inline long CreateAccountQueryMemberInfo(AccountQueryMemberInfo** item)
{
    return CreateItem(item);
}

// A profile change sent by the client; the position belongs to the organisation named.
class AccountClientItem : public Item {
public:
    VELMORA_FIELD(QString, About, "about")
    VELMORA_FIELD(QDateTime, BirthDay, "birthDay")
    VELMORA_FIELD(QString, Email, "email")
    VELMORA_FIELD(QUuid, OrganizeGuid, "organizeGuid")
    VELMORA_FIELD(QString, PostionName, "postionName")
    VELMORA_FIELD(Sex, Sex, "sex")
    VELMORA_FIELD(QString, SubjectCode, "subjectCode")
    VELMORA_FIELD(TeachersStage, LearnStage, "learnStage")
    VELMORA_FIELD(JobTitle, ProfessionalTitles, "professionalTitles")
    VELMORA_FIELD(int, Seniority, "seniority")
};
inline long CreateAccountClientItem(AccountClientItem** item)
{
    return CreateItem(item);
}

using InvokeResultOfAccountLoginInfo = InvokeResultOf<AccountLoginInfo>;
using InvokeResultOfAccountDetailedInfo = InvokeResultOf<AccountDetailedInfo>;
using InvokeResultOfAccountViewMemberInfo = InvokeResultOf<AccountViewMemberInfo>;

} // namespace velmora

namespace velmora::account {

// Signs in with the account name and the password's digest (32 lower-case hexadecimal digits of
// its MD5; never the clear password). The answer holds the new session's token and the account id.
// Refused (401) for an unknown name or a wrong password.
inline void Login(QSharedPointer<bool> alive, const QString* account, const QString* passwordDigest,
    SharedPointer<AccountLoginItem> item, Callback<InvokeResultOfAccountLoginInfo> done)
{
    invoke("account", "Login", alive,
        { { "account", account }, { "password", passwordDigest }, { "item", item } }, std::move(done));
}

// Ends the session of the authorisation the call carries (the sign-out); the account's other
// sessions stay open.
inline void Logout(QSharedPointer<bool> alive, Callback<InvokeResultOfBoolean> done)
{
    invoke("account", "Logout", alive, {}, std::move(done));
}

// The signed-in account's profile, organisations and groups.
inline void GetDetailedInfo(
    QSharedPointer<bool> alive, const int* accountId, Callback<InvokeResultOfAccountDetailedInfo> done)
{
    invoke("account", "GetDetailedInfo", alive, { { "accountId", accountId } }, std::move(done));
}

// The member lists of the queried organisations and groups of the account (a null group id stands
// for "no group" and is skipped).
inline void LoadMemberList(QSharedPointer<bool> alive, const int* accountId,
    SharedPointer<AccountQueryMemberInfo> query, Callback<InvokeResultOfAccountViewMemberInfo> done)
{
    invoke("account", "LoadMemberList", alive, { { "accountId", accountId }, { "query", query } },
        std::move(done));
}

// Binds the number to the account, given the verification code sent to it.
inline void BindMobile(QSharedPointer<bool> alive, const int* accountId, const QString* number,
    const QString* code, Callback<InvokeResultOfBoolean> done)
{
    invoke("account", "BindMobile", alive,
        { { "accountId", accountId }, { "number", number }, { "code", code } }, std::move(done));
}

// Unbinds the account's number, given the verification code sent to it.
inline void UnBindMobileByClient(QSharedPointer<bool> alive, const int* accountId, const QString* code,
    Callback<InvokeResultOfBoolean> done)
{
    invoke("account", "UnBindMobileByClient", alive, { { "accountId", accountId }, { "code", code } },
        std::move(done));
}

// Replaces the account's password; both passwords as the user typed them. They travel only over
// the transports of the client's rule (HTTPS with verification, plain HTTP to loopback alone).
inline void ChangePassword(QSharedPointer<bool> alive, const int* accountId, const QString* oldPassword,
    const QString* newPassword, Callback<InvokeResultOfBoolean> done)
{
    invoke("account", "ChangePassword", alive,
        { { "accountId", accountId }, { "oldPassword", oldPassword }, { "newPassword", newPassword } },
        std::move(done));
}

// Sends a verification code of the given kind to the number.
inline void GetSeccode(QSharedPointer<bool> alive, const int* accountId, const QString* number,
    const SmsType* type, Callback<InvokeResultOfInt32> done)
{
    invoke("account", "GetSeccode", alive,
        { { "accountId", accountId }, { "number", number }, { "type", type } }, std::move(done));
}

// Replaces the account's profile with the item's fields.
inline void UpdateForClient(QSharedPointer<bool> alive, const int* accountId,
    SharedPointer<AccountClientItem> item, Callback<InvokeResultOfInt32> done)
{
    invoke("account", "UpdateForClient", alive, { { "accountId", accountId }, { "item", item } },
        std::move(done));
}

} // namespace velmora::account
