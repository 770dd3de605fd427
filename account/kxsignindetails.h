#pragma once

#include "platform/cirrolink/account.h"

#include <QString>

class KxAccountDetails;
class KxOrganizeList;

// What the second and third steps of a sign-in make of the cloud's detailed account information.

// Fills the account details through their setters: the account name and the password that the
// sign-in used, the profile (labels for sex, stage, title and subject; an invalid birthday becomes
// now) and the first organisation as the current one; and appends to list (the sign-in's own, which
// replaces the shown one once the sign-in completed) every organisation, then every group (a group
// outside any organisation as an organisation item of its own, the others inside their
// organisation; a group whose organisation is not the account's is left out).
void fillAccountDetails(KxAccountDetails* details, const velmora::AccountDetailedInfo& info,
    const QString& account, const QString& password, KxOrganizeList* list);

// The member query for the organisations and groups of the information, in their order; a list
// without groups carries one null id.
velmora::SharedPointer<velmora::AccountQueryMemberInfo> memberQueryFor(
    const velmora::AccountDetailedInfo& info);
