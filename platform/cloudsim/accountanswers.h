#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace cloudsim {
class CloudSim;

// The account families (accounts.h keeps the accounts themselves):
//   account/Login                   {"account", "password" (the digest), "item"} -> {"token", "accountId"};
//                                   401 for an unknown name or a wrong password (one answer for both);
//                                   429 while the program waits after its 10 wrong passwords in 5
//                                   minutes (a minute after the last), or, never having signed in
//                                   to the name, after 100 of all programs (signinfailures.h);
//                                   replaces the session the program (X-Velmora-Client) held for
//                                   the account
//   account/Logout                  {}: ends the session the request names and every other of its
//                                   program (the client's sign-out)
//   account/GetDetailedInfo         {"accountId"} -> the profile with "organizeList" and "groupList"
//   account/LoadMemberList          {"accountId", "query": {"organizeList", "groupList"}} -> the member
//   lists;
//                                   403 for an organisation or group the account is not in
//   account/GetSeccode              {"accountId", "number", "type" (2 bind, 3 the bound number)}: makes a
//                                   six-digit code, valid for ten minutes, and writes it to the emulator's
//                                   output (logging category "velmora.cloudsim.codes"), one line a
//                                   code; the number normalised first (normalizedNumber, accounts.h);
//                                   400 for text that is no number or too long, 409 for one bound
//                                   to another account, 429 beyond 5 codes a number or 10 an
//                                   account in 10 minutes. A code dies after 10 wrong tries.
//   account/BindMobile              {"accountId", "number", "code"}: binds the number (code of type 2);
//                                   409 for a number bound to another account
//   account/UnBindMobileByClient    {"accountId", "code"}: unbinds, the number stays (code of type 3)
//   account/ChangePassword          {"accountId", "oldPassword", "newPassword"} (as typed); 403 for a wrong
//                                   old password; every other session of the account ends
//   account/UpdateForClient         {"accountId", "item"}: keeps the profile, and the position in the named
//                                   organisation when the account is in it
//   organize/LoadSharedUsersByAccoundId {"accountId"} -> the users of the account's groups and organisations
//   feedback/Add                    {"item": {"accountId", "phone", "contents"}}: keeps the text
// Every operation but Login needs a signed-in caller (401) whose own account the request names (403).

// For tests: the newest verification code made for the account (empty when none), the feedback
// texts it sent, and its stored profile (with "mobilePhoneNumber" and "isMobilePhoneBinded").
QString lastSeccode(CloudSim& sim, int accountId);
QStringList feedbackOf(CloudSim& sim, int accountId);
QJsonObject profileOf(CloudSim& sim, int accountId);

} // namespace cloudsim
