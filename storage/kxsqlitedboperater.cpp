/*
 * Opens one SQLite connection under a unique name and runs statements on it. Run locks the mutex
 * itself, while a caller of Query must already hold it for as long as the query is in use.
 */
#include "storage/kxsqlitedboperater.h"

#include <QMutexLocker>
#include <QStringList>
#include <QThread>

KxSQLLiteDBOperater::KxSQLLiteDBOperater()
    : m_database(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString()))
{
}

KxSQLLiteDBOperater::~KxSQLLiteDBOperater()
{
    // Read first, because the empty handle assigned below no longer knows the name.
    const QString name = m_database.connectionName();
    m_database.close();
    // The registry keeps a copy of every added connection; the last handle must go before removal.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool KxSQLLiteDBOperater::Open(const QString& path)
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "KxSQLLiteDBOperater::Open", "used off its own thread");
    m_path = path;
    m_database.setDatabaseName(path);
    return m_database.open();
}

QSqlQuery KxSQLLiteDBOperater::Query()
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "KxSQLLiteDBOperater::Query", "used off its own thread");
    if (!m_database.isOpen())
        m_database.open();
    return QSqlQuery(m_database);
}

bool KxSQLLiteDBOperater::Run(
    const QString& statement, const Values& values, const std::function<void(QSqlQuery&)>& readRows)
{
    // Declared before the query, so the query is destroyed while the mutex is still held.
    QMutexLocker lock(&mutex);
    QSqlQuery query = Query();
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return false;
    for (const auto& value : values)
        query.bindValue(value.first, value.second);
    if (!query.exec())
        return false;
    if (readRows)
        readRows(query);
    return true;
}

QString uuidsToSqlList(const QSet<QUuid>& ids)
{
    QStringList quoted;
    quoted.reserve(ids.size());
    // The braced form contains only hex digits, hyphens and braces, so no quote needs escaping.
    for (const QUuid& id : ids)
        quoted.append(QLatin1Char('\'') + id.toString() + QLatin1Char('\''));
    return quoted.join(QLatin1Char(','));
}
