/*
 * Answers template requests from one SQL table whose rows are keyed by family and guid and carry
 * an owner, an update time and two flags, available and isDefault. registerTemplateAnswers has to
 * run first: it creates the tables and registers lambdas that pass the family to shared functions,
 * so the three families use the same code. Add, Update and Delete stamp the row they change with a
 * fresh time, and page later reads rows back by that stamp. Deleting only clears available, so a
 * removal reaches the client as one more change. The segment indicator set lives in a second table
 * with one row per account.
 */
#include "platform/cloudsim/templateanswers.h"

#include "platform/cirrolink/indicator.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/standardanswers.h"
#include "platform/cloudsim/syncwindow.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace cloudsim {

namespace {

    // These strings are both the names the operations are registered under and the values of the
    // family column, so renaming one cuts it off from the rows already stored. The syncdata
    // registrations further down repeat them as literals and must stay in step.
    const char* const kFamilies[] = { "activityindicator", "evaluateindicator", "seattable" };

    // Takes the clock, or one more than the highest stored time if the clock has not passed it:
    // with 5000 stored and the clock at 4990 or 5000 the result is 5001. The maximum runs over
    // every family and account. On an empty table MAX yields NULL, which reads as 0, so the clock
    // decides.
    qint64 nextTime(CloudSim& sim)
    {
        QSqlQuery query(sim.database());
        query.exec(QStringLiteral("SELECT MAX(updateTime) FROM cloudsim_templates"));
        const qint64 last = query.next() ? query.value(0).toLongLong() : 0;
        return qMax(QDateTime::currentMSecsSinceEpoch(), last + 1);
    }

    // The one text form of a guid in this table. Rows are written and looked up through it, so a
    // comparison that formats the guid differently finds nothing.
    QString idText(const QUuid& id)
    {
        return id.toString();
    }

    Answer missing(const QString& what)
    {
        return Answer::refused(404, QStringLiteral("not found"), what);
    }

    Answer storeFailed(const QSqlQuery& query)
    {
        return Answer::refused(500, QStringLiteral("store failed"), query.lastError().text());
    }

    // The template row of the family, or nothing: whether it exists and is available.
    bool availableRow(CloudSim& sim, const QString& family, const QUuid& guid, int* accountId = nullptr)
    {
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral(
            "SELECT accountId FROM cloudsim_templates WHERE family = ? AND guid = ? AND available = 1"));
        query.addBindValue(family);
        query.addBindValue(idText(guid));
        if (!query.exec() || !query.next())
            return false;
        if (accountId)
            *accountId = query.value(0).toInt();
        return true;
    }

    // False, with the refusal, when the template exists but is another account's.
    bool notOthers(CloudSim& sim, const QString& family, const QUuid& guid, int caller, Answer* refusal)
    {
        int owner = 0;
        if (!availableRow(sim, family, guid, &owner) || owner == caller)
            return true;
        *refusal = forbidden(QStringLiteral("another account's template"));
        return false;
    }

    Answer add(const QString& family, const Request& r, CloudSim& sim, int caller)
    {
        const auto item
            = velmora::json::read<velmora::SharedPointer<velmora::TemplateItem>>(r.inputs.value("item"));
        if (!item || item->getGuid().isNull())
            return Answer::refused(
                400, QStringLiteral("no template"), QStringLiteral("the item has no guid"));
        Answer refusal;
        if (!isCaller(item->getAccountId(), caller, &refusal))
            return refusal;
        QSqlQuery query(sim.database());
        // No filter on available: a withdrawn template still holds its guid, and adding it again
        // gets 409. Without this check the upsert in putTemplate would overwrite the existing row
        // instead of refusing.
        query.prepare(QStringLiteral("SELECT 1 FROM cloudsim_templates WHERE family = ? AND guid = ?"));
        query.addBindValue(family);
        query.addBindValue(idText(item->getGuid()));
        if (query.exec() && query.next())
            return Answer::refused(409, QStringLiteral("exists"), QStringLiteral("the guid is taken"));
        // The defaults of putTemplate apply: available, stamped with the next time, and no creator
        // name.
        putTemplate(sim, family, item->getAccountId(), item->getGuid(), item->getName(), item->getContents());
        return Answer::ok(velmora::json::toJson(item->getGuid()));
    }

    Answer update(
        const QString& family, const QJsonValue& guidInput, const Request& r, CloudSim& sim, int caller)
    {
        const auto item
            = velmora::json::read<velmora::SharedPointer<velmora::TemplateItem>>(r.inputs.value("item"));
        if (!item)
            return Answer::refused(400, QStringLiteral("no template"));
        // An undefined guidInput means the operation has no separate guid to compare. Otherwise it
        // must equal the item's, since the item's guid alone selects the row below.
        if (!guidInput.isUndefined() && velmora::json::read<QUuid>(guidInput) != item->getGuid())
            return Answer::refused(
                400, QStringLiteral("guid mismatch"), QStringLiteral("the item has another guid"));
        // Existence comes before ownership, so an unknown or withdrawn guid gets 404 and another
        // account's template gets the refusal of notOthers.
        if (!availableRow(sim, family, item->getGuid()))
            return missing(idText(item->getGuid()));
        Answer refusal;
        if (!notOthers(sim, family, item->getGuid(), caller, &refusal))
            return refusal;
        QSqlQuery query(sim.database());
        // Creation time, owner and the default flag stay as they are. The new updateTime is what
        // puts the edit into a later synchronisation window.
        query.prepare(
            QStringLiteral("UPDATE cloudsim_templates SET name = ?, contents = ?, level = ?, updateTime = ? "
                           "WHERE family = ? AND guid = ?"));
        query.addBindValue(item->getName());
        query.addBindValue(item->getContents());
        query.addBindValue(item->getLevel());
        query.addBindValue(nextTime(sim));
        query.addBindValue(family);
        query.addBindValue(idText(item->getGuid()));
        if (!query.exec())
            return storeFailed(query);
        return Answer::ok(velmora::json::toJson(item->getGuid()));
    }

    Answer remove(const QString& family, const Request& r, CloudSim& sim, int caller)
    {
        const auto guids = velmora::json::read<QVector<QUuid>>(r.inputs.value("guids"));
        // One template of another account refuses the whole request before anything changes.
        Answer refusal;
        // Guids that are unknown or already withdrawn pass this loop and are skipped in the next
        // one, so they do not fail the request.
        for (const QUuid& guid : guids) {
            if (!notOthers(sim, family, guid, caller, &refusal))
                return refusal;
        }
        int removed = 0;
        for (const QUuid& guid : guids) {
            // Looked up again for each guid because an earlier turn may have withdrawn it: for the
            // list A, A, B with B unknown, the second A and B are skipped and the answer is 1.
            if (!availableRow(sim, family, guid))
                continue;
            QSqlQuery query(sim.database());
            // The row stays, with a new time, so that page can still report the removal. The
            // default flag goes with it, so a withdrawn template does not remain the default.
            query.prepare(
                QStringLiteral("UPDATE cloudsim_templates SET available = 0, isDefault = 0, updateTime = ? "
                               "WHERE family = ? AND guid = ?"));
            query.addBindValue(nextTime(sim));
            query.addBindValue(family);
            query.addBindValue(idText(guid));
            if (!query.exec())
                return storeFailed(query);
            ++removed;
        }
        return Answer::ok(removed);
    }

    // Clears the flag on all of the account's rows in the family, and succeeds even if none was
    // set. updateTime is left alone, so a change of default does not show up as a synchronised
    // change.
    Answer clearDefault(const QString& family, int accountId, CloudSim& sim)
    {
        QSqlQuery query(sim.database());
        query.prepare(
            QStringLiteral("UPDATE cloudsim_templates SET isDefault = 0 WHERE family = ? AND accountId = ?"));
        query.addBindValue(family);
        query.addBindValue(accountId);
        if (!query.exec())
            return storeFailed(query);
        return Answer::ok(true);
    }

    Answer setDefault(const QString& family, const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        const int accountId = caller;
        const QUuid guid = velmora::json::read<QUuid>(r.inputs.value("guid"));
        // Another account's template is refused here; what is left for the lookup below to reject
        // is a guid that is absent or withdrawn, answered with 404.
        if (!notOthers(sim, family, guid, caller, &refusal))
            return refusal;
        int owner = 0;
        if (!availableRow(sim, family, guid, &owner) || owner != accountId)
            return missing(idText(guid));
        // Clearing comes first because it covers the whole family of the account; after the update
        // below, the chosen template alone carries the flag. In the opposite order the new default
        // would be wiped as well.
        const Answer cleared = clearDefault(family, accountId, sim);
        if (!cleared.success)
            return cleared;
        QSqlQuery query(sim.database());
        query.prepare(
            QStringLiteral("UPDATE cloudsim_templates SET isDefault = 1 WHERE family = ? AND guid = ?"));
        query.addBindValue(family);
        query.addBindValue(idText(guid));
        if (!query.exec())
            return storeFailed(query);
        return Answer::ok(true);
    }

    // One page of the account's changes of the family in (begin, end], ordered by update time.
    Answer page(const QString& family, const Request& r, CloudSim& sim, int caller)
    {
        SyncWindow w;
        Answer refusal;
        // Both checks fill the same refusal. The caller is checked first, and the window is not
        // read if that fails.
        if (!callerNamed(r, caller, &refusal) || !SyncWindow::read(r, &w, &refusal))
            return refusal;
        // The lower bound is exclusive and the upper inclusive: a change at 100 belongs to (50,
        // 100] and not to (100, 150]. There is no condition on available, because withdrawn rows
        // have to be sent too. The values passed to select cover the first two placeholders, the
        // family and the account.
        const QString window = QStringLiteral("FROM cloudsim_templates WHERE family = ? AND accountId = ? "
                                              "AND updateTime > ? AND updateTime <= ?");
        QSqlQuery query(sim.database());
        int count = 0;
        qint64 last = 0;
        if (!w.select(query, window, { family, w.accountId },
                QStringLiteral("guid, name, creatorName, contents, createTime, updateTime, level, available"),
                &count, &last))
            return storeFailed(query);
        QJsonArray items;
        while (query.next()) {
            velmora::SharedPointer<velmora::SyncTemplateInfo> row;
            velmora::CreateItem(row.out());
            row->setGuid(QUuid::fromString(query.value(0).toString()));
            row->setName(query.value(1).toString());
            row->setCreateAccountName(query.value(2).toString());
            row->setContents(query.value(3).toString());
            row->setCreateTime(QDateTime::fromMSecsSinceEpoch(query.value(4).toLongLong()));
            row->setUpdateTime(QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong()));
            row->setLevel(query.value(6).toInt());
            // A false value here is how the client learns that a template was deleted.
            row->setAvailable(query.value(7).toInt() != 0);
            items.append(row->toJson());
        }
        return w.page(count, last, items);
    }

} // namespace

// Inserts the row, or on a known family and guid overwrites name, contents, updateTime and
// available. The owner, creator name, level, creation time and default flag of an existing row
// survive: stored at 100 and again at 200, it keeps createTime 100 and gets updateTime 200.
void putTemplate(CloudSim& sim, const QString& family, int accountId, const QUuid& guid, const QString& name,
    const QString& contents, bool available, const QDateTime& updateTime, const QString& creatorName)
{
    // A valid time is stored as given, even if it lies before times already in the table; only the
    // fallback goes through nextTime.
    const qint64 time = updateTime.isValid() ? updateTime.toMSecsSinceEpoch() : nextTime(sim);
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral(
        "INSERT INTO cloudsim_templates (family, guid, accountId, name, creatorName, contents, level, "
        "createTime, "
        "updateTime, available, isDefault) VALUES (?, ?, ?, ?, ?, ?, 3, ?, ?, ?, 0) "
        "ON CONFLICT (family, guid) DO UPDATE SET name = excluded.name, contents = excluded.contents, "
        "updateTime = excluded.updateTime, available = excluded.available"));
    query.addBindValue(family);
    query.addBindValue(idText(guid));
    query.addBindValue(accountId);
    query.addBindValue(name);
    query.addBindValue(creatorName);
    query.addBindValue(contents);
    query.addBindValue(time);
    query.addBindValue(time);
    query.addBindValue(available ? 1 : 0);
    query.exec();
}

// accountId is the table's primary key, so a second call for the same account replaces the earlier
// set.
void putSegmentIndicator(CloudSim& sim, int accountId, const QJsonObject& info)
{
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO cloudsim_segment_sets (accountId, info) VALUES (?, ?)"));
    query.addBindValue(accountId);
    query.addBindValue(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
    query.exec();
}

// False as well for a template that is absent, withdrawn or owned by another account, and when the
// query fails.
bool isDefaultTemplate(CloudSim& sim, const QString& family, int accountId, const QUuid& guid)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT isDefault FROM cloudsim_templates WHERE family = ? AND accountId = "
                                 "? AND guid = ? AND available = 1"));
    query.addBindValue(family);
    query.addBindValue(accountId);
    query.addBindValue(idText(guid));
    return query.exec() && query.next() && query.value(0).toInt() != 0;
}

void registerTemplateAnswers(CloudSim& sim)
{
    QSqlQuery query(sim.database());
    // The primary key lets the same guid exist once in each family, and it is the conflict target
    // that the upsert in putTemplate names. Existing tables and their rows are kept.
    query.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cloudsim_templates (family TEXT NOT NULL, guid TEXT NOT "
        "NULL, accountId INTEGER NOT NULL, name TEXT, creatorName TEXT, contents TEXT, level "
        "INTEGER, createTime INTEGER, updateTime INTEGER NOT NULL, available INTEGER NOT NULL, "
        "isDefault INTEGER NOT NULL, PRIMARY KEY (family, guid))"));
    // Follows the condition in page: equality on family and accountId, then a range on updateTime.
    query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cloudsim_templates_window ON cloudsim_templates "
                              "(family, accountId, updateTime)"));
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_segment_sets (accountId INTEGER NOT NULL "
                              "PRIMARY KEY, info TEXT)"));

    using T = InputShape::Type;
    const InputShape item { { "item", T::Object }, { "item.guid", T::Id }, { "item.accountId", T::Integer },
        { "item.contents", T::Text }, { "item.level", T::Integer }, { "item.name", T::Text },
        { "item.organizeGuid", T::Id }, { "item.version", T::Text }, { "item.state", T::Integer } };
    const InputShape account { { "accountId", T::Integer } };
    for (const char* name : kFamilies) {
        // The lambdas below capture this string by value, since they are called after the loop has
        // moved on.
        const QString family = QLatin1String(name);
        sim.addOperation(family, QStringLiteral("Add"),
            signedIn([family](const Request& r, CloudSim& sim, int caller) {
                return add(family, r, sim, caller);
            }),
            item);
        sim.addOperation(family, QStringLiteral("Update"),
            signedIn([family](const Request& r, CloudSim& sim, int caller) {
                return update(family,
                    family == QLatin1String("seattable") ? r.inputs.value("guid") : QJsonValue::Undefined, r,
                    sim, caller);
            }),
            item + InputShape { { "guid", T::Id } });
        sim.addOperation(family, QStringLiteral("Delete"),
            signedIn([family](const Request& r, CloudSim& sim, int caller) {
                return remove(family, r, sim, caller);
            }),
            { { "guids", T::IdList } });
        sim.addOperation(family,
            family == QLatin1String("seattable") ? QStringLiteral("SetDefaulte")
                                                 : QStringLiteral("SetDefault"),
            signedIn([family](const Request& r, CloudSim& sim, int caller) {
                return setDefault(family, r, sim, caller);
            }),
            account + InputShape { { "guid", T::Id } });
        sim.addOperation(family, QStringLiteral("CancelDefaulte"),
            signedIn([family](const Request& r, CloudSim& sim, int caller) {
                Answer refusal;
                // No template is named here: the account's default in the family is cleared,
                // whichever it is.
                if (!callerNamed(r, caller, &refusal))
                    return refusal;
                return clearDefault(family, caller, sim);
            }),
            account);
    }
    const auto pageOf = [](const char* family) {
        // QLatin1String copies only the pointer and length, so the captured family must outlive
        // the handler. String literals do; a temporary buffer would not.
        return signedIn([family = QLatin1String(family)](const Request& r, CloudSim& sim, int caller) {
            return page(family, r, sim, caller);
        });
    };
    sim.addOperation(QStringLiteral("syncdata"), QStringLiteral("LoadActivityIndicatorListByAccount"),
        pageOf("activityindicator"), SyncWindow::shape());
    sim.addOperation(QStringLiteral("syncdata"), QStringLiteral("LoadEvaluateIndicatorListByAccount"),
        pageOf("evaluateindicator"), SyncWindow::shape());
    sim.addOperation(QStringLiteral("syncdata"), QStringLiteral("LoadSeatTableListByAccount"),
        pageOf("seattable"), SyncWindow::shape());
    // Takes no input: the signed-in caller alone selects the row, and an account without one gets
    // 404.
    sim.addOperation(QStringLiteral("segmentindicator"), QStringLiteral("GetDefault"),
        signedIn([](const Request&, CloudSim& sim, int caller) {
            QSqlQuery query(sim.database());
            query.prepare(QStringLiteral("SELECT info FROM cloudsim_segment_sets WHERE accountId = ?"));
            query.addBindValue(caller);
            if (!query.exec() || !query.next())
                return missing(QStringLiteral("no segment indicator set"));
            // Stored text that does not parse as a JSON object would be answered as an empty
            // object.
            return Answer::ok(QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object());
        }));
}

} // namespace cloudsim
