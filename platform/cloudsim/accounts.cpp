/*
 * Stores accounts, organisations, groups, memberships and sign-in sessions in the simulator's
 * database and works out which account sent a request. A password is turned into a digest, then
 * into a salted, slow hash, and only that hash is stored. A session token leaves openSession once,
 * comes back in the Authorization header, and is found again by its SHA-256 in callerOf, which
 * signedIn runs before its handler. When a program signs in again, openSession marks its old
 * session with the successor, and callerOf ends the old one at the successor's first use.
 * prepareAccountTables must run first, since the other functions rely on its tables and columns.
 */
#include "platform/cloudsim/accounts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

namespace cloudsim {

namespace {

    constexpr int kSaltBytes = 16;
    // This is the full output length of SHA-256, so PBKDF2 derives the hash as a single block.
    constexpr int kHashBytes = 32;
    // The round count is not stored beside the hash. Changing it, or kHashBytes, makes every
    // password already in the database stop matching.
    constexpr int kHashRounds = 10000;
    // 24 bytes divide evenly by 3, so the base64 text of a token is 32 characters without padding.
    constexpr int kTokenBytes = 24;
    // A client signs in again every two minutes; older tokens of the account stop working.
    constexpr int kOpenSessionsPerAccount = 8;
    // Longest program instance name kept with a session (the client sends a uuid).
    constexpr int kMaxClientBytes = 64;
    // A session unused for this long ends.
    constexpr qint64 kSessionIdleMs = 24 * 60 * 60 * 1000;
    // How often a session's use is written down: a day's limit needs no write per request.
    constexpr qint64 kSessionUseStepMs = 60 * 1000;

    // Raised by each derivation in hashOf, so storing a new password counts as well as checking
    // one. It is shared by all CloudSim objects of the process.
    quint64 g_passwordChecks = 0;

    QByteArray randomBytes(int count)
    {
        QByteArray bytes(count, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return bytes;
    }

    // Takes the hex digest that passwordDigest makes, not the typed password. Hex is plain ASCII,
    // so toLatin1 loses nothing, but the case of the letters matters: the same digest in capitals
    // gives a different hash.
    QByteArray hashOf(const QString& digest, const QByteArray& salt)
    {
        ++g_passwordChecks;
        return QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, digest.toLatin1(), salt, kHashRounds, kHashBytes);
    }

    // Compares without leaving early, so the time taken tells nothing about the stored hash.
    bool sameBytes(const QByteArray& a, const QByteArray& b)
    {
        // The length check also keeps b[i] in range in the loop below.
        if (a.size() != b.size())
            return false;
        // Collects every differing bit of every byte, so it stays 0 only if all pairs are equal.
        unsigned char difference = 0;
        for (int i = 0; i < a.size(); ++i)
            difference |= static_cast<unsigned char>(a[i] ^ b[i]);
        return difference == 0;
    }

    // The database holds this hash instead of the token. It needs no salt, because a token is 24
    // random bytes, and it must give the same text each time because sessions are looked up by it.
    QString tokenHash(const QByteArray& token)
    {
        return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
    }

    // Units and memberships are matched as text, so each id has to be written and searched in this
    // one form, which QUuid gives with braces.
    QString idText(const QUuid& id)
    {
        return id.toString();
    }

    // A null guid asks for a new random one. A null organization is stored as NULL. The result is
    // a null id when the insert fails, for instance because the guid is already taken.
    QUuid addUnit(
        CloudSim& sim, const QString& kind, const QString& name, const QUuid& organization, const QUuid& guid)
    {
        const QUuid id = guid.isNull() ? QUuid::createUuid() : guid;
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral(
            "INSERT INTO cloudsim_units (guid, kind, name, organization) VALUES (?, ?, ?, ?)"));
        query.addBindValue(idText(id));
        query.addBindValue(kind);
        query.addBindValue(name);
        query.addBindValue(
            organization.isNull() ? QVariant(QVariant::String) : QVariant(idText(organization)));
        return query.exec() ? id : QUuid();
    }

} // namespace

// Can run on each start: existing tables stay, and a SELECT with LIMIT 0 reads no rows but fails
// if a column is absent, which triggers the ALTER. A new table has "used" from the start but gets
// client, successor and fresh through the last step. The chain stops with false at the first
// statement that fails.
bool prepareAccountTables(CloudSim& sim)
{
    QSqlQuery query(sim.database());
    return query.exec(
               QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_accounts (id INTEGER PRIMARY KEY, name "
                              "TEXT NOT NULL UNIQUE, salt BLOB NOT NULL, hash BLOB NOT NULL, realName TEXT, "
                              "profile TEXT, mobile TEXT, mobileBound INTEGER NOT NULL DEFAULT 0)"))
        && query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_units (guid TEXT NOT NULL PRIMARY KEY, "
                           "kind TEXT NOT NULL, name TEXT, organization TEXT)"))
        && query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_memberships (accountId INTEGER NOT NULL, "
                           "unit TEXT NOT NULL, position TEXT, PRIMARY KEY (accountId, unit))"))
        && query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_sessions (tokenHash TEXT NOT NULL PRIMARY "
                           "KEY, accountId INTEGER NOT NULL, opened INTEGER NOT NULL, used INTEGER NOT NULL "
                           "DEFAULT 0)"))
        // A store made before sessions ended unused: each was last used when it was opened.
        && (query.exec(QStringLiteral("SELECT used FROM cloudsim_sessions LIMIT 0"))
            || (query.exec(QStringLiteral(
                    "ALTER TABLE cloudsim_sessions ADD COLUMN used INTEGER NOT NULL DEFAULT 0"))
                && query.exec(QStringLiteral("UPDATE cloudsim_sessions SET used = opened"))))
        // A store made before sessions knew their program: its sessions belong to none.
        && (query.exec(QStringLiteral("SELECT client, successor, fresh FROM cloudsim_sessions LIMIT 0"))
            || (query.exec(QStringLiteral("ALTER TABLE cloudsim_sessions ADD COLUMN client TEXT"))
                && query.exec(QStringLiteral("ALTER TABLE cloudsim_sessions ADD COLUMN successor TEXT"))
                && query.exec(QStringLiteral(
                    "ALTER TABLE cloudsim_sessions ADD COLUMN fresh INTEGER NOT NULL DEFAULT 0"))));
}

// A failed query also gives 0, the same as an empty table.
int accountCount(CloudSim& sim)
{
    QSqlQuery query(sim.database());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM cloudsim_accounts")) && query.next()
        ? query.value(0).toInt()
        : 0;
}

QString passwordDigest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Brings the spellings of one number to one text, so that they compare equal. "+86 130-0000-0000"
// collects 8613000000000, gets "00" in front, then loses "0086" and becomes 13000000000;
// "8613000000000" reaches the same result through the 13-digit rule. Other countries keep their
// prefix: "+44" turns into "0044". ok must point to a bool and is set on every path; the text is
// empty when it is false.
QString normalizedNumber(const QString& number, bool* ok)
{
    // Full-width digits and plus signs become their ASCII forms.
    const QString folded = number.normalized(QString::NormalizationForm_KC);
    QString digits;
    // A plus sign counts once and only before the first digit. A second or later one falls through
    // to the refusal, as its category is a maths symbol.
    bool international = false;
    for (const QChar c : folded) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
        } else if (c == QLatin1Char('+') && digits.isEmpty() && !international) {
            international = true;
        } else if (c.category() != QChar::Separator_Space && c.category() != QChar::Punctuation_Dash
            && c.category() != QChar::Other_Format) {
            // Spaces, dashes and zero-width characters only separate digits; anything else (a line
            // break, a letter) is not part of a number.
            *ok = false;
            return QString();
        }
    }
    // Reached by empty text, a lone "+" or nothing but separators.
    if (digits.isEmpty()) {
        *ok = false;
        return QString();
    }
    if (international)
        digits.prepend(QLatin1String("00"));
    // Runs after the "00" was added, so "+86" and "0086" take the same branch. A bare "0086"
    // leaves nothing behind and is refused below.
    if (digits.startsWith(QLatin1String("0086")))
        digits.remove(0, 4);
    else if (digits.size() == 13 && digits.startsWith(QLatin1String("861")))
        digits.remove(0, 2); // a mainland mobile number with its country code, without "+"
    *ok = !digits.isEmpty();
    return *ok ? digits : QString();
}

// Returns the new account's id, or 0 for an empty name, a name in use or a failed insert such as
// an id already taken. The password in NewAccount is the typed one.
int addAccount(CloudSim& sim, const NewAccount& account)
{
    if (account.name.isEmpty() || accountIdOf(sim, account.name) != 0)
        return 0;
    const QByteArray salt = randomBytes(kSaltBytes);
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("INSERT INTO cloudsim_accounts (id, name, salt, hash, realName, profile, mobile, "
                       "mobileBound) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // NULL in an INTEGER PRIMARY KEY column lets SQLite choose the id; a positive id is used as
    // given.
    query.addBindValue(account.id > 0 ? QVariant(account.id) : QVariant(QVariant::Int));
    query.addBindValue(account.name);
    query.addBindValue(salt);
    // The typed password passes through the digest first, so the digest a client sends later leads
    // to the same hash.
    query.addBindValue(hashOf(passwordDigest(account.password), salt));
    query.addBindValue(account.realName);
    query.addBindValue(QString::fromUtf8(QJsonDocument(account.profile).toJson(QJsonDocument::Compact)));
    bool isNumber = false;
    const QString mobile = normalizedNumber(account.mobile, &isNumber);
    // Text that is no number is kept unchanged instead of failing the whole account.
    query.addBindValue(isNumber ? mobile : account.mobile);
    query.addBindValue(account.mobileBound ? 1 : 0);
    if (!query.exec())
        return 0;
    return query.lastInsertId().toInt();
}

int accountIdOf(CloudSim& sim, const QString& name)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT id FROM cloudsim_accounts WHERE name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

// Derives a hash from the given digest and the account's own salt, then compares it with the
// stored one. Both paths that get past the query call hashOf once, so passwordChecks rises by one
// either way.
bool passwordMatches(CloudSim& sim, int accountId, const QString& digest)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT salt, hash FROM cloudsim_accounts WHERE id = ?"));
    query.addBindValue(accountId);
    if (!query.exec() || !query.next()) {
        // An account that does not exist costs the same work as a wrong password: the time of the
        // answer tells no one which names exist.
        static const QByteArray unknownSalt = randomBytes(kSaltBytes);
        hashOf(digest, unknownSalt);
        return false;
    }
    return sameBytes(hashOf(digest, query.value(0).toByteArray()), query.value(1).toByteArray());
}

quint64 passwordChecks()
{
    return g_passwordChecks;
}

// Expects a digest, unlike addAccount. Each change draws a new salt, and an unknown account
// updates no row and gives false. Sessions are left alone here; endSessions handles them.
bool setPasswordDigest(CloudSim& sim, int accountId, const QString& digest)
{
    const QByteArray salt = randomBytes(kSaltBytes);
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("UPDATE cloudsim_accounts SET salt = ?, hash = ? WHERE id = ?"));
    query.addBindValue(salt);
    query.addBindValue(hashOf(digest, salt));
    query.addBindValue(accountId);
    return query.exec() && query.numRowsAffected() == 1;
}

QUuid addOrganization(CloudSim& sim, const QString& name, const QUuid& guid)
{
    return addUnit(sim, QStringLiteral("organization"), name, QUuid(), guid);
}

QUuid addGroup(CloudSim& sim, const QString& name, const QUuid& organization, const QUuid& guid)
{
    return addUnit(sim, QStringLiteral("group"), name, organization, guid);
}

// The row is selected from the units table, so an unknown unit inserts nothing and gives false.
// Adding the same membership again replaces its position.
bool addMembership(CloudSim& sim, int accountId, const QUuid& unit, const QString& position)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO cloudsim_memberships (accountId, unit, position) "
                                 "SELECT ?, guid, ? FROM cloudsim_units WHERE guid = ?"));
    query.addBindValue(accountId);
    query.addBindValue(position);
    query.addBindValue(idText(unit));
    return query.exec() && query.numRowsAffected() == 1;
}

// Joins the table to itself on the unit: one row is enough. An account compared with itself
// matches if it has at least one membership.
bool shareAUnit(CloudSim& sim, int accountId, int otherId)
{
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("SELECT 1 FROM cloudsim_memberships a JOIN cloudsim_memberships b ON a.unit = b.unit "
                       "WHERE a.accountId = ? AND b.accountId = ? LIMIT 1"));
    query.addBindValue(accountId);
    query.addBindValue(otherId);
    return query.exec() && query.next();
}

// Returns the token in clear, the one time it is available, or an empty array if the insert fails.
// Example: a program holding A signs in and gets B, so A is marked with B and still answers. If it
// signs in again for C before using B, A is deleted and B is marked with C.
QByteArray openSession(CloudSim& sim, int accountId, const QByteArray& client)
{
    const QByteArray token = randomBytes(kTokenBytes).toBase64(QByteArray::Base64UrlEncoding);
    const QString hash = tokenHash(token);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The program's id is a secret of its installation: the sessions keep only its SHA-256.
    QSqlQuery query(sim.database());
    // Clears idle sessions of all accounts. The limit is the exact opposite of the test in
    // callerOf, which accepts only "used" above it.
    query.prepare(QStringLiteral("DELETE FROM cloudsim_sessions WHERE used <= ?"));
    query.addBindValue(now - kSessionIdleMs);
    query.exec();
    // Without a client name there is no session to replace, and only the limit per account
    // applies.
    if (!client.isEmpty()) {
        // The program's session before the one it holds now ends; the one it holds now answers
        // until the new one is first used, so that requests it sent before this sign-in was
        // answered are not refused.
        query.prepare(QStringLiteral("DELETE FROM cloudsim_sessions WHERE accountId = ? AND client = ? AND "
                                     "successor IS NOT NULL"));
        query.addBindValue(accountId);
        query.addBindValue(clientKeyOf(client));
        query.exec();
        // Must come after the DELETE above. In the other order, the session marked here would be
        // deleted at once, and requests already on their way with it would be refused.
        query.prepare(QStringLiteral("UPDATE cloudsim_sessions SET successor = ? WHERE accountId = ? AND "
                                     "client = ? AND successor IS NULL"));
        query.addBindValue(hash);
        query.addBindValue(accountId);
        query.addBindValue(clientKeyOf(client));
        query.exec();
    }
    // fresh starts at 1 so that callerOf can recognise the first use of this session.
    query.prepare(QStringLiteral("INSERT INTO cloudsim_sessions (tokenHash, accountId, opened, used, client, "
                                 "fresh) VALUES (?, ?, ?, ?, ?, 1)"));
    query.addBindValue(hash);
    query.addBindValue(accountId);
    query.addBindValue(now);
    query.addBindValue(now);
    query.addBindValue(client.isEmpty() ? QVariant(QVariant::String) : QVariant(clientKeyOf(client)));
    if (!query.exec())
        return QByteArray();
    // A new row gets the highest rowid, so this keeps the eight latest sessions, the one just
    // opened among them. Replaced sessions that still answer count towards the eight.
    query.prepare(
        QStringLiteral("DELETE FROM cloudsim_sessions WHERE accountId = ? AND rowid NOT IN (SELECT rowid "
                       "FROM cloudsim_sessions WHERE accountId = ? ORDER BY rowid DESC LIMIT ?)"));
    query.addBindValue(accountId);
    query.addBindValue(accountId);
    query.addBindValue(kOpenSessionsPerAccount);
    query.exec();
    return token;
}

void endSessions(CloudSim& sim, int accountId, const QByteArray& keepToken)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("DELETE FROM cloudsim_sessions WHERE accountId = ? AND tokenHash <> ?"));
    query.addBindValue(accountId);
    query.addBindValue(keepToken.isEmpty() ? QString() : tokenHash(keepToken));
    query.exec();
}

// For a session with a client, ends all sessions that program holds for this account, including a
// replaced one that still answers. A session without a client ends alone, and an unknown token
// deletes nothing.
void endSession(CloudSim& sim, const QByteArray& token)
{
    const QString hash = tokenHash(token);
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT accountId, client FROM cloudsim_sessions WHERE tokenHash = ?"));
    query.addBindValue(hash);
    if (query.exec() && query.next() && !query.value(1).isNull()) {
        const int accountId = query.value(0).toInt();
        const QString client = query.value(1).toString();
        // Both values are copied out first, because finish() drops the current row before the
        // query object is reused.
        query.finish();
        query.prepare(QStringLiteral("DELETE FROM cloudsim_sessions WHERE accountId = ? AND client = ?"));
        query.addBindValue(accountId);
        query.addBindValue(client);
        query.exec();
        return;
    }
    query.finish();
    query.prepare(QStringLiteral("DELETE FROM cloudsim_sessions WHERE tokenHash = ?"));
    query.addBindValue(hash);
    query.exec();
}

QString clientKeyOf(const QByteArray& client)
{
    return client.isEmpty()
        ? QString()
        : QString::fromLatin1(QCryptographicHash::hash(client, QCryptographicHash::Sha256).toHex());
}

// Returns the header's value, or an empty array if it is missing, too long or has other characters
// than letters, digits, hyphens and braces. A uuid with braces is 38 characters and fits.
QByteArray clientOf(const Request& request)
{
    const QByteArray client = request.header(QByteArrayLiteral("x-velmora-client"));
    if (client.isEmpty() || client.size() > kMaxClientBytes)
        return QByteArray();
    for (const char c : client) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || c == '-' || c == '{' || c == '}';
        if (!allowed)
            return QByteArray();
    }
    return client;
}

// The token is already base64url text and is encoded once more here. tokenOf removes just this
// outer layer, so the hash is taken over the same text as in openSession.
QByteArray authorizationFor(const QByteArray& token)
{
    return QByteArrayLiteral("Basic ") + token.toBase64();
}

// The prefix must match exactly, capital and space included. Broken base64 gives an empty token
// instead of a partly decoded one, and callerOf treats that as not signed in.
QByteArray tokenOf(const QByteArray& authorization)
{
    static const QByteArray prefix = QByteArrayLiteral("Basic ");
    if (!authorization.startsWith(prefix))
        return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(
        authorization.mid(prefix.size()), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Returns the account of the request's session, or 0 when there is no usable token, no such
// session or one idle too long. It also writes: it completes a handover at the first use and
// records later use.
int callerOf(const Request& request, CloudSim& sim)
{
    const QByteArray token = tokenOf(request.authorization());
    if (token.isEmpty())
        return 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString hash = tokenHash(token);
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral(
        "SELECT accountId, used, fresh FROM cloudsim_sessions WHERE tokenHash = ? AND used > ?"));
    query.addBindValue(hash);
    query.addBindValue(now - kSessionIdleMs);
    if (!query.exec() || !query.next())
        return 0;
    const int accountId = query.value(0).toInt();
    if (query.value(2).toInt() != 0) {
        // The program uses the session of its new sign-in: the one it replaced ends.
        query.finish();
        // The old session carries the new one's hash as its successor, so this finds it without
        // knowing its token.
        query.prepare(QStringLiteral("DELETE FROM cloudsim_sessions WHERE successor = ?"));
        query.addBindValue(hash);
        query.exec();
        // With fresh cleared, later requests skip both writes.
        query.prepare(QStringLiteral("UPDATE cloudsim_sessions SET fresh = 0 WHERE tokenHash = ?"));
        query.addBindValue(hash);
        query.exec();
        return accountId;
    }
    // A session last noted at 10:00:00 is not written again at 10:00:50, but is at 10:01:01. The
    // idle limit counts from the noted time, so it can run out up to a minute early.
    if (query.value(1).toLongLong() < now - kSessionUseStepMs) {
        query.finish();
        query.prepare(QStringLiteral("UPDATE cloudsim_sessions SET used = ? WHERE tokenHash = ?"));
        query.addBindValue(now);
        query.addBindValue(hash);
        query.exec();
    }
    return accountId;
}

// Creates the account if the id is unused, with a random password that is not handed out, and
// returns a ready Authorization value. It is empty when something fails.
QByteArray signInForTests(CloudSim& sim, int accountId)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT 1 FROM cloudsim_accounts WHERE id = ?"));
    query.addBindValue(accountId);
    if (!query.exec() || !query.next()) {
        NewAccount account;
        account.id = accountId;
        account.name = QStringLiteral("account%1").arg(accountId);
        account.password = QString::fromLatin1(randomBytes(12).toHex());
        // Catches a name such as "account7" that already belongs to another id: addAccount then
        // returns 0.
        if (addAccount(sim, account) != accountId)
            return QByteArray();
    }
    const QByteArray token = openSession(sim, accountId);
    return token.isEmpty() ? QByteArray() : authorizationFor(token);
}

// Wraps a handler so that it runs only with a caller other than 0. The handler is moved into the
// lambda and lives as long as the returned operation.
CloudSim::SessionOperation signedIn(SignedInHandler handler)
{
    // Checked again here: a scripted real answer passes the head without a session.
    return { [handler = std::move(handler)](const Request& request, CloudSim& sim) {
        const int caller = callerOf(request, sim);
        if (caller == 0)
            return Answer::refused(401, QStringLiteral("not signed in"), QStringLiteral("sign in first"));
        return handler(request, sim, caller);
    } };
}

Answer forbidden(const QString& description)
{
    return Answer::refused(403, QStringLiteral("forbidden"), description);
}

// Writes to refusal only when it returns false, so the caller must return that answer then and
// ignore it otherwise.
bool isCaller(int accountId, int callerId, Answer* refusal)
{
    if (accountId == callerId)
        return true;
    *refusal = forbidden(QStringLiteral("another account's data"));
    return false;
}

// A missing value reads as 0, which no caller passed on by signedIn has, so a request that names
// no account is refused too.
bool callerNamed(const Request& request, int callerId, Answer* refusal, const char* key)
{
    return isCaller(request.inputs.value(QLatin1String(key)).toInt(), callerId, refusal);
}

} // namespace cloudsim
