#include "platform/cloudsim/signinfailures.h"

#include <QSqlQuery>
#include <QVariant>

namespace cloudsim {
namespace {
    // A program that signed in to a name is remembered this long after its last sign-in.
    constexpr qint64 kKnownClientMs = 30LL * 24 * 60 * 60 * 1000;

    // The program's id as the tables keep it: empty text, never NULL, for a request without one,
    // so that such requests count together.
    QString clientText(const QByteArray& client)
    {
        return client.isEmpty() ? QStringLiteral("") : QString::fromLatin1(client);
    }
} // namespace

SignInFailures::SignInFailures(const QSqlDatabase& database)
    : m_database(database)
{
}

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
    return query.exec(QStringLiteral(
               "CREATE INDEX IF NOT EXISTS cloudsim_signinfailures_name ON cloudsim_signinfailures (name)"))
        && query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_signinclients (name TEXT NOT NULL, "
                                     "client TEXT NOT NULL, signedIn INTEGER NOT NULL, "
                                     "PRIMARY KEY (name, client))"));
}

SignInFailures::Count SignInFailures::count(const QString& name, const QByteArray* client)
{
    QSqlQuery query(m_database);
    query.prepare(client ? QStringLiteral("SELECT COUNT(*), MAX(failed) FROM cloudsim_signinfailures "
                                          "WHERE name = ? AND client = ?")
                         : QStringLiteral("SELECT COUNT(*), MAX(failed) FROM cloudsim_signinfailures "
                                          "WHERE name = ?"));
    query.addBindValue(name);
    if (client)
        query.addBindValue(clientText(*client));
    Count c;
    if (query.exec() && query.next()) {
        c.wrong = query.value(0).toInt();
        c.lastMs = query.value(1).toLongLong();
    }
    return c;
}

bool SignInFailures::signedInBefore(const QString& name, const QByteArray& client)
{
    if (client.isEmpty())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT 1 FROM cloudsim_signinclients WHERE name = ? AND client = ?"));
    query.addBindValue(name);
    query.addBindValue(clientText(client));
    return query.exec() && query.next();
}

qint64 SignInFailures::wait(const QString& name, const QByteArray& client, qint64 nowMs)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("DELETE FROM cloudsim_signinfailures WHERE failed <= ?"));
    query.addBindValue(nowMs - kWindowMs);
    query.exec();
    qint64 until = 0;
    const Count own = count(name, &client);
    if (own.wrong >= kPerClient)
        until = own.lastMs + kWaitMs;
    // Checked only when the program's own count lets it in: the shared count costs a query more.
    if (until <= nowMs && !signedInBefore(name, client)) {
        const Count all = count(name, nullptr);
        if (all.wrong >= kPerName)
            until = qMax(until, all.lastMs + kWaitMs);
    }
    return qMax(qint64(0), until - nowMs);
}

void SignInFailures::noteWrong(const QString& name, const QByteArray& client, qint64 nowMs)
{
    QSqlQuery query(m_database);
    query.prepare(
        QStringLiteral("INSERT INTO cloudsim_signinfailures (name, failed, client) VALUES (?, ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(nowMs);
    query.addBindValue(clientText(client));
    query.exec();
}

void SignInFailures::noteRight(const QString& name, const QByteArray& client, qint64 nowMs)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("DELETE FROM cloudsim_signinfailures WHERE name = ? AND client = ?"));
    query.addBindValue(name);
    query.addBindValue(clientText(client));
    query.exec();
    if (client.isEmpty())
        return;
    query.prepare(QStringLiteral("DELETE FROM cloudsim_signinclients WHERE signedIn <= ?"));
    query.addBindValue(nowMs - kKnownClientMs);
    query.exec();
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO cloudsim_signinclients (name, client, signedIn) "
                                 "VALUES (?, ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(clientText(client));
    query.addBindValue(nowMs);
    query.exec();
}

} // namespace cloudsim
