#pragma once

// The set-up shared by the store and updater tests: the shipped application folder (for the
// database template), the embedded cloud emulator with the web-API client pointed at it, and a
// signed-in account with a session of the emulator.

#include "account/kxaccountdetails.h"
#include "core/kxbusyindicatorstate.h"
#include "core/kxdirhelper.h"
#include "platform/cirrolink/client.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/templateanswers.h"
#include "storage/kxsqlitedbmanager.h"
#include "tests/support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

struct TemplateCloudFixture {
    std::unique_ptr<cloudsim::CloudSim> sim;

    // False when the emulator or the client could not be made.
    bool start()
    {
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        sim = std::make_unique<cloudsim::CloudSim>();
        if (!sim->listen() || !velmora::Init(sim->host(), sim->port(), { sim->certificate() }))
            return false;
        velmora::SetTimeout(10000);
        return velmora::SetAppToken("QUJDREVGR0g=");
    }
    void stop()
    {
        velmora::Fini();
        sim.reset();
    }
    // Opens an emulator session for the account (made when missing) and hands its authorisation
    // to the web-API client; false when the emulator made none.
    bool authorize(int accountId)
    {
        const QByteArray authorization = cloudsim::signInForTests(*sim, accountId);
        velmora::SetAuthorization(authorization);
        return !authorization.isEmpty();
    }
    // The account signed in on this machine and in the cloud.
    bool signIn(int accountId, const QString& realName = QStringLiteral("王老师"))
    {
        KxAccountDetails::instance()->setAccountId(accountId);
        KxAccountDetails::instance()->setRealName(realName);
        return authorize(accountId);
    }
    // One column of the row with that id in the account's table, or an invalid value.
    static QVariant column(int accountId, const QString& table, const QUuid& id, const QString& name)
    {
        KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(accountId);
        if (!db)
            return QVariant();
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        query.prepare(QStringLiteral("select %1 from %2 where Id = :id").arg(name, table));
        query.bindValue(":id", id.toString());
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }
    static int rowCount(int accountId, const QString& table)
    {
        KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(accountId);
        if (!db)
            return -1;
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        if (!query.exec(QStringLiteral("select count(*) from %1").arg(table)) || !query.next())
            return -1;
        return query.value(0).toInt();
    }
    // Lets objects scheduled with deleteLater go.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};
