#include "account/kxmessagedbhelper.h"

#include "storage/kxsqlbatch.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsyncmerge.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariantList>

namespace {

// The values of a batch of messages, one list per placeholder, one position per message.
struct MessageColumns {
    QVariantList id, title, type, content, appendGuid, time, appendId, category, flag;

    void append(const velmora::SyncMessageInfo& message)
    {
        id << message.getGuid().toString();
        title << message.getTitle();
        type << message.getType();
        content << message.getContents();
        appendGuid << message.getResourseGuid().toString();
        time << message.getUpdateTime();
        appendId << message.getCreateAccountId();
        category << message.getCategory();
        flag << message.getIsFlag();
    }
    // The update and the insert name the resource's placeholder differently.
    KxSqlBatch::Columns bound(const QString& appendGuidName) const
    {
        return { { QStringLiteral(":id"), id }, { QStringLiteral(":title"), title },
            { QStringLiteral(":type"), type }, { QStringLiteral(":content"), content },
            { appendGuidName, appendGuid }, { QStringLiteral(":datetime"), time },
            { QStringLiteral(":appendid"), appendId }, { QStringLiteral(":category"), category },
            { QStringLiteral(":flag"), flag } };
    }
};

} // namespace

KxMessageDBHelper::KxMessageDBHelper(QObject* parent)
    : QObject(parent)
{
}

KxSQLLiteDBOperater* KxMessageDBHelper::database() const
{
    if (m_accountId < 0)
        return nullptr;
    return KxSQLLiteDBManager::instance()->GetUserDB(m_accountId);
}

int KxMessageDBHelper::MergeSyncedMessages(
    const velmora::SharedPointer<velmora::SyncPagedListOfSyncMessageInfo>& page)
{
    if (!page)
        return -1;
    const auto messages = page->getItems();
    if (messages.isEmpty())
        return 1;
    KxSQLLiteDBOperater* db = database();
    if (!db)
        return -1;

    // A page may name one message twice; its later row is the message's state, so each id is
    // merged once. Two rows of one id in a batch would break the table's key and stall the run.
    KxSyncMerge<QVector<velmora::SharedPointer<velmora::SyncMessageInfo>>> merge(messages);
    // The id lists are formatted from QUuid values, never from outside text.
    QSet<QUuid> existing;
    if (!db->Run(QStringLiteral("select Id from KxMessage where Id in (%1)")
                     .arg(uuidsToSqlList(merge.available())),
            {}, [&existing](QSqlQuery& query) {
                while (query.next())
                    existing.insert(QUuid::fromString(query.value(0).toString()));
            }))
        return -1;
    // A message's only local change, its flag, goes to the cloud at once: nothing is held.
    merge.sort(existing);

    // Each batch is one transaction (one write to disk for the page, not one per row); a failed batch
    // leaves nothing of itself behind, the steps before it stay applied.
    using Rows = QVector<velmora::SharedPointer<velmora::SyncMessageInfo>>;
    const auto runBatch = [db](const QString& statement, const Rows& rows, const QString& appendGuidName) {
        MessageColumns columns;
        for (const auto& message : rows)
            columns.append(*message);
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        return KxSqlBatch::run(
            query, statement, columns.bound(appendGuidName), KxSqlBatch::OnFailure::DiscardBatch);
    };
    const auto failed = merge.run(
        { [db](const QSet<QUuid>& withdrawn) {
             return db->Run(
                 QStringLiteral("delete from KxMessage where Id in (%1)").arg(uuidsToSqlList(withdrawn)));
         },
            [&runBatch](const Rows& rows) {
                return runBatch(
                    QStringLiteral("update KxMessage set Title = :title, Type = :type, Content = :content, "
                                   "AppendGuid = :apendguid, AppendId = :appendid, UpdateTime = :datetime, "
                                   "ResourceCategory = :category, IsFlag = :flag where Id = :id"),
                    rows, QStringLiteral(":apendguid"));
            },
            [&runBatch](const Rows& rows) {
                return runBatch(
                    QStringLiteral(
                        "insert into KxMessage "
                        "(Id,Title,Type,Content,AppendGuid,UpdateTime,AppendId,ResourceCategory,IsFlag) "
                        "values(:id,:title,:type,:content,:appendguid,:datetime,:appendid,:category,:flag)"),
                    rows, QStringLiteral(":appendguid"));
            } });
    if (failed != decltype(merge)::Step::None)
        return -1;
    return 1;
}

int KxMessageDBHelper::GetAll(QList<KxMessageItem>& messages)
{
    KxSQLLiteDBOperater* db = database();
    if (!db)
        return -1;
    QList<KxMessageItem> read;
    const bool ran
        = db->Run(QStringLiteral("select Id,Title,Content,Type,AppendGuid,AppendId,ResourceCategory,"
                                 "IsFlag,UpdateTime from KxMessage order by UpdateTime desc"),
            {}, [&read](QSqlQuery& query) {
                while (query.next()) {
                    KxMessageItem item;
                    item.guid = QUuid::fromString(query.value(0).toString());
                    item.title = query.value(1).toString();
                    item.content = query.value(2).toString();
                    item.type = query.value(3).toInt();
                    item.appendGuid = QUuid::fromString(query.value(4).toString());
                    item.appendId = query.value(5).toInt();
                    item.category = QString::number(query.value(6).toInt());
                    item.isFlag = query.value(7).toBool();
                    item.updateTime = query.value(8).toDateTime();
                    read.append(item);
                }
            });
    if (!ran)
        return -1;
    messages.append(read);
    return 1;
}

int KxMessageDBHelper::Remove(const QUuid& id)
{
    KxSQLLiteDBOperater* db = database();
    if (!db)
        return -1;
    return db->Run(QStringLiteral("delete from KxMessage where Id = :id"),
               { { QStringLiteral(":id"), id.toString() } })
        ? 1
        : -1;
}

int KxMessageDBHelper::SetFlag(const QUuid& id, bool flag)
{
    KxSQLLiteDBOperater* db = database();
    if (!db)
        return -1;
    return db->Run(QStringLiteral("update KxMessage set IsFlag = :flag where Id = :id"),
               { { QStringLiteral(":flag"), flag }, { QStringLiteral(":id"), id.toString() } })
        ? 1
        : -1;
}
