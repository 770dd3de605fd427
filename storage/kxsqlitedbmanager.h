#pragma once

#include "storage/kxsqlitedboperater.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

// Hands out each account's database connection. An account's database is
// <data location>/database/<account id>/qkuser_2.0.db, a byte copy of the template
// database/qkuser.db beside the program made at its first use; an existing file is opened as it
// is, never replaced, and gains the tables of database/qkuser_upgrade.sql that it lacks. The
// account folder is private to the user (0700).
//
// Table classes: GetUserDB(accountId); null means no database (return your own failure value);
// else lock the connection's mutex, take Query(), prepare, bind by name, execute, read, unlock.
class KxSQLLiteDBManager : public QObject {
    Q_OBJECT
public:
    // The one manager, made on first use from any thread. It is released while the application
    // object is being destroyed, so that its connections close before Qt's SQL plug-ins go.
    static KxSQLLiteDBManager* instance();

    // The account's connection, made once and kept; null when the account folder cannot be made,
    // the template is missing or cannot be copied (nothing is remembered then, the next call tries
    // again). Thread-safe: one connection and one copy per account.
    KxSQLLiteDBOperater* GetUserDB(int accountId);

    // One log line "KxSQLLiteDBManager::Log2, <text>".
    static void Log2(const QString& text);

    static QString accountFolder(int accountId);
    static QString databaseFileName();
    static QString templatePath();

    ~KxSQLLiteDBManager() override;

private:
    KxSQLLiteDBManager() = default;

    QMutex m_mutex; // guards the map and the making of folders, files and connections
    std::map<int, std::unique_ptr<KxSQLLiteDBOperater>> m_connections;
};
