/*
 * Keeps each account's messages as rows of cloudsim_messages and answers the operations that
 * withdraw them, flag them and page through their changes. A handler first settles that the caller
 * may act, then works on the table. Withdrawing and flagging also give the row a new update time,
 * which moves it into a later synchronisation window, where the page handler finds it. A withdrawn
 * row is only marked, because the page must still report it. registerMessageAnswers has to run
 * before anything else here, since it creates the table.
 */
#include "platform/cloudsim/messageanswers.h"

#include "platform/cirrolink/message.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/standardanswers.h"
#include "platform/cloudsim/syncwindow.h"

#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>

namespace cloudsim {

namespace {

    // Guids are written and looked up as text, so both sides must use this one form (braces
    // included) for "WHERE guid = ?" to match.
    QString idText(const QUuid& id)
    {
        return id.toString();
    }

    // Takes the clock, or one past the largest stored time if that is later, so times keep rising
    // when changes share a millisecond or the clock steps back: with 5000 stored and the clock at
    // 4990 the result is 5001. Nothing is reserved; the value counts only once the caller has
    // stored it.
    qint64 nextTime(CloudSim& sim)
    {
        QSqlQuery query(sim.database());
        query.exec(QStringLiteral("SELECT MAX(updateTime) FROM cloudsim_messages"));
        // MAX over an empty table still gives one row, holding NULL, which reads as 0; the clock
        // then decides.
        const qint64 last = query.next() ? query.value(0).toLongLong() : 0;
        return qMax(QDateTime::currentMSecsSinceEpoch(), last + 1);
    }

    // Pass the query that has just failed: its last error becomes the description of the answer.
    Answer storeFailed(const QSqlQuery& query)
    {
        return Answer::refused(500, QStringLiteral("store failed"), query.lastError().text());
    }

    Answer notTheCallers()
    {
        return forbidden(QStringLiteral("another account's message"));
    }

    // Refuses the request when one of the messages belongs to another account; unknown ones pass.
    bool allOwnedBy(CloudSim& sim, const QVector<QUuid>& guids, int accountId, Answer* refusal)
    {
        for (const QUuid& guid : guids) {
            // Only reads, and stops at the first foreign message. An empty list passes.
            const StoredMessage stored = storedMessage(sim, guid);
            // An unknown guid comes back with accountId 0, so without the test of found it would
            // be refused as another account's.
            if (stored.found && stored.accountId != accountId) {
                *refusal = notTheCallers();
                return false;
            }
        }
        return true;
    }

    // Withdraws the messages one by one and answers how many changed. Unknown, repeated or already
    // withdrawn guids are passed over: for the list A, A, B with B withdrawn earlier, the answer
    // is 1.
    Answer deleteByClient(const Request& r, CloudSim& sim, int accountId)
    {
        const auto guids = velmora::json::read<QVector<QUuid>>(r.inputs.value("guids"));
        // One message of another account refuses the whole request before anything changes.
        Answer refusal;
        if (!callerNamed(r, accountId, &refusal) || !allOwnedBy(sim, guids, accountId, &refusal))
            return refusal;
        int deleted = 0;
        for (const QUuid& guid : guids) {
            QSqlQuery query(sim.database());
            // The condition on available leaves a message withdrawn before untouched, so it keeps
            // its update time and does not come back as a new change.
            query.prepare(QStringLiteral("UPDATE cloudsim_messages SET available = 0, updateTime = ? "
                                         "WHERE guid = ? AND accountId = ? AND available = 1"));
            // Asked for again for each row, after the previous one is stored, so that messages
            // withdrawn together still get different times.
            query.addBindValue(nextTime(sim));
            query.addBindValue(idText(guid));
            query.addBindValue(accountId);
            if (!query.exec())
                return storeFailed(query);
            deleted += query.numRowsAffected() > 0 ? 1 : 0;
        }
        return Answer::ok(deleted);
    }

    // Stores the flag and a new update time even when the flag already had that value, so the
    // message appears in the next window either way.
    Answer setFlag(const Request& r, CloudSim& sim, int accountId)
    {
        Answer refusal;
        if (!callerNamed(r, accountId, &refusal))
            return refusal;
        const QUuid guid = velmora::json::read<QUuid>(r.inputs.value("guid"));
        const StoredMessage stored = storedMessage(sim, guid);
        // Ownership is tested before availability: another account's withdrawn message is refused
        // as foreign, not as missing.
        if (stored.found && stored.accountId != accountId)
            return notTheCallers();
        if (!stored.found || !stored.available)
            return Answer::refused(404, QStringLiteral("not found"), idText(guid));
        QSqlQuery query(sim.database());
        // The guid alone is enough here, as owner and availability were checked on the row just
        // read.
        query.prepare(
            QStringLiteral("UPDATE cloudsim_messages SET isFlag = ?, updateTime = ? WHERE guid = ?"));
        query.addBindValue(r.inputs.value("isFlag").toBool() ? 1 : 0);
        query.addBindValue(nextTime(sim));
        query.addBindValue(idText(guid));
        if (!query.exec())
            return storeFailed(query);
        return Answer::ok(true);
    }

    // One page of the account's message changes in (begin, end], ordered by update time.
    Answer page(const Request& r, CloudSim& sim, int caller)
    {
        SyncWindow w;
        Answer refusal;
        if (!callerNamed(r, caller, &refusal) || !SyncWindow::read(r, &w, &refusal))
            return refusal;
        // Used for both the count and the rows in SyncWindow::select, which binds by position: the
        // account first, then the two ends of the window.
        const QString window = QStringLiteral(
            "FROM cloudsim_messages WHERE accountId = ? AND updateTime > ? AND updateTime <= ?");
        QSqlQuery query(sim.database());
        int count = 0;
        qint64 last = 0;
        // The loop below reads these columns by position, from guid at 0 to updateTime at 8 and
        // available at 9. A column put in between shifts the numbers there.
        if (!w.select(query, window, { w.accountId },
                QStringLiteral(
                    "guid, title, contents, type, category, resourceGuid, createAccountId, isFlag, "
                    "updateTime, available"),
                &count, &last))
            return storeFailed(query);
        QJsonArray items;
        while (query.next()) {
            velmora::SharedPointer<velmora::SyncMessageInfo> row;
            velmora::CreateItem(row.out());
            row->setGuid(QUuid::fromString(query.value(0).toString()));
            row->setAvailable(query.value(9).toInt() != 0);
            row->setUpdateTime(QDateTime::fromMSecsSinceEpoch(query.value(8).toLongLong()));
            // A withdrawn message tells only that it is gone.
            if (row->getAvailable()) {
                row->setTitle(query.value(1).toString());
                row->setContents(query.value(2).toString());
                row->setType(query.value(3).toInt());
                row->setCategory(query.value(4).toInt());
                // A message about no resource has NULL here, which reads as empty text and so
                // gives a null guid.
                row->setResourseGuid(QUuid::fromString(query.value(5).toString()));
                row->setCreateAccountId(query.value(6).toInt());
                row->setIsFlag(query.value(7).toInt() != 0);
            }
            items.append(row->toJson());
        }
        // count and last describe the whole window, not the page: with 25 rows and a size of 10,
        // page 3 carries 5 items and still a count of 25.
        return w.page(count, last, items);
    }

} // namespace

QUuid postMessage(CloudSim& sim, const NewMessage& message)
{
    const QUuid guid = QUuid::createUuid();
    // A valid time from the caller is stored as given, even one in the past; nextTime is asked
    // only without one.
    const qint64 time = message.updateTime.isValid() ? message.updateTime.toMSecsSinceEpoch() : nextTime(sim);
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("INSERT INTO cloudsim_messages (guid, accountId, title, contents, type, category, "
                       "resourceGuid, createAccountId, isFlag, createTime, updateTime, available) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 1)"));
    query.addBindValue(idText(guid));
    query.addBindValue(message.accountId);
    query.addBindValue(message.title);
    query.addBindValue(message.contents);
    query.addBindValue(message.type);
    query.addBindValue(message.category);
    // No resource is stored as NULL and not as the text of a null guid.
    query.addBindValue(
        message.resourceGuid.isNull() ? QVariant(QVariant::String) : idText(message.resourceGuid));
    query.addBindValue(message.createAccountId);
    // Bound twice, for createTime and updateTime, which are equal until the first change.
    query.addBindValue(time);
    query.addBindValue(time);
    return query.exec() ? guid : QUuid();
}

// Callers must test found before the other fields: when no row is read, these keep their defaults,
// which look like a withdrawn message of account 0.
StoredMessage storedMessage(CloudSim& sim, const QUuid& guid)
{
    StoredMessage stored;
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("SELECT accountId, available, isFlag FROM cloudsim_messages WHERE guid = ?"));
    query.addBindValue(idText(guid));
    if (query.exec() && query.next()) {
        stored.found = true;
        stored.accountId = query.value(0).toInt();
        stored.available = query.value(1).toInt() != 0;
        stored.isFlag = query.value(2).toInt() != 0;
    }
    return stored;
}

void registerMessageAnswers(CloudSim& sim)
{
    QSqlQuery query(sim.database());
    // An existing table is kept with its rows, so messages survive a new start on the same store.
    query.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_messages (guid TEXT NOT NULL PRIMARY KEY, "
                       "accountId INTEGER NOT NULL, title TEXT, contents TEXT, type INTEGER NOT NULL, "
                       "category INTEGER NOT NULL, resourceGuid TEXT, createAccountId INTEGER NOT NULL, "
                       "isFlag INTEGER NOT NULL, createTime INTEGER, updateTime INTEGER NOT NULL, "
                       "available INTEGER NOT NULL)"));
    // Serves the page query: equality on accountId first, then a range and an order on updateTime.
    query.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS cloudsim_messages_window ON cloudsim_messages (accountId, updateTime)"));

    // Only the signed-in caller's own messages: 401 without a session, 403 for another account's.
    using T = InputShape::Type;
    sim.addOperation(QStringLiteral("message"), QStringLiteral("DeleteByClient"), signedIn(deleteByClient),
        { { "accountId", T::Integer }, { "guids", T::IdList } });
    sim.addOperation(QStringLiteral("message"), QStringLiteral("SetFlag"), signedIn(setFlag),
        { { "accountId", T::Integer }, { "guid", T::Id }, { "isFlag", T::Flag } });
    // The shape comes from SyncWindow because SyncWindow::read parses these inputs; the two must
    // change together.
    sim.addOperation(QStringLiteral("syncdata"), QStringLiteral("LoadMessageListByAccount"), signedIn(page),
        SyncWindow::shape());
}

} // namespace cloudsim
