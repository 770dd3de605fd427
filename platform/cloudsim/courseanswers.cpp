/*
 * Lets signed-in accounts add, change, withdraw and share lessons and attach files to them, and
 * hands the lessons back in pages ordered by update time. The state is three tables (lessons, one
 * record per lesson and account, shares of a record), which registerCourseAnswers must create
 * before anything else here runs. A change first passes its ownership checks, then writes its rows
 * with a time from nextTime. The page query selects by that time, so a change that left the
 * lesson's update time alone would not reach a client whose last window already covered it.
 * Records hold file ids, while the files are rows of cloudsim_files.
 */
#include "platform/cloudsim/courseanswers.h"

#include "platform/cirrolink/course.h"
#include "platform/cirrolink/evaluationinfo.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/messageanswers.h"
#include "platform/cloudsim/standardanswers.h"
#include "platform/cloudsim/syncwindow.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace cloudsim {

namespace {

    using velmora::SharedPointer;

    // The text form of a guid in the lesson, record and share tables: with braces, as
    // QUuid::toString writes it. cloudsim_files has its ids without braces, so queries on that
    // table must not use this form. A null guid gives the braced zeros, not an empty text.
    QString idText(const QUuid& id)
    {
        return id.toString();
    }

    // An update time later than those stored on lessons and records, even when two changes fall in
    // one millisecond or the clock was set back. With a clock of 5000 and a newest row of 5000 it
    // gives 5001; with a clock of 9000 it gives 9000. It reserves nothing: two calls without a
    // write in between can return the same value.
    qint64 nextTime(CloudSim& sim)
    {
        QSqlQuery query(sim.database());
        query.exec(QStringLiteral("SELECT MAX(t) FROM (SELECT MAX(updateTime) AS t FROM cloudsim_courses "
                                  "UNION ALL SELECT MAX(updateTime) FROM cloudsim_evaluations)"));
        // MAX over empty tables is one row holding NULL, which reads as 0, so the first change
        // gets the clock's time.
        const qint64 last = query.next() ? query.value(0).toLongLong() : 0;
        return qMax(QDateTime::currentMSecsSinceEpoch(), last + 1);
    }

    // Passes on the error text of the statement the query ran last, so call it before the query is
    // prepared again.
    Answer storeFailed(const QSqlQuery& query)
    {
        return Answer::refused(500, QStringLiteral("store failed"), query.lastError().text());
    }

    // The creator of the available lesson, or -1 when there is none.
    int creatorOf(CloudSim& sim, const QUuid& guid)
    {
        QSqlQuery query(sim.database());
        query.prepare(
            QStringLiteral("SELECT accountId FROM cloudsim_courses WHERE guid = ? AND available = 1"));
        query.addBindValue(idText(guid));
        // A failed query counts as no lesson too, so ownLesson then answers 404. A withdrawn
        // lesson is skipped by the condition on available.
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }

    // The name a teacher is shown by: the real name, else the account name, else the id.
    QString shownName(CloudSim& sim, int accountId)
    {
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral(
            "SELECT COALESCE(NULLIF(realName, ''), name) FROM cloudsim_accounts WHERE id = ?"));
        // The NULLIF in the statement turns an empty real name into NULL, so that COALESCE goes on
        // to the account name. The id is the fallback for an account without a row.
        query.addBindValue(accountId);
        return query.exec() && query.next() ? query.value(0).toString() : QString::number(accountId);
    }

    // Refuses a lesson that is not registered, or that the account did not create.
    bool ownLesson(CloudSim& sim, const QUuid& guid, int accountId, Answer* refusal)
    {
        // The refusal is written just when the result is false. A withdrawn lesson gets 404 even
        // for its creator, so it can be neither changed nor withdrawn a second time.
        const int creator = creatorOf(sim, guid);
        if (creator < 0) {
            *refusal = Answer::refused(404, QStringLiteral("not found"), idText(guid));
            return false;
        }
        if (creator != accountId) {
            *refusal = Answer::refused(
                403, QStringLiteral("forbidden"), QStringLiteral("only the lesson's creator may change it"));
            return false;
        }
        return true;
    }

    // Whether another available lesson of the account has this name. The lesson given as except
    // does not count against itself, and a withdrawn lesson frees its name.
    bool nameTaken(CloudSim& sim, int accountId, const QString& name, const QUuid& except)
    {
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral("SELECT 1 FROM cloudsim_courses WHERE accountId = ? AND name = ? AND "
                                     "guid <> ? AND available = 1"));
        query.addBindValue(accountId);
        query.addBindValue(name);
        query.addBindValue(idText(except));
        return query.exec() && query.next();
    }

    // Registers a new lesson under the caller's account and answers its guid. The checks run
    // before putCourse because that function overwrites an existing row: without the 409 a caller
    // could replace a lesson by sending its guid.
    Answer add(const Request& r, CloudSim& sim, int caller)
    {
        const auto item = velmora::json::read<SharedPointer<velmora::CourseItem>>(r.inputs.value("item"));
        if (!item || item->getGuid().isNull())
            return Answer::refused(400, QStringLiteral("no lesson"), QStringLiteral("the item has no guid"));
        Answer refusal;
        if (!isCaller(item->getAccountId(), caller, &refusal))
            return refusal;
        QSqlQuery query(sim.database());
        // There is no condition on available here: the guid of a withdrawn lesson stays taken, as
        // its row is still needed to report the withdrawal in the pages.
        query.prepare(QStringLiteral("SELECT 1 FROM cloudsim_courses WHERE guid = ?"));
        query.addBindValue(idText(item->getGuid()));
        if (query.exec() && query.next())
            return Answer::refused(409, QStringLiteral("exists"), QStringLiteral("the guid is taken"));
        if (nameTaken(sim, item->getAccountId(), item->getName(), item->getGuid()))
            return Answer::refused(304, QStringLiteral("name repeated"), item->getName());
        if (!putCourse(sim, item))
            return Answer::refused(500, QStringLiteral("store failed"), idText(item->getGuid()));
        return Answer::ok(velmora::json::toJson(item->getGuid()));
    }

    // Replaces the name and the stored item of the caller's lesson. Both accounts are checked, the
    // one written in the item and the one that created the row, so the item cannot name another
    // creator than the accountId column, which stays as it is, like createTime.
    Answer update(const Request& r, CloudSim& sim, int caller)
    {
        const auto item = velmora::json::read<SharedPointer<velmora::CourseItem>>(r.inputs.value("item"));
        if (!item)
            return Answer::refused(400, QStringLiteral("no lesson"));
        Answer refusal;
        if (!isCaller(item->getAccountId(), caller, &refusal)
            || !ownLesson(sim, item->getGuid(), caller, &refusal))
            return refusal;
        QSqlQuery query(sim.database());
        query.prepare(
            QStringLiteral("UPDATE cloudsim_courses SET name = ?, item = ?, updateTime = ? WHERE guid = ?"));
        query.addBindValue(item->getName());
        // The whole item is kept as compact JSON, from which page rebuilds the fields that have no
        // column of their own.
        query.addBindValue(QString::fromUtf8(QJsonDocument(item->toJson()).toJson(QJsonDocument::Compact)));
        // A new time puts the lesson into the next window of clients that already loaded its
        // earlier state.
        query.addBindValue(nextTime(sim));
        query.addBindValue(idText(item->getGuid()));
        if (!query.exec())
            return storeFailed(query);
        return Answer::ok(velmora::json::toJson(item->getGuid()));
    }

    // Withdraws the caller's lessons: each stays in the pages as unavailable (at a new update
    // time, so the creator's next page carries it), and its records with their archives go.
    // All or nothing: one guid that is not the caller's registered lesson refuses the call.
    Answer remove(const Request& r, CloudSim& sim, int caller)
    {
        const auto guids = velmora::json::read<QVector<QUuid>>(r.inputs.value("guids"));
        if (guids.isEmpty())
            return Answer::refused(400, QStringLiteral("no lessons"), QStringLiteral("guids is empty"));
        Answer refusal;
        // The lessons are all checked before the transaction starts, so a refusal here has nothing
        // to undo.
        for (const QUuid& guid : guids) {
            if (!ownLesson(sim, guid, caller, &refusal))
                return refusal;
        }
        QSqlDatabase db = sim.database();
        // From here to the commit a failing statement rolls back the lessons already handled, so
        // records, files and the available flag change together.
        db.transaction();
        QSqlQuery query(db);
        int withdrawn = 0;
        // The set drops repeated guids, so the answer counts lessons and not list entries: the
        // guids A, A, B give 2.
        for (const QUuid& guid : QSet<QUuid>(guids.begin(), guids.end())) {
            QStringList files;
            // The file ids must be read before the records are deleted below, as the records are
            // what links the files to the lesson. They are collected in a list because the same
            // query object is prepared again for the deletions.
            query.prepare(QStringLiteral(
                "SELECT resourceFileGuid, recordFileGuid FROM cloudsim_evaluations WHERE courseGuid = ?"));
            query.addBindValue(idText(guid));
            if (!query.exec()) {
                db.rollback();
                return storeFailed(query);
            }
            while (query.next()) {
                for (int column = 0; column < 2; ++column) {
                    const QUuid file = QUuid::fromString(query.value(column).toString());
                    // A record may have just one of its two files; the missing column is NULL,
                    // reads as a null guid and is skipped.
                    if (!file.isNull())
                        files << file.toString(QUuid::WithoutBraces);
                }
            }
            for (const QString& file : qAsConst(files)) {
                // The list already holds the ids without braces, the form this table uses.
                query.prepare(QStringLiteral("DELETE FROM cloudsim_files WHERE id = ?"));
                query.addBindValue(file);
                if (!query.exec()) {
                    db.rollback();
                    return storeFailed(query);
                }
            }
            // Without its record a file is no longer reachable through fileSharedWith. The rows in
            // cloudsim_shares stay, so a recipient's page still finds the lesson and shows it as
            // unavailable, with an empty list of records.
            query.prepare(QStringLiteral("DELETE FROM cloudsim_evaluations WHERE courseGuid = ?"));
            query.addBindValue(idText(guid));
            const bool recordsGone = query.exec();
            query.prepare(
                QStringLiteral("UPDATE cloudsim_courses SET available = 0, updateTime = ? WHERE guid = ?"));
            // Read inside the loop, after the previous lesson was written on the same database, so
            // several lessons withdrawn in one call get rising times instead of sharing one.
            query.addBindValue(nextTime(sim));
            query.addBindValue(idText(guid));
            if (!recordsGone || !query.exec()) {
                db.rollback();
                return storeFailed(query);
            }
            ++withdrawn;
        }
        db.commit();
        return Answer::ok(withdrawn);
    }

    // The account that uploaded the file; -1 when the store holds no such file.
    int fileOwner(CloudSim& sim, const QUuid& fileId)
    {
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral("SELECT owner FROM cloudsim_files WHERE id = ?"));
        // Without braces, unlike the guids bound elsewhere through idText.
        query.addBindValue(fileId.toString(QUuid::WithoutBraces));
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }

    // Sets the columns of the account's record of the lesson, making the record when missing;
    // answers the record's guid.
    Answer setRecordColumns(
        const Request& r, CloudSim& sim, int caller, const QString& assignments, const QVariantList& values)
    {
        // The assignments text goes into the SQL as it stands, so it must be fixed text from the
        // code, with one placeholder for each entry of values in the same order. What a client
        // sends belongs in values.
        const int accountId = caller;
        const QUuid course = velmora::json::read<QUuid>(r.inputs.value("courseId"));
        const QUuid file = velmora::json::read<QUuid>(r.inputs.value("fileId"));
        Answer refusal;
        // A record is made for the lesson's creator alone: ownLesson is asked with the same
        // account the record is stored under.
        if (!callerNamed(r, caller, &refusal) || !ownLesson(sim, course, accountId, &refusal))
            return refusal;
        // A null file id is not looked up and ends in the same 404 as an unknown file.
        const int owner = file.isNull() ? -1 : fileOwner(sim, file);
        if (owner < 0)
            return Answer::refused(404, QStringLiteral("no such file"), idText(file));
        // The caller must have uploaded the file, because withdrawing the lesson deletes the files
        // its records name.
        if (owner != caller)
            return forbidden(QStringLiteral("another account's file"));
        // One time serves the record and its lesson, so both carry the same update time.
        const qint64 time = nextTime(sim);
        QSqlQuery query(sim.database());
        // Makes the row if the lesson has none for this account. An existing record keeps its guid
        // and createTime, and the UPDATE below then fills the columns in either case. The conflict
        // clause relies on the UNIQUE (courseGuid, accountId) of the table.
        query.prepare(QStringLiteral(
            "INSERT INTO cloudsim_evaluations (guid, courseGuid, accountId, createTime, "
            "updateTime) VALUES (?, ?, ?, ?, ?) ON CONFLICT (courseGuid, accountId) DO NOTHING"));
        query.addBindValue(idText(QUuid::createUuid()));
        query.addBindValue(idText(course));
        query.addBindValue(accountId);
        query.addBindValue(time);
        query.addBindValue(time);
        if (!query.exec())
            return storeFailed(query);
        query.prepare(QStringLiteral("UPDATE cloudsim_evaluations SET ") + assignments
            + QStringLiteral(", updateTime = ? WHERE courseGuid = ? AND accountId = ?"));
        // Placeholders are filled by position: the assignments come first in the statement, so
        // their values are bound before the time and the two keys.
        for (const QVariant& value : values)
            query.addBindValue(value);
        query.addBindValue(time);
        query.addBindValue(idText(course));
        query.addBindValue(accountId);
        if (!query.exec())
            return storeFailed(query);
        // The lesson's page carries its records, so the lesson changes with them.
        query.prepare(QStringLiteral("UPDATE cloudsim_courses SET updateTime = ? WHERE guid = ?"));
        query.addBindValue(time);
        query.addBindValue(idText(course));
        if (!query.exec())
            return storeFailed(query);
        // The guid is read back from the table, since the one created above was discarded if the
        // record already existed.
        return Answer::ok(velmora::json::toJson(courseRecordFiles(sim, course, accountId).recordGuid));
    }

    // Attaches the resource file and its contents text to the caller's record. The file id is read
    // here only to be stored; setRecordColumns reads the same input again and checks its owner
    // before it writes. Without an item the contents are stored as a null text.
    Answer setResource(const Request& r, CloudSim& sim, int caller)
    {
        const auto item
            = velmora::json::read<SharedPointer<velmora::EvaluationResourceItem>>(r.inputs.value("item"));
        const QUuid file = velmora::json::read<QUuid>(r.inputs.value("fileId"));
        return setRecordColumns(r, sim, caller, QStringLiteral("resourceFileGuid = ?, resourceContents = ?"),
            { idText(file), item ? item->getContents() : QString() });
    }

    // Attaches the record file and its name. It sets other columns than setResource, so the two
    // can come in either order and fill the same row without erasing each other's values.
    Answer setRecord(const Request& r, CloudSim& sim, int caller)
    {
        const QUuid file = velmora::json::read<QUuid>(r.inputs.value("fileId"));
        return setRecordColumns(r, sim, caller, QStringLiteral("recordFileGuid = ?, recordName = ?"),
            { idText(file), r.inputs.value("name").toString() });
    }

    // The lesson's records as the viewer sees them: its creator every record, an account the lesson
    // was shared with only the records shared with it.
    QJsonArray evaluationsOf(CloudSim& sim, const QString& course, int creator, int viewer)
    {
        QSqlQuery query(sim.database());
        // The bare placeholder before OR is 1 for the creator, which lets every record of the
        // lesson through; for others it is 0 and the EXISTS on the shares decides record by
        // record.
        query.prepare(
            QStringLiteral("SELECT guid, accountId, resourceFileGuid, resourceContents, recordFileGuid, "
                           "recordName, createTime, updateTime FROM cloudsim_evaluations e "
                           "WHERE courseGuid = ? AND (? OR EXISTS (SELECT 1 FROM cloudsim_shares s "
                           "WHERE s.recordGuid = e.guid AND s.recipientId = ?)) ORDER BY updateTime, guid"));
        // The lesson's guid arrives as the text stored in cloudsim_courses, braces included, and
        // is compared as it is.
        query.addBindValue(course);
        query.addBindValue(creator == viewer ? 1 : 0);
        query.addBindValue(viewer);
        QJsonArray out;
        if (!query.exec())
            return out;
        while (query.next()) {
            SharedPointer<velmora::SyncEvaluationInfo> e;
            velmora::CreateItem(e.out());
            e->setGuid(QUuid::fromString(query.value(0).toString()));
            // Records have no flag of their own: withdrawing a lesson deletes them, so a row that
            // is found is available.
            e->setAvailable(true);
            e->setCreateAccountId(query.value(1).toInt());
            e->setResourceFileGuid(QUuid::fromString(query.value(2).toString()));
            e->setResourceContents(query.value(3).toString());
            e->setRecordFileGuid(QUuid::fromString(query.value(4).toString()));
            e->setRecordName(query.value(5).toString());
            e->setCreateTime(QDateTime::fromMSecsSinceEpoch(query.value(6).toLongLong()));
            e->setUpdateTime(QDateTime::fromMSecsSinceEpoch(query.value(7).toLongLong()));
            out.append(e->toJson());
        }
        return out;
    }

    // Shares the caller's record of a lesson with accounts of the caller's organisations and groups:
    // all of them or, when one is unknown or not a colleague, none (403). Each recipient then finds
    // the lesson with that record in its lesson pages and gets a message about it.
    Answer share(const Request& r, CloudSim& sim, int caller)
    {
        const QUuid record = velmora::json::read<QUuid>(r.inputs.value("recordId"));
        const QJsonValue ids = r.inputs.value("accountIds");
        if (record.isNull() || !ids.isArray() || ids.toArray().isEmpty())
            return Answer::refused(
                400, QStringLiteral("bad share"), QStringLiteral("recordId or accountIds"));
        // A set, so an account named twice gets one share and one message.
        QSet<int> recipients;
        for (const QJsonValue& id : ids.toArray()) {
            // toInt gives 0 for a number that is not whole or does not fit an int, so 2.5 and
            // 3000000000 differ from their converted value and are refused. Zero and negative ids
            // fall to the last condition.
            if (!id.isDouble() || id.toDouble() != double(id.toInt()) || id.toInt() <= 0)
                return Answer::refused(
                    400, QStringLiteral("bad share"), QStringLiteral("an account id is no number"));
            // The caller's own id is passed over without an error. If it was the only one, no
            // share is written and no message sent, but the answer is still true.
            if (id.toInt() != caller)
                recipients.insert(id.toInt());
        }
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral("SELECT e.courseGuid, e.accountId, c.name FROM cloudsim_evaluations e "
                                     "JOIN cloudsim_courses c ON c.guid = e.courseGuid "
                                     "WHERE e.guid = ? AND c.available = 1"));
        query.addBindValue(idText(record));
        if (!query.exec())
            return storeFailed(query);
        if (!query.next())
            return Answer::refused(404, QStringLiteral("not found"), idText(record));
        // These values are copied out now because the query object is prepared again for the
        // inserts below.
        const QUuid course = QUuid::fromString(query.value(0).toString());
        const QString lessonName = query.value(2).toString();
        if (query.value(1).toInt() != caller)
            return forbidden(QStringLiteral("another account's record"));
        // The recipients are checked before the first row is written, so one who is not a
        // colleague refuses the call with nothing stored.
        for (int recipient : qAsConst(recipients)) {
            if (!shareAUnit(sim, caller, recipient))
                return forbidden(QStringLiteral("account %1 is not a colleague").arg(recipient));
        }
        QSqlDatabase db = sim.database();
        db.transaction();
        const qint64 time = nextTime(sim);
        for (int recipient : qAsConst(recipients)) {
            // Sharing a record again with the same account replaces the row, as the two are the
            // primary key, and renews shareTime instead of failing.
            query.prepare(
                QStringLiteral("INSERT OR REPLACE INTO cloudsim_shares (recordGuid, courseGuid, sharerId, "
                               "recipientId, shareTime) VALUES (?, ?, ?, ?, ?)"));
            query.addBindValue(idText(record));
            query.addBindValue(idText(course));
            query.addBindValue(caller);
            query.addBindValue(recipient);
            query.addBindValue(time);
            if (!query.exec()) {
                db.rollback();
                return storeFailed(query);
            }
        }
        // Belongs to the same transaction as the shares: a share without the new lesson time would
        // not show up in the page of a recipient whose window has moved on.
        query.prepare(QStringLiteral("UPDATE cloudsim_courses SET updateTime = ? WHERE guid = ?"));
        query.addBindValue(time);
        query.addBindValue(idText(course));
        if (!query.exec()) {
            db.rollback();
            return storeFailed(query);
        }
        // The messages follow the commit, so nobody is told of a share that was rolled back.
        db.commit();
        const QString sharer = shownName(sim, caller);
        for (int recipient : qAsConst(recipients)) {
            NewMessage message;
            message.accountId = recipient;
            message.title = QStringLiteral("%1 分享了课程").arg(sharer);
            message.contents = QStringLiteral("%1 分享了课程《%2》的评价记录。").arg(sharer, lessonName);
            message.resourceGuid = course;
            message.createAccountId = caller;
            postMessage(sim, message);
        }
        return Answer::ok(true);
    }

    // One page of the lessons the account created or was shared, whose update time lies in
    // (begin, end]. A share moves the lesson's update time, so it reaches the recipient's next page.
    Answer page(const Request& r, CloudSim& sim, int caller)
    {
        SyncWindow w;
        Answer refusal;
        // callerNamed comes first, so a request that does not pass as the caller's own is refused
        // before its window is read.
        if (!callerNamed(r, caller, &refusal) || !SyncWindow::read(r, &w, &refusal))
            return refusal;
        // The part of the statement after the column list. The account id is passed twice, once
        // for lessons it created and once for lessons shared with it; the two remaining
        // placeholders are the window's bounds.
        const QString window = QStringLiteral(
            "FROM cloudsim_courses WHERE (accountId = ? OR guid IN (SELECT courseGuid FROM cloudsim_shares "
            "WHERE recipientId = ?)) AND updateTime > ? AND updateTime <= ?");
        QSqlQuery query(sim.database());
        int count = 0;
        qint64 last = 0;
        // The order of this column list fixes the indexes read below, from 0 for guid to 5 for
        // accountId.
        if (!w.select(query, window, { w.accountId, w.accountId },
                QStringLiteral("guid, item, createTime, updateTime, available, accountId"), &count, &last))
            return storeFailed(query);
        QJsonArray items;
        QHash<int, QString> creators;
        while (query.next()) {
            // The descriptive fields come from the stored JSON, while availability, times and
            // creator come from the columns, which a withdrawal or a share changes without
            // touching the JSON.
            SharedPointer<velmora::CourseItem> stored;
            velmora::CreateCourseItem(stored.out());
            stored->fromJson(QJsonDocument::fromJson(query.value(1).toString().toUtf8()).object());
            SharedPointer<velmora::SyncCourseInfo> row;
            velmora::CreateItem(row.out());
            row->setGuid(stored->getGuid());
            row->setAvailable(query.value(4).toInt() != 0);
            row->setIsOpenClass(stored->getIsOpenClass());
            row->setName(stored->getName());
            row->setStartTime(stored->getStartTime());
            row->setClassName(stored->getClassName());
            row->setType(stored->getType());
            row->setCreateTime(QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong()));
            const int creator = query.value(5).toInt();
            row->setCreateAccountId(creator);
            // A recipient's list shows whose lesson it is.
            if (!creators.contains(creator))
                creators.insert(creator, shownName(sim, creator));
            // The name is looked up once per creator and page; further lessons of the same creator
            // take it from the hash.
            row->setCreateAccountName(creators.value(creator));
            row->setLearningStage(stored->getLearningStage());
            row->setRemarks(stored->getRemarks());
            row->setSchoolName(stored->getSchoolName());
            row->setSubjectCode(stored->getSubjectCode());
            row->setTeacherName(stored->getTeacherName());
            row->setUpdateTime(QDateTime::fromMSecsSinceEpoch(query.value(3).toLongLong()));
            QJsonObject json = row->toJson();
            // The records are added to the finished JSON object. evaluationsOf runs a query of its
            // own, so the rows still being read in this loop are not disturbed.
            json.insert(QStringLiteral("evaluationInfoList"),
                evaluationsOf(sim, query.value(0).toString(), creator, w.accountId));
            items.append(json);
        }
        return w.page(count, last, items);
    }

} // namespace

// Whether the file belongs to a record that was shared with the account, as its resource or as its
// record file. The owner's own access is not covered: an uploader who is no recipient gets false.
bool fileSharedWith(CloudSim& sim, const QString& fileId, int accountId)
{
    // The id may come with or without braces; parsing it and writing it again gives the braced
    // form that the record columns hold.
    const QString file = QUuid::fromString(fileId).toString();
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral(
        "SELECT 1 FROM cloudsim_evaluations e JOIN cloudsim_shares s ON s.recordGuid = e.guid "
        "WHERE s.recipientId = ? AND (e.resourceFileGuid = ? OR e.recordFileGuid = ?) LIMIT 1"));
    query.addBindValue(accountId);
    query.addBindValue(file);
    query.addBindValue(file);
    // A text that is no guid parses to a null one and is turned down before the query runs. A
    // failed query also gives false.
    return !QUuid::fromString(fileId).isNull() && query.exec() && query.next();
}

// The guids of the account's record of a lesson and of its two files. They stay null when there is
// no record or the query fails, and a single file guid is null while that file has not been set.
CourseRecordFiles courseRecordFiles(CloudSim& sim, const QUuid& courseGuid, int accountId)
{
    CourseRecordFiles files;
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT guid, resourceFileGuid, recordFileGuid FROM cloudsim_evaluations "
                                 "WHERE courseGuid = ? AND accountId = ?"));
    query.addBindValue(idText(courseGuid));
    query.addBindValue(accountId);
    if (query.exec() && query.next()) {
        files.recordGuid = QUuid::fromString(query.value(0).toString());
        files.resourceFileGuid = QUuid::fromString(query.value(1).toString());
        files.recordFileGuid = QUuid::fromString(query.value(2).toString());
    }
    return files;
}

// Writes a lesson, new or known, and makes it available. For a known guid the name, item and
// update time are replaced while creator and createTime stay, and a withdrawn lesson comes back.
// It checks neither owner nor name, which is left to the caller, and the item must not be null.
bool putCourse(
    CloudSim& sim, const velmora::SharedPointer<velmora::CourseItem>& item, const QDateTime& updateTime)
{
    // A valid time from the caller is stored as given, even one in the past or the future;
    // nextTime later goes beyond the newest one stored.
    const qint64 time = updateTime.isValid() ? updateTime.toMSecsSinceEpoch() : nextTime(sim);
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("INSERT INTO cloudsim_courses (guid, accountId, name, item, createTime, updateTime, "
                       "available) VALUES (?, ?, ?, ?, ?, ?, 1) ON CONFLICT (guid) DO UPDATE SET "
                       "name = excluded.name, item = excluded.item, updateTime = excluded.updateTime, "
                       "available = 1"));
    query.addBindValue(idText(item->getGuid()));
    query.addBindValue(item->getAccountId());
    query.addBindValue(item->getName());
    query.addBindValue(QString::fromUtf8(QJsonDocument(item->toJson()).toJson(QJsonDocument::Compact)));
    query.addBindValue(time);
    query.addBindValue(time);
    return query.exec();
}

// Creates the tables and registers the operations on them. The state can be a file kept from an
// earlier run, hence IF NOT EXISTS in the statements. nextTime reads both the lesson and the
// record table, so both must exist before the first change.
void registerCourseAnswers(CloudSim& sim)
{
    QSqlQuery query(sim.database());
    query.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_courses (guid TEXT NOT NULL PRIMARY KEY, "
                       "accountId INTEGER NOT NULL, name TEXT, item TEXT NOT NULL, createTime INTEGER, "
                       "updateTime INTEGER NOT NULL, available INTEGER NOT NULL)"));
    // Serves the page query, which looks for one account's lessons within a range of update times.
    query.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS cloudsim_courses_window ON cloudsim_courses (accountId, updateTime)"));
    // The UNIQUE pair allows one record per lesson and account, and setRecordColumns names it as
    // its conflict target; SQLite rejects that insert without it.
    query.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_evaluations (guid TEXT NOT NULL PRIMARY KEY, "
                       "courseGuid TEXT NOT NULL, accountId INTEGER NOT NULL, resourceFileGuid TEXT, "
                       "resourceContents TEXT, recordFileGuid TEXT, recordName TEXT, createTime INTEGER, "
                       "updateTime INTEGER NOT NULL, UNIQUE (courseGuid, accountId))"));
    query.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_shares (recordGuid TEXT NOT NULL, "
                       "courseGuid TEXT NOT NULL, sharerId INTEGER NOT NULL, recipientId INTEGER NOT NULL, "
                       "shareTime INTEGER NOT NULL, PRIMARY KEY (recordGuid, recipientId))"));

    using T = InputShape::Type;
    // The forms of a lesson's fields, shared by Add and Update, so a malformed item is refused
    // with 400 before either handler reads it.
    const InputShape lesson { { "item", T::Object }, { "item.guid", T::Id }, { "item.type", T::Integer },
        { "item.isOpenClass", T::Flag }, { "item.name", T::Text }, { "item.learningStage", T::Integer },
        { "item.subjectCode", T::Text }, { "item.schoolName", T::Text }, { "item.className", T::Text },
        { "item.teacherName", T::Text }, { "item.startTime", T::Time }, { "item.remarks", T::Text },
        { "item.accountId", T::Integer }, { "item.state", T::Integer } };
    // The inputs that setRecordColumns and its checks read; the two operations below add their own
    // fields to them.
    const InputShape record { { "accountId", T::Integer }, { "courseId", T::Id }, { "fileId", T::Id } };
    // signedIn turns a function that takes the caller's account into a session operation, so a
    // request without an open session gets 401 and does not reach it.
    sim.addOperation(QStringLiteral("course"), QStringLiteral("Add"), signedIn(add), lesson);
    sim.addOperation(QStringLiteral("course"), QStringLiteral("Update"), signedIn(update), lesson);
    sim.addOperation(
        QStringLiteral("course"), QStringLiteral("Delete"), signedIn(remove), { { "guids", T::IdList } });
    // The account ids are checked by the answer: the shapes know no list of numbers.
    sim.addOperation(QStringLiteral("evaluationinfo"), QStringLiteral("Share"), signedIn(share),
        { { "recordId", T::Id } });
    sim.addOperation(QStringLiteral("evaluationinfo"), QStringLiteral("SetResource"), signedIn(setResource),
        record + InputShape { { "item", T::Object }, { "item.contents", T::Text } });
    sim.addOperation(QStringLiteral("evaluationinfo"), QStringLiteral("SetRecord"), signedIn(setRecord),
        record + InputShape { { "name", T::Text }, { "organizeId", T::Id } });
    sim.addOperation(QStringLiteral("syncdata"), QStringLiteral("LoadCourseListByAccount"), signedIn(page),
        SyncWindow::shape());
}

} // namespace cloudsim
