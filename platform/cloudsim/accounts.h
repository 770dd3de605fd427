#pragma once

#include "platform/cloudsim/cloudsim.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <functional>

namespace cloudsim {

// The emulator's accounts, their organisations and groups, and their sign-in sessions, in the
// tables cloudsim_accounts, cloudsim_units (organisations and groups), cloudsim_memberships and
// cloudsim_sessions of the emulator's database.
//
// A password is kept as the client sends it at sign-in, as its digest (MD5, 32 lower-case
// hexadecimal digits), and that digest is salted and hashed again (PBKDF2-HMAC-SHA256) before it
// is stored, so the store holds nothing that signs in. A sign-in opens a session named by a random
// token; the authorisation "Basic " + Base64(token) names the session on every later request. The
// store keeps only a hash of each token, and the newest sessions of an account.
//
// Every family refuses a request without a valid session with code 401 (signedIn) and a request
// that names another account's data with code 403 (callerNamed, forbidden).

// Creates the tables when missing; false when the store cannot be used.
bool prepareAccountTables(CloudSim& sim);
// How many accounts the store holds.
int accountCount(CloudSim& sim);

struct NewAccount {
    QString name;
    QString password; // clear text; only the hash of its digest is kept
    int id = 0; // 0: the next free id
    QString realName;
    // Profile fields under the keys of the web API's detailed account information ("sex",
    // "subjectCode", "learnStage", "professionalTitles", "seniority", "email", "about", ...).
    QJsonObject profile;
    QString mobile;
    bool mobileBound = false;
};

// Makes the account; its id, or 0 when the name is empty or taken, the id is taken, or the store
// fails.
int addAccount(CloudSim& sim, const NewAccount& account);
// The id of the account with that name; 0 when there is none.
int accountIdOf(CloudSim& sim, const QString& name);
// Whether the password (its digest, as the client sends it) is the account's. An unknown account
// costs the same work as a wrong password.
bool passwordMatches(CloudSim& sim, int accountId, const QString& digest);
// For tests: how many password hashes the process has worked out so far.
quint64 passwordChecks();
// Replaces the account's password by the one whose digest is given; false when the store fails.
bool setPasswordDigest(CloudSim& sim, int accountId, const QString& digest);
// A telephone number as the store keeps, compares and prints it: digits only. Full-width digits
// are folded, spaces, dashes and zero-width characters dropped, and the mainland country code
// ("+86", "0086", or "86" before an eleven-digit mobile number) dropped; another country's "+"
// becomes "00". ok is false, and the answer empty, for text that is not a number.
QString normalizedNumber(const QString& number, bool* ok);
// The digest the client sends for a password: MD5 of its UTF-8 bytes as 32 lower-case hexadecimal
// digits.
QString passwordDigest(const QString& password);

// Organisations (a null organisation) and groups (inside an organisation, or outside any with the
// null id); a null guid makes a new one. The unit's guid, null when the store fails.
QUuid addOrganization(CloudSim& sim, const QString& name, const QUuid& guid = QUuid());
QUuid addGroup(CloudSim& sim, const QString& name, const QUuid& organization, const QUuid& guid = QUuid());
// Makes the account a member of the organisation or group, with its position there.
bool addMembership(CloudSim& sim, int accountId, const QUuid& unit, const QString& position = QString());

// Whether the two accounts are members of one organisation or group.
bool shareAUnit(CloudSim& sim, int accountId, int otherId);

// Opens a new session of the account; its token (random text), empty when the store fails. Only
// the account's newest sessions stay open, and a session unused for a day ends. A program holds one
// session at a time: with the program's client id (clientOf; kept as its SHA-256), the session it held before
// ends once the new one is first used, and any older one of it at once.
QByteArray openSession(CloudSim& sim, int accountId, const QByteArray& client = QByteArray());
// Ends every session of the account but the one of keepToken (empty: all of them).
void endSessions(CloudSim& sim, int accountId, const QByteArray& keepToken = QByteArray());
// Ends the session of that token and every other of the same program and account (the client's
// sign-out leaves it none); a session opened without a program's name ends alone.
void endSession(CloudSim& sim, const QByteArray& token);
// The client id the client program sends (header X-Velmora-Client: up to 64 letters, digits,
// dashes and braces); empty when it sends none or another form.
QByteArray clientOf(const Request& request);
// What the store keeps of a client id: its SHA-256 in lower-case hexadecimal (the id is a secret of
// the program's installation, never stored); a null text for no id.
QString clientKeyOf(const QByteArray& client);
// The authorisation value of a session token: "Basic " + Base64 of the token.
QByteArray authorizationFor(const QByteArray& token);
// The token the authorisation value carries; empty when it has not the form "Basic <Base64>".
QByteArray tokenOf(const QByteArray& authorization);

// The account whose open session the request's authorisation names; 0 when none.
int callerOf(const Request& request, CloudSim& sim);

// For tests: makes the account with that id when it is missing (named "account<id>", with a random
// password), opens a session for it and answers its authorisation value.
QByteArray signInForTests(CloudSim& sim, int accountId);

// An operation's answer for a signed-in caller, who is handed over by account id.
using SignedInHandler = std::function<Answer(const Request& request, CloudSim& sim, int callerId)>;
// Wraps an operation so that a request without an open session is refused with code 401 before
// the handler runs; the emulator refuses it from its head already, before its body is read.
CloudSim::SessionOperation signedIn(SignedInHandler handler);

// The refusal of a request that names another account's data.
Answer forbidden(const QString& description);
// False, with a 403 refusal, unless the request's input key names the caller's account id.
bool callerNamed(const Request& request, int callerId, Answer* refusal, const char* key = "accountId");
// Same for an account id read by the caller.
bool isCaller(int accountId, int callerId, Answer* refusal);

} // namespace cloudsim
