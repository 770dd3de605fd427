/*
 * Keeps the templates of four types in the account's SQLite database and merges the cloud's pages
 * into them. A call turns its type into a table and the account into a connection, and fails when
 * either is missing, so a non-negative account id must be set first. Statements run one at a time
 * on that connection, guarded by its mutex. Changes that touch both a template's row and its cloud
 * state share a transaction in SaveUnsent, KeepApart and Remove. A page merge instead goes in
 * stages: read the state, judge each id, write the rows, record what is now in step.
 */
#include "templates/kxindicatordbhelper.h"

#include "storage/kxcloudbase.h"
#include "storage/kxsqlbatch.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsqltransaction.h"
#include "storage/kxsyncmerge.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxevaluationindicator.h"
#include "templates/kxseatstable.h"
#include "templates/kxstoregeneralviewmodel.h"
#include "templates/kxtemplatecloudstate.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The form in which writeRow stores times, such as 09:30:00.250 after the day. Cloud times are
// bound as QDateTime and reach the same columns in the form the SQLite driver gives them, which is
// why ReadTime knows more than this format.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// One row as read, before any template exists: the mutex is released before templates and the
// store are touched, because their changes reach QML at once.
struct StoredRow {
    QString id;
    QString name;
    QString creatorName;
    bool isDefault = false;
    QDateTime createTime;
    QDateTime updateTime;
    // Stays invalid when the table has no Level column; GetAll then leaves the template's own
    // level alone.
    QVariant level;
    QByteArray content;
    QString cloudNote;
};

// Must know the same types as TableName: GetAll uses the result without a null check, relying on
// TableName having refused the type already. Type 1 gets its first-level model here, before GetAll
// hands it the stored content.
std::unique_ptr<KxIndicatorGeneralAttribute> makeTemplate(int type)
{
    switch (type) {
    case 1: {
        auto set = std::make_unique<KxEvaluationIndicator>();
        set->CreateFirstLevelModel();
        return set;
    }
    case 2:
        return std::make_unique<KxSeatsTable>();
    case 3:
        return std::make_unique<KxActivityIndicator>();
    case 4:
        return std::make_unique<KxIndicatorGeneralAttribute>();
    default:
        return nullptr;
    }
}

// The Content of the row with that id in the type's table, or of its first row when anyRow is set;
// nothing when there is no account, no database or no such row.
std::optional<QByteArray> readContent(int accountId, int type, const QUuid& id, bool anyRow)
{
    const QString table = KxIndicatorDBHelper::TableName(type);
    if (accountId < 0 || table.isEmpty())
        return std::nullopt;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(accountId);
    if (!db)
        return std::nullopt;
    // The optional keeps "no row" apart from "a row with empty content". A failed select also ends
    // as no row, because the result of Run is not looked at.
    std::optional<QByteArray> content;
    auto readFirst = [&content](QSqlQuery& query) {
        if (query.next())
            content = query.value(0).toByteArray();
    };
    if (anyRow)
        db->Run(QStringLiteral("select Content from %1").arg(table), {}, readFirst);
    else
        db->Run(QStringLiteral("select Content from %1 where Id = :id").arg(table),
            { { QStringLiteral(":id"), id.toString() } }, readFirst);
    return content;
}

// Parsed after the connection's mutex is released; an empty document when nothing was read.
QJsonDocument documentOf(const std::optional<QByteArray>& content)
{
    // Content that does not parse gives a null document too, so callers cannot tell it from a
    // missing row.
    return content ? QJsonDocument::fromJson(*content) : QJsonDocument();
}

// The words of a failed write of the account's database: a full disk is named as such.
QString writeFailure(const QSqlError& error)
{
    // 13: SQLITE_FULL.
    if (error.nativeErrorCode() == QLatin1String("13"))
        return QStringLiteral("本机磁盘已满, 空间不足, 修改未能写入");
    return QStringLiteral("本机数据写入出错 (%1)").arg(error.text());
}

// An existing row of the template's id gets the new Name and Content only; otherwise a row is
// inserted. The caller holds the connection's mutex.
bool writeRow(QSqlQuery& query, const QString& table, KxIndicatorGeneralAttribute* indicator,
    const QByteArray& bytes, bool* inserted = nullptr)
{
    // Ids are stored and compared as text, here in the form QUuid::toString gives, with braces. A
    // statement that used another form would miss the row and insert a second one.
    const QString id = indicator->id().toString();
    query.prepare(QStringLiteral("select 1 from %1 where Id = :id").arg(table));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec())
        return false;
    const bool exists = query.next();
    // Closes the select before the same query object is prepared for the write; the answer was
    // taken from it above.
    query.finish();
    if (inserted)
        *inserted = !exists;
    if (exists) {
        query.prepare(
            QStringLiteral("update %1 set Content = :content, Name = :name where Id = :id").arg(table));
        query.bindValue(QStringLiteral(":content"), bytes);
        query.bindValue(QStringLiteral(":name"), indicator->name());
        query.bindValue(QStringLiteral(":id"), id);
    } else {
        query.prepare(QStringLiteral("insert into %1 (Id, Name, CreatorName, CreateDateTime, UpdateDateTime, "
                                     "Content, Level) values (:id, :name, :creatorName, :createDateTime, "
                                     ":updateDateTime, :content, :level)")
                          .arg(table));
        query.bindValue(QStringLiteral(":id"), id);
        query.bindValue(QStringLiteral(":name"), indicator->name());
        query.bindValue(QStringLiteral(":creatorName"), indicator->creatorName());
        query.bindValue(QStringLiteral(":createDateTime"), indicator->createDateTime().toString(kTimeFormat));
        query.bindValue(QStringLiteral(":updateDateTime"), indicator->updateDateTime().toString(kTimeFormat));
        query.bindValue(QStringLiteral(":content"), bytes);
        query.bindValue(QStringLiteral(":level"), indicator->level());
    }
    const bool ran = query.exec();
    query.finish();
    return ran;
}

// Inserts the cloud's rows of a synchronisation page, one execution per row, all or none. The caller
// holds the connection's mutex.
template <class Row>
bool insertCloudRows(QSqlQuery& query, const QString& table, const QVector<velmora::SharedPointer<Row>>& rows)
{
    // One list per column, filled in step: entry i of each list belongs to row i, so a column
    // added to the statement needs its value appended in this loop as well. IsDefault is not
    // listed, so an inserted row starts with whatever the table gives it.
    QVariantList id, name, creator, content, created, updated, level;
    for (const auto& row : rows) {
        id << row->getGuid().toString();
        name << row->getName();
        creator << row->getCreateAccountName();
        content << row->getContents();
        created << row->getCreateTime();
        updated << row->getUpdateTime();
        level << int(row->getLevel());
    }
    return KxSqlBatch::run(query,
        QStringLiteral(
            "insert into %1 (Id, Name, CreatorName, Content, CreateDateTime, UpdateDateTime, Level) "
            "values (:guid, :name, :creatorname, :content, :createdatetime, :updatedatetime, :level)")
            .arg(table),
        { { QStringLiteral(":guid"), id }, { QStringLiteral(":name"), name },
            { QStringLiteral(":creatorname"), creator }, { QStringLiteral(":content"), content },
            { QStringLiteral(":createdatetime"), created }, { QStringLiteral(":updatedatetime"), updated },
            { QStringLiteral(":level"), level } },
        KxSqlBatch::OnFailure::DiscardBatch);
}

} // namespace

QDateTime KxIndicatorDBHelper::ReadTime(const QVariant& value)
{
    // Tries the local format first, then ISO text, then QVariant's own conversion. A time with a
    // space before 09:30:00.250 matches at the first try, one with a T there at the second. A NULL
    // or unreadable column comes out as an invalid QDateTime, not as an error.
    const QString text = value.toString();
    QDateTime time = QDateTime::fromString(text, kTimeFormat);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = value.toDateTime();
    return time;
}

KxIndicatorDBHelper::KxIndicatorDBHelper(QObject* parent)
    : QObject(parent)
{
}

QString KxIndicatorDBHelper::TableName(int type)
{
    // An empty name is the sign for an unknown type. A table name cannot be a bound parameter and
    // is pasted into the SQL, so methods test for the empty name before running a statement.
    switch (type) {
    case 1:
        return QStringLiteral("KxEvaluateIndicator");
    case 2:
        return QStringLiteral("KxSeatsTable");
    case 3:
        return QStringLiteral("KxActivityIndicator");
    case 4:
        return QStringLiteral("KxSegmentIndicator");
    default:
        return QString();
    }
}

// Reads all rows first and builds templates after, so -1 means that nothing was added to the
// store, while an empty table still returns 1. The store is not emptied here. The left joins keep
// templates that have no unsent mark and no cloud base.
int KxIndicatorDBHelper::GetAll(int type, KxStoreGeneralViewModel* store)
{
    const QString table = TableName(type);
    if (m_accountId < 0 || table.isEmpty() || !store)
        return -1;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return -1;
    std::vector<StoredRow> rows;
    // The table name comes from the fixed list above, never from outside text.
    const QString statement = QStringLiteral(
        "select t.*, u.Id is not null as KxUnsent, u.OnlyInHere as KxOnlyInHere, b.DeletedInCloud as "
        "KxDeletedInCloud from %1 t left join KxTemplateUnsent u on u.Id = t.Id left join KxCloudBase b on "
        "b.Kind = :kind and b.Id = t.Id")
                                  .arg(table);
    const bool ran = db->Run(statement, { { QStringLiteral(":kind"), KxTemplateCloudState::kind(type) } },
        [&rows](QSqlQuery& query) {
            // The tables differ in their columns, so the optional ones are looked up once before
            // the loop rather than asked for by name in rows that lack them.
            const QSqlRecord record = query.record();
            const bool hasDefault = record.indexOf(QStringLiteral("IsDefault")) >= 0;
            const bool hasLevel = record.indexOf(QStringLiteral("Level")) >= 0;
            while (query.next()) {
                StoredRow row;
                row.id = query.value(QStringLiteral("Id")).toString();
                row.name = query.value(QStringLiteral("Name")).toString();
                row.creatorName = query.value(QStringLiteral("CreatorName")).toString();
                row.isDefault = hasDefault && query.value(QStringLiteral("IsDefault")).toInt() != 0;
                row.createTime = KxIndicatorDBHelper::ReadTime(query.value(QStringLiteral("CreateDateTime")));
                row.updateTime = KxIndicatorDBHelper::ReadTime(query.value(QStringLiteral("UpdateDateTime")));
                if (hasLevel)
                    row.level = query.value(QStringLiteral("Level"));
                row.content = query.value(QStringLiteral("Content")).toByteArray();
                KxTemplateCloudState::Entry state;
                // A template with no match in a join yields NULL, and toInt makes that 0. With
                // neither mark nor base, all three flags are therefore false.
                state.unsent = query.value(QStringLiteral("KxUnsent")).toInt() != 0;
                state.onlyInHere = query.value(QStringLiteral("KxOnlyInHere")).toInt() != 0;
                state.deletedInCloud = query.value(QStringLiteral("KxDeletedInCloud")).toInt() != 0;
                row.cloudNote = KxTemplateCloudState::note(state);
                rows.push_back(std::move(row));
            }
        });
    if (!ran)
        return -1;
    for (const StoredRow& row : rows) {
        // The template is filled completely before the store gets it, so the store never receives
        // a half-loaded one.
        std::unique_ptr<KxIndicatorGeneralAttribute> item = makeTemplate(type);
        item->setId(QUuid::fromString(row.id));
        item->setName(row.name);
        item->setCreatorName(row.creatorName);
        item->setIsDefault(row.isDefault);
        item->setCreateDateTime(row.createTime);
        item->setUpdateDateTime(row.updateTime);
        if (row.level.isValid())
            item->setLevel(row.level.toInt());
        item->FromJson(QJsonDocument::fromJson(row.content));
        item->setCloudNote(row.cloudNote);
        // After release this method no longer frees the template; the pointer is the store's to
        // manage.
        store->AddStoreItem(item.release());
    }
    return 1;
}

QJsonDocument KxIndicatorDBHelper::GetContentDocument(int type, const QUuid& id)
{
    // The segment table holds one set at most: its row is read whatever the id.
    return documentOf(readContent(m_accountId, type, id, type == 4));
}

// Leaves out untouched when there is no row, so a caller can preset a fallback. A row whose
// content does not parse does overwrite it, with a null document.
void KxIndicatorDBHelper::GetContent(int type, const QUuid& id, QJsonDocument& out)
{
    if (const std::optional<QByteArray> content = readContent(m_accountId, type, id, false))
        out = QJsonDocument::fromJson(*content);
}

QJsonDocument KxIndicatorDBHelper::GetEvaluationIndicatorContent(const QUuid& id)
{
    return documentOf(readContent(m_accountId, 1, id, false));
}

QJsonDocument KxIndicatorDBHelper::GetSeatsTableContent(const QUuid& id)
{
    return documentOf(readContent(m_accountId, 2, id, false));
}

QJsonDocument KxIndicatorDBHelper::GetActivityIndicatorContent(const QUuid& id)
{
    return documentOf(readContent(m_accountId, 3, id, false));
}

// Matches the id, unlike GetContentDocument for type 4: an id other than the stored one gives an
// empty document here.
QJsonDocument KxIndicatorDBHelper::GetSegmentIndicatorContent(const QUuid& id)
{
    return documentOf(readContent(m_accountId, 4, id, false));
}

// Success is 0 here, not the 1 that GetAll and the merges return. Only the row is written, without
// an unsent mark; SaveUnsent is the one that records work still to be sent. A null id is refused,
// since all such templates would share one row.
int KxIndicatorDBHelper::Save(int type, KxIndicatorGeneralAttribute* indicator, const QJsonDocument& content)
{
    const QString table = TableName(type);
    if (m_accountId < 0 || table.isEmpty() || !indicator || indicator->id().isNull())
        return -1;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return -1;
    // Held across both the lookup and the write in writeRow, so no other user of this connection
    // can add the same id between them.
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    return writeRow(query, table, indicator, content.toJson(QJsonDocument::Compact)) ? 0 : -1;
}

// Writes the row and its unsent mark together, so neither can be stored without the other. The
// table name is not tested here because inTransaction refuses an unknown type before the steps
// run. With a null template or id, error is left as it was.
bool KxIndicatorDBHelper::SaveUnsent(
    int type, KxIndicatorGeneralAttribute* indicator, const QJsonDocument& content, QString* error)
{
    const QString table = TableName(type);
    if (!indicator || indicator->id().isNull())
        return false;
    return inTransaction(
        type,
        [&](QSqlQuery& query, KxTemplateCloudState& state) {
            // A template without a row here was never taken from the cloud: it may be only here.
            bool inserted = false;
            return writeRow(query, table, indicator, content.toJson(QJsonDocument::Compact), &inserted)
                && state.markUnsent(indicator->id(), inserted);
        },
        error);
}

// Runs the steps with the mutex held, so they must work through the query and state they are given
// and not call methods that lock the connection again. The steps return false to give up, even
// where no SQL failed. Without an account, database or table the result is false and error stays
// unset.
bool KxIndicatorDBHelper::inTransaction(
    int type, const std::function<bool(QSqlQuery&, KxTemplateCloudState&)>& steps, QString* error)
{
    KxSQLLiteDBOperater* db
        = m_accountId < 0 ? nullptr : KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db || TableName(type).isEmpty())
        return false;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    // Declared after the lock and therefore destroyed before it: the transaction ends while the
    // mutex is still held.
    KxSqlTransaction transaction(query);
    KxTemplateCloudState state(query, type);
    // Left to right: no step runs unless the transaction opened, and nothing is committed unless
    // the steps agreed.
    if (transaction.isOpen() && steps(query, state) && transaction.commit())
        return true;
    // The message comes from the query the steps shared, so it must be read before that query is
    // used again.
    if (error)
        *error = writeFailure(query.lastError());
    return false;
}

// A failed read and an unknown id both return a default entry with found set to false; found alone
// tells a real entry with no flags from these.
KxTemplateCloudState::Entry KxIndicatorDBHelper::CloudState(int type, const QUuid& id, bool* found)
{
    QHash<QUuid, KxTemplateCloudState::Entry> entries;
    const bool read = inTransaction(
        type, [&](QSqlQuery&, KxTemplateCloudState& state) { return state.read({ id }, &entries); });
    if (found)
        *found = read && entries.contains(id);
    return entries.value(id);
}

// Like RecordSending and MarkDeletedInCloud, one state change in a transaction of its own. They
// pass no error pointer, so the caller learns of a failure only from the result.
bool KxIndicatorDBHelper::MarkSent(int type, const QUuid& id, const QDateTime& base, const QByteArray& sent)
{
    return inTransaction(
        type, [&](QSqlQuery&, KxTemplateCloudState& state) { return state.markSent(id, base, sent); });
}

bool KxIndicatorDBHelper::RecordSending(int type, const QUuid& id, const QByteArray& sent)
{
    return inTransaction(
        type, [&](QSqlQuery&, KxTemplateCloudState& state) { return state.recordSending(id, sent); });
}

bool KxIndicatorDBHelper::MarkDeletedInCloud(int type, const QUuid& id)
{
    return inTransaction(
        type, [&](QSqlQuery&, KxTemplateCloudState& state) { return state.markDeletedInCloud({ id }); });
}

// Moves the unsent work to a new id and, when a cloud version is given, puts that under the old id
// with its update time as the base. All of it happens or none. Returns the new id, or a null one
// on failure.
QUuid KxIndicatorDBHelper::KeepApart(int type, const QUuid& id, const QString& name,
    const velmora::SharedPointer<velmora::SyncTemplateInfo>& cloud, QString* error)
{
    const QString table = TableName(type);
    QUuid moved;
    bool nothingUnsent = false;
    const bool kept = inTransaction(
        type,
        [&](QSqlQuery& query, KxTemplateCloudState& state) {
            moved = state.moveToNewId(id, name);
            // A null id has two causes, and the query's last error separates them: with no SQL
            // error, there was no unsent work to move.
            if (moved.isNull()) {
                nothingUnsent = query.lastError().type() == QSqlError::NoError;
                return false;
            }
            // The insert must follow the move, which frees the old id; before it, the table's key
            // would refuse the row. Without a cloud version the move is all, as in mergeRows,
            // whose own insert step fills the id later.
            return !cloud
                || (insertCloudRows(
                        query, table, QVector<velmora::SharedPointer<velmora::SyncTemplateInfo>> { cloud })
                    && state.setBases({ { id, cloud->getUpdateTime() } }));
        },
        error);
    // Comes after inTransaction on purpose: it replaces the write-error text set there, which
    // would be wrong when no write failed.
    if (nothingUnsent && error)
        *error = QStringLiteral("本机的这份修改已在同步时另存为副本, 见模板列表");
    // The move may have produced an id before a later step failed and undid it, so moved counts
    // only when the transaction was kept.
    return kept ? moved : QUuid();
}

// Deletes the row and forgets its cloud state in one transaction, so no mark outlives its
// template. An id without a row is no SQL error: the delete simply touches nothing.
bool KxIndicatorDBHelper::Remove(int type, const QUuid& id)
{
    const QString table = TableName(type);
    if (m_accountId < 0 || table.isEmpty())
        return false;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return false;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    KxSqlTransaction transaction(query);
    query.prepare(QStringLiteral("delete from %1 where Id = :id").arg(table));
    query.bindValue(QStringLiteral(":id"), id.toString());
    if (!transaction.isOpen() || !query.exec())
        return false;
    query.finish();
    return KxTemplateCloudState(query, type).forget({ id }) && transaction.commit();
}

// Changes this one row only. A default set earlier on another template stays set until a call
// clears it.
bool KxIndicatorDBHelper::SetDefault(int type, const QUuid& id, bool isDefault)
{
    const QString table = TableName(type);
    // The segment table has no default column.
    if (m_accountId < 0 || table.isEmpty() || type == 4)
        return false;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return false;
    return db->Run(QStringLiteral("update %1 set IsDefault = :isDefault where Id = :id").arg(table),
        { { QStringLiteral(":isDefault"), isDefault ? 1 : 0 }, { QStringLiteral(":id"), id.toString() } });
}

// Merges one page of the cloud into the table and returns 1, or -1 when the page should be merged
// again. Both callers pass only types 1, 2 or 3, which is why the table name is not checked here.
// The whole is not one transaction: copies made by KeepApart and finished batches remain when a
// later stage fails.
template <class Row>
int KxIndicatorDBHelper::mergeRows(int type, const QVector<velmora::SharedPointer<Row>>& page)
{
    const QString table = TableName(type);
    if (m_accountId < 0)
        return -1;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return -1;
    // An empty page counts as merged, but only once the account's database was found.
    if (page.isEmpty())
        return 1;
    // A template named twice in the page is merged once, as its later row says: two rows of one
    // id in the insert batch would break the table's key and refuse the whole page, for good.
    using Rows = QVector<velmora::SharedPointer<Row>>;
    KxSyncMerge<Rows> merge(page);
    QHash<QUuid, KxTemplateCloudState::Entry> stored;
    {
        // The lock covers this read alone, because KeepApart and the batches below lock the same
        // mutex themselves.
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        if (!KxTemplateCloudState(query, type).read(merge.available() + merge.withdrawn(), &stored))
            return -1;
    }
    QHash<QUuid, velmora::SharedPointer<Row>> cloudOf;
    for (const auto& row : merge.rows())
        cloudOf.insert(row->getGuid(), row);

    // Work saved here and not sent meets the cloud's version: KxCloudBase decides what stays.
    QSet<QUuid> existing, held, released, keptWithdrawn, dropped;
    // Only ids with a stored entry are judged. A template new to this database is in none of the
    // sets, which leaves it to be inserted.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QUuid id = it.key();
        const KxTemplateCloudState::Entry& entry = it.value();
        // Null for a withdrawn id that has no row in the page, hence the tests of cloud before its
        // use.
        const auto& cloud = cloudOf.value(id);
        const bool available = merge.available().contains(id);
        if (available)
            existing.insert(id);
        // Unsent work that the cloud's version holds already (a save whose answer was lost) is sent.
        const bool changedHere = entry.changedHere() && !(available && cloud && entry.holds(*cloud));
        switch (KxCloudBase::judge(changedHere, entry.baseFor(cloud.get()), available,
            cloud ? cloud->getUpdateTime() : QDateTime())) {
        // Needs no further set: an available id is already in existing and is updated from the
        // page.
        case KxCloudBase::Verdict::TakeCloud:
            break;
        case KxCloudBase::Verdict::KeepLocal:
            held.insert(id);
            break;
        case KxCloudBase::Verdict::KeepBoth: {
            // The work moves to a copy of its own (one transaction); the cloud's version then
            // takes the id. A failed move leaves the work where it was and the page unmerged.
            if (KeepApart(type, id, KxCloudBase::keptCopyName(entry.name), {}).isNull())
                return -1;
            held.insert(id);
            released.insert(id);
            break;
        }
        case KxCloudBase::Verdict::DeletedInCloud:
            keptWithdrawn.insert(id);
            break;
        case KxCloudBase::Verdict::Drop:
            dropped.insert(id);
            break;
        }
    }
    // The order matters. A KeepBoth id is in held and in released: sort first sets it aside with
    // the other held ids, then release gives the id back to the cloud's version, now that the
    // local work has moved away.
    merge.sort(existing, held);
    merge.release(released);
    merge.keepWithdrawn(keptWithdrawn);

    // Each batch is one transaction (one write to disk for the page, not one per row); a failed batch
    // leaves nothing of itself behind, the steps before it stay applied.
    const auto batch = [db](const QString& statement, const KxSqlBatch::Columns& columns) {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        return KxSqlBatch::run(query, statement, columns, KxSqlBatch::OnFailure::DiscardBatch);
    };
    // A list cannot be bound to one parameter, so the ids are written into the text. A single
    // statement is atomic in SQLite and needs no transaction of its own.
    const auto remove = [db, &table](const QSet<QUuid>& ids) {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        return query.exec(QStringLiteral("delete from %1 where Id in (%2)").arg(table, uuidsToSqlList(ids)));
    };
    // Sets name, content and update time only; creator, creation time, level and the local default
    // flag survive the merge.
    const auto update = [&batch, &table](const Rows& rows) {
        QVariantList name, content, time, id;
        for (const auto& row : rows) {
            name << row->getName();
            content << row->getContents();
            time << row->getUpdateTime();
            id << row->getGuid().toString();
        }
        return batch(
            QStringLiteral("update %1 set Name = :name, Content = :content, UpdateDateTime = :updatetime "
                           "where Id = :guid")
                .arg(table),
            { { QStringLiteral(":name"), name }, { QStringLiteral(":content"), content },
                { QStringLiteral(":updatetime"), time }, { QStringLiteral(":guid"), id } });
    };
    // Locks for itself because insertCloudRows expects the mutex to be held, while batch takes it
    // on its own.
    const auto insert = [db, &table](const Rows& rows) {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        return insertCloudRows(query, table, rows);
    };
    if (merge.run({ remove, update, insert }) != KxSyncMerge<Rows>::Step::None)
        return -1;

    // What each row is now in step with. A failure here leaves the page to be merged again.
    QHash<QUuid, QDateTime> bases;
    // Rows written from the cloud get its update time as their new base; this is the time later
    // merges judge them against.
    for (const auto& row : merge.updates() + merge.inserts())
        bases.insert(row->getGuid(), row->getUpdateTime());
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    KxTemplateCloudState state(query, type);
    QSet<QUuid> taken;
    // Updated rows only: they existed before and may carry an unsent mark for work the cloud
    // turned out to hold already.
    for (const auto& row : merge.updates())
        taken.insert(row->getGuid());
    if (!state.setBases(bases) || !state.markInStep(taken) || !state.markDeletedInCloud(merge.keptWithdrawn())
        || !state.forget(dropped))
        return -1;
    return 1;
}

// Takes types 1 and 3, which share this page type; seat tables arrive in a page type of their own
// through MergeSyncedSeatTables.
int KxIndicatorDBHelper::MergeSyncedIndicators(
    int type, const velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo>& page)
{
    if (!page || (type != 1 && type != 3))
        return -1;
    return mergeRows(type, page->getItems());
}

int KxIndicatorDBHelper::MergeSyncedSeatTables(
    const velmora::SharedPointer<velmora::SyncPagedListOfSyncSeatTableInfo>& page)
{
    if (!page)
        return -1;
    return mergeRows(2, page->getItems());
}

// Replaces the whole table with the one set given, which keeps it at one row at most. Delete and
// insert share a transaction, so a failed insert brings the old set back.
int KxIndicatorDBHelper::SaveSegmentIndicator(
    const velmora::SharedPointer<velmora::ClientSegmentIndicatorInfo>& info)
{
    if (!info || m_accountId < 0)
        return -1;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    // An immediate transaction asks for the write lock now, so a busy database fails here, before
    // anything is deleted.
    if (!query.exec(QStringLiteral("begin immediate")))
        return -1;
    // Returns -1 so that each failure can leave in one statement. Without it the connection would
    // stay inside the open transaction and the next begin would fail.
    auto rollback = [&query]() {
        query.exec(QStringLiteral("rollback"));
        return -1;
    };
    if (!query.exec(QStringLiteral("delete from KxSegmentIndicator")))
        return rollback();
    query.prepare(
        QStringLiteral("insert into KxSegmentIndicator (Id, Name, CreatorName, Content, CreateDateTime, "
                       "UpdateDateTime) values (:guid, :name, :creatorname, :content, :createdatetime, "
                       ":updatedatetime)"));
    query.bindValue(QStringLiteral(":guid"), info->getGuid().toString());
    query.bindValue(QStringLiteral(":name"), info->getName());
    query.bindValue(QStringLiteral(":creatorname"), info->getCreateAccountName());
    query.bindValue(QStringLiteral(":content"), info->getContents());
    query.bindValue(QStringLiteral(":createdatetime"), info->getCreateTime());
    query.bindValue(QStringLiteral(":updatedatetime"), info->getUpdateTime());
    if (!query.exec())
        return rollback();
    // A commit can fail and leave the transaction open, so this too needs the rollback.
    if (!query.exec(QStringLiteral("commit")))
        return rollback();
    return 1;
}
