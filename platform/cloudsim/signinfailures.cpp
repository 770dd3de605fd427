/*
 * Tells how long a sign-in has to wait, from wrong passwords and known programs kept in the
 * database. prepare must have succeeded first. For each attempt the caller asks wait, checks the
 * password only when that gives 0, and reports the outcome with noteWrong or noteRight, which feed
 * the next wait. The time is passed in as nowMs, so all calls must use the same clock.
 */
#include "platform/cloudsim/signinfailures.h"

#include "platform/cloudsim/accounts.h"

#include <QSqlQuery>
#include <QVariant>

namespace cloudsim {
namespace {
    // The program's key as the tables keep it: the SHA-256 of its id (clientKeyOf), or empty text
    // (never NULL) for a request without one, so that such requests count together.
    QString keyOf(const QByteArray& client)
    {
        return client.isEmpty() ? QStringLiteral("") : clientKeyOf(client);
    }

    // Asked both when a program is recorded and when it is looked up, so an id that is too short
    // is neither stored as known nor searched for.
    bool mayBeKnown(const QByteArray& client)
    {
        return client.size() >= SignInFailures::kMinKnownClientChars;
    }
} // namespace

SignInFailures::SignInFailures(const QSqlDatabase& database)
    : m_database(database)
{
}

// Can run again on a store already prepared. The SELECT with LIMIT 0 reads no rows; it fails when
// the client column is missing, and only then is the column added.
bool SignInFailures::prepare()
{
    QSqlQuery query(m_database);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_signinfailures (name TEXT NOT NULL, "
                                   "failed INTEGER NOT NULL, "
                                   "client TEXT NOT NULL DEFAULT '')")))
        return false;
    // A store made before wrong passwords were counted per program: its rows belong to none.
    if (!query.exec(QStringLiteral("SELECT client FROM cloudsim_signinfailures LIMIT 0"))
        && !query.exec(
            QStringLiteral("ALTER TABLE cloudsim_signinfailures ADD COLUMN client TEXT NOT NULL DEFAULT ''")))
        return false;
    // The programs a store made before remembered were named by ids made anew at each start, kept
    // in the clear: none of them can sign in again, and none is kept.
    return query.exec(QStringLiteral(
               "CREATE INDEX IF NOT EXISTS cloudsim_signinfailures_name ON cloudsim_signinfailures (name)"))
        && query.exec(QStringLiteral("DROP TABLE IF EXISTS cloudsim_signinclients"))
        && query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_knownclients (name TEXT NOT NULL, "
                                     "clientHash TEXT NOT NULL, signedIn INTEGER NOT NULL, "
                                     "PRIMARY KEY (name, clientHash))"));
}

// 99 wrong passwords give 0, 100 give 2000 ms, 101 give 4000, 104 give 32000; 105 would give 64000
// and are cut to 60000.
qint64 SignInFailures::nameWaitMs(int wrong)
{
    const int beyond = wrong - kPerName;
    if (beyond < 0)
        return 0;
    qint64 waitMs = kFirstNameWaitMs;
    // Stops doubling once the limit is reached, so a very large count neither overflows nor loops
    // for long.
    for (int i = 0; i < beyond && waitMs < kWaitMs; ++i)
        waitMs *= 2;
    return qMin(waitMs, kWaitMs);
}

SignInFailures::Count SignInFailures::count(const QString& name, const QString* key, qint64 nowMs)
{
    QSqlQuery query(m_database);
    // The aggregate gives a row even when nothing matches: a count of 0 and a NULL time, read as
    // 0.
    query.prepare(key ? QStringLiteral("SELECT COUNT(*), MAX(failed) FROM cloudsim_signinfailures "
                                       "WHERE name = ? AND client = ? AND failed > ?")
                      : QStringLiteral("SELECT COUNT(*), MAX(failed) FROM cloudsim_signinfailures "
                                       "WHERE name = ? AND failed > ?"));
    query.addBindValue(name);
    if (key)
        query.addBindValue(*key);
    // Bound last in both forms of the statement. A wrong password exactly kWindowMs old no longer
    // counts, which agrees with the "<=" of the clean-up in wait.
    query.addBindValue(nowMs - kWindowMs);
    Count c;
    if (query.exec() && query.next()) {
        c.wrong = query.value(0).toInt();
        c.lastMs = query.value(1).toLongLong();
    }
    return c;
}

bool SignInFailures::known(const QString& name, const QByteArray& client, qint64 nowMs)
{
    if (!mayBeKnown(client))
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral(
        "SELECT 1 FROM cloudsim_knownclients WHERE name = ? AND clientHash = ? AND signedIn > ?"));
    query.addBindValue(name);
    query.addBindValue(keyOf(client));
    // The age is tested here as well because noteRight removes expired rows only when some program
    // signs in; until then they are still in the table.
    query.addBindValue(nowMs - kKnownClientMs);
    return query.exec() && query.next();
}

qint64 SignInFailures::wait(const QString& name, const QByteArray& client, qint64 nowMs)
{
    QSqlQuery query(m_database);
    // Clears expired rows of all names to keep the table small. The result does not depend on it,
    // as count applies the window itself.
    query.prepare(QStringLiteral("DELETE FROM cloudsim_signinfailures WHERE failed <= ?"));
    query.addBindValue(nowMs - kWindowMs);
    query.exec();
    qint64 until = 0;
    const QString key = keyOf(client);
    // With 10 wrong passwords, the last at 100000, until becomes 160000; asked at 130000, the
    // program waits 30000 ms more.
    const Count own = count(name, &key, nowMs);
    if (own.wrong >= kPerClient)
        until = own.lastMs + kWaitMs;
    // Checked only when the program's own count lets it in: the shared count costs a query more.
    if (until <= nowMs && !known(name, client, nowMs)) {
        // Includes this program's own wrong passwords. With 101 in all and the last one 1000 ms
        // ago, 3000 ms of the 4000 remain.
        const Count all = count(name, nullptr, nowMs);
        if (all.wrong >= kPerName)
            until = qMax(until, all.lastMs + nameWaitMs(all.wrong));
    }
    // until is 0 or in the past when nothing holds the program, so the difference is cut off at 0.
    return qMax(qint64(0), until - nowMs);
}

// Adds one row for each wrong password. Do not call it for a sign-in that was still waiting: the
// time of the last wrong one would move on and lengthen the wait.
void SignInFailures::noteWrong(const QString& name, const QByteArray& client, qint64 nowMs)
{
    QSqlQuery query(m_database);
    query.prepare(
        QStringLiteral("INSERT INTO cloudsim_signinfailures (name, failed, client) VALUES (?, ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(nowMs);
    query.addBindValue(keyOf(client));
    query.exec();
}

void SignInFailures::noteRight(const QString& name, const QByteArray& client, qint64 nowMs)
{
    const QString key = keyOf(client);
    QSqlQuery query(m_database);
    // Rows of other programs stay, so the name's shared count drops only by this program's part.
    query.prepare(QStringLiteral("DELETE FROM cloudsim_signinfailures WHERE name = ? AND client = ?"));
    query.addBindValue(name);
    query.addBindValue(key);
    query.exec();
    // Comes after the deletion, so a program whose id is too short to become known still has its
    // wrong passwords forgotten.
    if (!mayBeKnown(client))
        return;
    query.prepare(QStringLiteral("DELETE FROM cloudsim_knownclients WHERE signedIn <= ?"));
    query.addBindValue(nowMs - kKnownClientMs);
    query.exec();
    // Name and hash form the primary key, so a repeated sign-in replaces the old row and the known
    // period starts again from nowMs.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO cloudsim_knownclients (name, clientHash, signedIn) "
                                 "VALUES (?, ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(key);
    query.addBindValue(nowMs);
    query.exec();
}

} // namespace cloudsim
