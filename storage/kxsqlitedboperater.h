#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <functional>

// One account's SQLite connection and the mutex that guards it. Made and owned by
// KxSQLLiteDBManager, kept for the rest of the process.
//
// Every caller holds `mutex` around each sequence of statements on this connection, from taking
// the query through reading its last row; the mutex is not recursive, and never held across a
// cloud call or any wait. The connection is used on the thread that made it (asserted in debug
// builds), as Qt's SQL drivers require.
class KxSQLLiteDBOperater : public QObject {
    Q_OBJECT
public:
    // Adds a "QSQLITE" connection under a name of its own (a new braced uuid); nothing is opened.
    KxSQLLiteDBOperater();
    // Closes the connection and removes it from Qt's connection registry.
    ~KxSQLLiteDBOperater() override;

    // Uses path as the database file and opens it; true when it opened.
    bool Open(const QString& path);
    // A new query on this connection, opened first when it is not open (a failed open is retried
    // here, on every call).
    QSqlQuery Query();

    // Values bound by placeholder name, in order.
    using Values = QVector<QPair<QString, QVariant>>;
    // Runs one statement on this connection with the mutex held from preparing it through reading
    // its rows: the text is prepared, the values bound, the statement run; readRows, when given, is
    // called with the run query (its rows not yet read) before the mutex is released. True when the
    // statement ran; readRows is not called when it did not. The caller must not hold the mutex.
    bool Run(const QString& statement, const Values& values = {},
        const std::function<void(QSqlQuery&)>& readRows = {});

    QString path() const { return m_path; }
    QString connectionName() const { return m_database.connectionName(); }

    QMutex mutex;

private:
    QString m_path;
    QSqlDatabase m_database;
};

// The members of the set as an SQL list: each braced id between single quotes, joined by ","
// without blanks, in the set's order; "" for an empty set. The ids are formatted here, never taken
// from outside text, so the list is safe to put between "(" and ")" after "in".
QString uuidsToSqlList(const QSet<QUuid>& ids);
