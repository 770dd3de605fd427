/*
 * Reads and writes rows keyed by kind and id, all through the one query the caller lends. The
 * writes that set values are upserts naming just the columns they change, so base time, deleted
 * mark and sent value can be set at different times without wiping one another, except that a new
 * base clears the mark. Writes over a set of ids go as parallel column lists through KxSqlBatch,
 * while the select and setSent run on the query directly.
 */
#include "storage/kxcloudbaserows.h"

#include "storage/kxsqlbatch.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

// These values are stored in the Kind column: after a change, rows written under the old text
// would no longer be found.
const QString KxCloudBaseRows::kCourse = QStringLiteral("course");
const QString KxCloudBaseRows::kRecord = QStringLiteral("record");
const QString KxCloudBaseRows::kMaterial = QStringLiteral("material");
const QString KxCloudBaseRows::kRecordSending = QStringLiteral("recordSending");

// The query is kept by reference and must outlive this object.
KxCloudBaseRows::KxCloudBaseRows(QSqlQuery& query, const QString& kind)
    : m_query(query)
    , m_kind(kind)
{
}

bool KxCloudBaseRows::read(const QSet<QUuid>& ids, QHash<QUuid, Entry>* entries)
{
    if (ids.isEmpty())
        return true;
    QStringList list;
    // The ids stand in the statement itself because their number varies; QUuid's text holds no
    // quote that could end the literal.
    for (const QUuid& id : ids)
        list.append(QLatin1Char('\'') + id.toString() + QLatin1Char('\''));
    m_query.setForwardOnly(true);
    m_query.prepare(
        QStringLiteral("SELECT Id, BaseTime, DeletedInCloud, Sent FROM KxCloudBase WHERE Kind = :Kind "
                       "AND Id IN (%1)")
            .arg(list.join(QLatin1Char(','))));
    m_query.bindValue(QStringLiteral(":Kind"), m_kind);
    if (!m_query.exec())
        return false;
    while (m_query.next()) {
        Entry entry;
        // A NULL time leaves base invalid, that is unknown; converted as a number it would become
        // 0, a valid date in 1970.
        if (!m_query.value(1).isNull())
            entry.base = QDateTime::fromMSecsSinceEpoch(m_query.value(1).toLongLong());
        entry.deletedInCloud = m_query.value(2).toInt() != 0;
        entry.sent = m_query.value(3).toByteArray();
        entries->insert(QUuid::fromString(m_query.value(0).toString()), entry);
    }
    // Ends the select so that the shared query is free for its next statement.
    m_query.finish();
    return true;
}

bool KxCloudBaseRows::setBase(const QHash<QUuid, QDateTime>& bases)
{
    if (bases.isEmpty())
        return true;
    QVariantList kinds, ids, times;
    for (auto it = bases.cbegin(); it != bases.cend(); ++it) {
        kinds.append(m_kind);
        ids.append(it.key().toString());
        // An unknown time is stored as NULL, which read() turns back into an invalid base.
        times.append(it.value().isValid() ? QVariant(it.value().toMSecsSinceEpoch()) : QVariant());
    }
    return KxSqlBatch::run(m_query,
        QStringLiteral("INSERT INTO KxCloudBase (Kind, Id, BaseTime, DeletedInCloud) VALUES (:Kind, :Id, "
                       ":BaseTime, 0) ON CONFLICT (Kind, Id) DO UPDATE SET BaseTime = excluded.BaseTime, "
                       "DeletedInCloud = 0"),
        { { QStringLiteral(":Kind"), kinds }, { QStringLiteral(":Id"), ids },
            { QStringLiteral(":BaseTime"), times } },
        KxSqlBatch::OnFailure::DiscardBatch);
}

bool KxCloudBaseRows::markDeletedInCloud(const QSet<QUuid>& ids)
{
    return runPerId(
        QStringLiteral("INSERT INTO KxCloudBase (Kind, Id, DeletedInCloud) VALUES (:Kind, :Id, 1) "
                       "ON CONFLICT (Kind, Id) DO UPDATE SET DeletedInCloud = 1"),
        ids);
}

bool KxCloudBaseRows::setSent(const QUuid& id, const QByteArray& sent)
{
    m_query.prepare(QStringLiteral("INSERT INTO KxCloudBase (Kind, Id, Sent) VALUES (:Kind, :Id, :Sent) "
                                   "ON CONFLICT (Kind, Id) DO UPDATE SET Sent = excluded.Sent"));
    m_query.bindValue(QStringLiteral(":Kind"), m_kind);
    m_query.bindValue(QStringLiteral(":Id"), id.toString());
    m_query.bindValue(QStringLiteral(":Sent"), sent);
    const bool ran = m_query.exec();
    // The outcome is taken before finish(), which only releases the statement.
    m_query.finish();
    return ran;
}

bool KxCloudBaseRows::remove(const QSet<QUuid>& ids)
{
    return runPerId(QStringLiteral("DELETE FROM KxCloudBase WHERE Kind = :Kind AND Id = :Id"), ids);
}

bool KxCloudBaseRows::runPerId(const QString& statement, const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return true;
    // Both lists grow together: index n of each belongs to the same execution.
    QVariantList kinds, list;
    for (const QUuid& id : ids) {
        kinds.append(m_kind);
        list.append(id.toString());
    }
    return KxSqlBatch::run(m_query, statement,
        { { QStringLiteral(":Kind"), kinds }, { QStringLiteral(":Id"), list } },
        KxSqlBatch::OnFailure::DiscardBatch);
}
