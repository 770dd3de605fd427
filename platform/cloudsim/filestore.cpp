#include "platform/cloudsim/filestore.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <climits>

namespace cloudsim {
namespace {
    // The id, size, creation time and a name of up to a request head's length.
    constexpr qint64 kRowReserveBytes = 128 * 1024;
} // namespace

FileStore::FileStore(const QSqlDatabase& database)
    : m_database(database)
{
}

bool FileStore::prepare()
{
    // SQLite's limit on a value and on a row, one billion bytes unless it was built with another.
    qint64 maxLength = 1000 * 1000 * 1000;
    QSqlQuery query(m_database);
    if (query.exec(QStringLiteral("PRAGMA compile_options"))) {
        while (query.next()) {
            const QString option = query.value(0).toString();
            if (option.startsWith(QLatin1String("MAX_LENGTH=")))
                maxLength = option.mid(int(qstrlen("MAX_LENGTH="))).toLongLong();
        }
    }
    m_maxContentBytes = qMax(qint64(0), qMin(maxLength, qint64(INT_MAX)) - kRowReserveBytes);
    if (!query.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS cloudsim_files ("
            "id TEXT PRIMARY KEY, name TEXT NOT NULL, size INTEGER NOT NULL, "
            "content BLOB NOT NULL, created TEXT NOT NULL, owner INTEGER NOT NULL DEFAULT 0)")))
        return false;
    // A store made before files had owners: its files belong to no account.
    if (query.exec(QStringLiteral("SELECT owner FROM cloudsim_files LIMIT 0")))
        return true;
    return query.exec(
        QStringLiteral("ALTER TABLE cloudsim_files ADD COLUMN owner INTEGER NOT NULL DEFAULT 0"));
}

QString FileStore::add(const QString& name, const QByteArray& content, int owner)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT INTO cloudsim_files (id, name, size, content, created, owner) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(id);
    query.addBindValue(name);
    query.addBindValue(content.size());
    query.addBindValue(content);
    query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    query.addBindValue(owner);
    return query.exec() ? id : QString();
}

bool FileStore::find(const QString& id, QByteArray* content, QString* name, int* owner) const
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT content, name, owner FROM cloudsim_files WHERE id = ?"));
    query.addBindValue(id.toLower());
    if (!query.exec() || !query.next())
        return false;
    *content = query.value(0).toByteArray();
    *name = query.value(1).toString();
    *owner = query.value(2).toInt();
    return true;
}

} // namespace cloudsim
