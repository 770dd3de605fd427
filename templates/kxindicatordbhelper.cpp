#include "templates/kxindicatordbhelper.h"

#include "storage/kxsqlbatch.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsyncmerge.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxevaluationindicator.h"
#include "templates/kxseatstable.h"
#include "templates/kxstoregeneralviewmodel.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace {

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
    QVariant level;
    QByteArray content;
};

QDateTime readTime(const QVariant& value)
{
    const QString text = value.toString();
    QDateTime time = QDateTime::fromString(text, kTimeFormat);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = value.toDateTime();
    return time;
}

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
    return content ? QJsonDocument::fromJson(*content) : QJsonDocument();
}

} // namespace

KxIndicatorDBHelper::KxIndicatorDBHelper(QObject* parent)
    : QObject(parent)
{
}

QString KxIndicatorDBHelper::TableName(int type)
{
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
    const bool ran = db->Run(QStringLiteral("select * from %1").arg(table), {}, [&rows](QSqlQuery& query) {
        const QSqlRecord record = query.record();
        const bool hasDefault = record.indexOf(QStringLiteral("IsDefault")) >= 0;
        const bool hasLevel = record.indexOf(QStringLiteral("Level")) >= 0;
        while (query.next()) {
            StoredRow row;
            row.id = query.value(QStringLiteral("Id")).toString();
            row.name = query.value(QStringLiteral("Name")).toString();
            row.creatorName = query.value(QStringLiteral("CreatorName")).toString();
            row.isDefault = hasDefault && query.value(QStringLiteral("IsDefault")).toInt() != 0;
            row.createTime = readTime(query.value(QStringLiteral("CreateDateTime")));
            row.updateTime = readTime(query.value(QStringLiteral("UpdateDateTime")));
            if (hasLevel)
                row.level = query.value(QStringLiteral("Level"));
            row.content = query.value(QStringLiteral("Content")).toByteArray();
            rows.push_back(std::move(row));
        }
    });
    if (!ran)
        return -1;
    for (const StoredRow& row : rows) {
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
        store->AddStoreItem(item.release());
    }
    return 1;
}

QJsonDocument KxIndicatorDBHelper::GetContentDocument(int type, const QUuid& id)
{
    // The segment table holds one set at most: its row is read whatever the id.
    return documentOf(readContent(m_accountId, type, id, type == 4));
}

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

QJsonDocument KxIndicatorDBHelper::GetSegmentIndicatorContent(const QUuid& id)
{
    return documentOf(readContent(m_accountId, 4, id, false));
}

int KxIndicatorDBHelper::Save(int type, KxIndicatorGeneralAttribute* indicator, const QJsonDocument& content)
{
    const QString table = TableName(type);
    if (m_accountId < 0 || table.isEmpty() || !indicator || indicator->id().isNull())
        return -1;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return -1;
    const QString id = indicator->id().toString();
    const QByteArray bytes = content.toJson(QJsonDocument::Compact);
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    query.prepare(QStringLiteral("select * from %1 where Id = :id").arg(table));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec())
        return -1;
    const bool exists = query.next();
    query.finish();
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
    return query.exec() ? 0 : -1;
}

bool KxIndicatorDBHelper::Remove(int type, const QUuid& id)
{
    const QString table = TableName(type);
    if (m_accountId < 0 || table.isEmpty())
        return false;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return false;
    return db->Run(QStringLiteral("delete from %1 where Id = :id").arg(table),
        { { QStringLiteral(":id"), id.toString() } });
}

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

template <class Row>
int KxIndicatorDBHelper::mergeRows(const QString& table, const QVector<velmora::SharedPointer<Row>>& page)
{
    if (m_accountId < 0)
        return -1;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
    if (!db)
        return -1;
    if (page.isEmpty())
        return 1;
    // A template named twice in the page is merged once, as its later row says: two rows of one
    // id in the insert batch would break the table's key and refuse the whole page, for good.
    using Rows = QVector<velmora::SharedPointer<Row>>;
    KxSyncMerge<Rows> merge(page);
    QSet<QUuid> existing;
    {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        // The id lists are formatted from QUuid values, never from outside text.
        if (!query.exec(QStringLiteral("select Id from %1 where Id in (%2)")
                            .arg(table, uuidsToSqlList(merge.available()))))
            return -1;
        while (query.next())
            existing.insert(QUuid::fromString(query.value(0).toString()));
    }
    // A template's changes go to the cloud before its row is written: nothing is held.
    merge.sort(existing);

    // Each batch is one transaction (one write to disk for the page, not one per row); a failed batch
    // leaves nothing of itself behind, the steps before it stay applied.
    const auto batch = [db](const QString& statement, const KxSqlBatch::Columns& columns) {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        return KxSqlBatch::run(query, statement, columns, KxSqlBatch::OnFailure::DiscardBatch);
    };
    const auto remove = [db, &table](const QSet<QUuid>& ids) {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        return query.exec(QStringLiteral("delete from %1 where Id in (%2)").arg(table, uuidsToSqlList(ids)));
    };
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
    const auto insert = [&batch, &table](const Rows& rows) {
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
        return batch(QStringLiteral("insert into %1 (Id, Name, CreatorName, Content, CreateDateTime, "
                                    "UpdateDateTime, Level) values (:guid, :name, :creatorname, :content, "
                                    ":createdatetime, :updatedatetime, :level)")
                         .arg(table),
            { { QStringLiteral(":guid"), id }, { QStringLiteral(":name"), name },
                { QStringLiteral(":creatorname"), creator }, { QStringLiteral(":content"), content },
                { QStringLiteral(":createdatetime"), created },
                { QStringLiteral(":updatedatetime"), updated }, { QStringLiteral(":level"), level } });
    };
    if (merge.run({ remove, update, insert }) != KxSyncMerge<Rows>::Step::None)
        return -1;
    return 1;
}

int KxIndicatorDBHelper::MergeSyncedIndicators(
    int type, const velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo>& page)
{
    if (!page || (type != 1 && type != 3))
        return -1;
    return mergeRows(TableName(type), page->getItems());
}

int KxIndicatorDBHelper::MergeSyncedSeatTables(
    const velmora::SharedPointer<velmora::SyncPagedListOfSyncSeatTableInfo>& page)
{
    if (!page)
        return -1;
    return mergeRows(TableName(2), page->getItems());
}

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
    if (!query.exec(QStringLiteral("begin immediate")))
        return -1;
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
    if (!query.exec(QStringLiteral("commit")))
        return rollback();
    return 1;
}
