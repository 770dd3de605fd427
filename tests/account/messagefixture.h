#pragma once

// Messages as the cloud's pages carry them, and the account's message table, for the message
// store, list and updater tests.

#include "account/kxmessageupdater.h"
#include "platform/cirrolink/message.h"
#include "storage/kxsqlitedbmanager.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

namespace MessageFixture {

inline velmora::SharedPointer<velmora::SyncMessageInfo> message(const QUuid& id, const QString& title,
    bool available = true, const QDateTime& updated = QDateTime(QDate(2018, 5, 3), QTime(14, 7)))
{
    velmora::SharedPointer<velmora::SyncMessageInfo> m;
    velmora::CreateItem(m.out());
    m->setGuid(id);
    m->setTitle(title);
    m->setContents(title + QStringLiteral(" 的内容"));
    m->setType(1);
    m->setCategory(3);
    m->setResourseGuid(QUuid::createUuid());
    m->setCreateAccountId(77);
    m->setIsFlag(false);
    m->setUpdateTime(updated);
    m->setAvailable(available);
    return m;
}

inline velmora::SharedPointer<velmora::SyncPagedListOfSyncMessageInfo> page(
    const QVector<velmora::SharedPointer<velmora::SyncMessageInfo>>& messages)
{
    velmora::SharedPointer<velmora::SyncPagedListOfSyncMessageInfo> p;
    velmora::CreateItem(p.out());
    p->setItems(messages);
    return p;
}

// Runs one statement on the account's database; false (and a test failure message) when it fails.
inline bool exec(int account, const QString& sql)
{
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
    if (!db)
        return false;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    if (query.exec(sql))
        return true;
    qWarning("statement failed: %s", qPrintable(sql));
    return false;
}

// The first column of every row a select gives, as text.
inline QStringList column(int account, const QString& sql)
{
    QStringList values;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
    if (!db)
        return { QStringLiteral("no database") };
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    if (!query.exec(sql))
        return { QStringLiteral("failed: ") + sql };
    while (query.next())
        values << query.value(0).toString();
    return values;
}

inline QStringList storedTitles(int account)
{
    return column(account, QStringLiteral("select Title from KxMessage order by Title"));
}

// One run of the account's message updater (the account signed in); whether it ended.
inline bool syncFromCloud(int account)
{
    const QSharedPointer<KxMessageUpdater> updater = KxMessageUpdater::instance(account);
    QSignalSpy done(updater.data(), &KxMessageUpdater::synccomplete);
    updater->update();
    return done.count() == 1 || done.wait(20000); // the spy is new: one signal is this run's
}

} // namespace MessageFixture
