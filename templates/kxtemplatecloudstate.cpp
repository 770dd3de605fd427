/*
 * Keeps the bookkeeping that lets a save or a synchronisation tell this device's work from the
 * cloud's. The unsent marks live in KxTemplateUnsent, the base, the last sent fields and the
 * withdrawn flag in the rows of KxCloudBaseRows, and read joins both to the template rows. For a
 * save, markUnsent and recordSending belong before the request and markSent after the cloud took
 * it. Methods with several statements stop at the first failure and undo nothing, so they rely on
 * the caller's transaction.
 */
#include "templates/kxtemplatecloudstate.h"

#include "storage/kxcloudbase.h"
#include "storage/kxcloudbaserows.h"
#include "storage/kxsqlitedboperater.h"
#include "templates/kxindicatordbhelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

QDateTime KxTemplateCloudState::Entry::baseFor(const velmora::SyncTemplateInfo* cloud) const
{
    // Example: the base is 10:00, a save was sent and its answer lost, and the cloud now shows
    // 10:05 with the same name and contents. The result is 10:05, so the version does not pass for
    // someone else's change. With other contents it stays 10:00.
    if (cloud && !sent.isEmpty() && sent == sentOf(cloud->getName(), cloud->getContents()))
        return cloud->getUpdateTime();
    return base.isValid() ? base : rowTime;
}

bool KxTemplateCloudState::Entry::holds(const velmora::SyncTemplateInfo& cloud) const
{
    // Parsed documents are compared, so key order and spacing in the content make no difference;
    // the name must match exactly.
    return name == cloud.getName()
        && QJsonDocument::fromJson(content) == QJsonDocument::fromJson(cloud.getContents().toUtf8());
}

KxTemplateCloudState::KxTemplateCloudState(QSqlQuery& query, int type)
    : m_query(query)
    , m_type(type)
    , m_table(KxIndicatorDBHelper::TableName(type))
{
}

QString KxTemplateCloudState::kind(int type)
{
    return KxIndicatorDBHelper::TableName(type);
}

QString KxTemplateCloudState::note(const Entry& entry)
{
    // The withdrawal is tested first because a template can be withdrawn and unsent at once.
    if (entry.deletedInCloud)
        return KxCloudBase::templateDeletedInCloudNote();
    if (entry.unsent && entry.onlyInHere)
        return QStringLiteral("只在本机 (另存的副本或新模板), 尚未上传到云端; 再按一次保存即上传");
    if (entry.unsent)
        return QStringLiteral("本机的修改尚未上传到云端; 再按一次保存即上传");
    return QString();
}

QByteArray KxTemplateCloudState::sentOf(const QString& name, const QString& contents)
{
    // QJsonObject keeps its keys sorted, so equal fields give equal bytes, which the comparison in
    // baseFor needs. The contents go in as a string, not parsed, so a difference in spacing alone
    // counts as a difference.
    QJsonObject fields;
    fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("contents"), contents);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

bool KxTemplateCloudState::read(const QSet<QUuid>& ids, QHash<QUuid, Entry>* entries)
{
    if (ids.isEmpty())
        return true;
    if (m_table.isEmpty())
        return false;
    m_query.setForwardOnly(true);
    // The table name comes from the fixed list of KxIndicatorDBHelper, the ids are formatted by
    // uuidsToSqlList: neither is outside text.
    if (!m_query.exec(QStringLiteral(
            "SELECT t.Id, t.UpdateDateTime, u.Id IS NOT NULL, u.OnlyInHere, t.Name, t.Content FROM %1 t "
            "LEFT JOIN KxTemplateUnsent u ON u.Id = t.Id WHERE t.Id IN (%2)")
                          .arg(m_table, uuidsToSqlList(ids))))
        return false;
    while (m_query.next()) {
        Entry entry;
        entry.rowTime = KxIndicatorDBHelper::ReadTime(m_query.value(1));
        entry.unsent = m_query.value(2).toInt() != 0;
        // A template without an unsent row has NULL here, which toInt reads as 0.
        entry.onlyInHere = m_query.value(3).toInt() != 0;
        entry.name = m_query.value(4).toString();
        entry.content = m_query.value(5).toByteArray();
        entries->insert(QUuid::fromString(m_query.value(0).toString()), entry);
    }
    // The values are copied out by now; KxCloudBaseRows runs its own statements on this same
    // query.
    m_query.finish();
    QHash<QUuid, KxCloudBaseRows::Entry> bases;
    // On this failure the entries are already filled, but without their bases, so a caller must
    // not use them after false.
    if (!KxCloudBaseRows(m_query, kind(m_type)).read(ids, &bases))
        return false;
    for (auto it = bases.cbegin(); it != bases.cend(); ++it) {
        const auto entry = entries->find(it.key());
        // A base row can outlast its template row; it must not create an entry.
        if (entry == entries->end())
            continue;
        entry->base = it->base;
        entry->deletedInCloud = it->deletedInCloud;
        entry->sent = it->sent;
    }
    return true;
}

bool KxTemplateCloudState::markUnsent(const QUuid& id, bool onlyInHere)
{
    // max makes the flag stick: a stored 1 marked again with 0 gives max(1, 0) = 1, and a stored 0
    // marked with 1 becomes 1. It goes away only with the row.
    m_query.prepare(
        QStringLiteral("INSERT INTO KxTemplateUnsent (Id, OnlyInHere) VALUES (:Id, :OnlyInHere) ON "
                       "CONFLICT (Id) DO UPDATE SET OnlyInHere = max(OnlyInHere, excluded.OnlyInHere)"));
    m_query.bindValue(QStringLiteral(":Id"), id.toString());
    m_query.bindValue(QStringLiteral(":OnlyInHere"), onlyInHere ? 1 : 0);
    const bool ran = m_query.exec();
    m_query.finish();
    return ran;
}

bool KxTemplateCloudState::recordSending(const QUuid& id, const QByteArray& sent)
{
    // The unsent mark is left alone, so a request that fails still leaves the work marked.
    return KxCloudBaseRows(m_query, kind(m_type)).setSent(id, sent);
}

bool KxTemplateCloudState::markInStep(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return true;
    // Ids without an unsent row do no harm: a delete that matches nothing still succeeds.
    const bool ran = m_query.exec(
        QStringLiteral("DELETE FROM KxTemplateUnsent WHERE Id IN (%1)").arg(uuidsToSqlList(ids)));
    m_query.finish();
    return ran;
}

bool KxTemplateCloudState::markSent(const QUuid& id, const QDateTime& base, const QByteArray& sent)
{
    KxCloudBaseRows rows(m_query, kind(m_type));
    // The base may be invalid: after an add the store does not know the cloud's time, and the
    // recorded fields let baseFor recognise that version instead.
    return markInStep({ id }) && rows.setBase({ { id, base } }) && rows.setSent(id, sent);
}

bool KxTemplateCloudState::setBases(const QHash<QUuid, QDateTime>& bases)
{
    return KxCloudBaseRows(m_query, kind(m_type)).setBase(bases);
}

bool KxTemplateCloudState::markDeletedInCloud(const QSet<QUuid>& ids)
{
    return KxCloudBaseRows(m_query, kind(m_type)).markDeletedInCloud(ids);
}

bool KxTemplateCloudState::forget(const QSet<QUuid>& ids)
{
    return markInStep(ids) && KxCloudBaseRows(m_query, kind(m_type)).remove(ids);
}

QUuid KxTemplateCloudState::moveToNewId(const QUuid& id, const QString& name)
{
    if (m_table.isEmpty())
        return QUuid();
    const QUuid moved = QUuid::createUuid();
    // The unsent condition sits in the update itself, so testing and moving are one step.
    m_query.prepare(QStringLiteral("UPDATE %1 SET Id = :New, Name = :Name, IsDefault = 0 WHERE Id = :Old AND "
                                   "Id IN (SELECT Id FROM KxTemplateUnsent)")
                        .arg(m_table));
    m_query.bindValue(QStringLiteral(":New"), moved.toString());
    m_query.bindValue(QStringLiteral(":Name"), name);
    m_query.bindValue(QStringLiteral(":Old"), id.toString());
    if (!m_query.exec() || m_query.numRowsAffected() != 1)
        return QUuid();
    m_query.finish();
    // This has to follow the update, whose condition reads the old id's unsent row.
    if (!forget({ id }))
        return QUuid();
    // The fresh id has no row to conflict with. OnlyInHere is 1 so that the next save sends it up
    // as a new template.
    m_query.prepare(QStringLiteral("INSERT INTO KxTemplateUnsent (Id, OnlyInHere) VALUES (:Id, 1)"));
    m_query.bindValue(QStringLiteral(":Id"), moved.toString());
    if (!m_query.exec())
        return QUuid();
    m_query.finish();
    return moved;
}
