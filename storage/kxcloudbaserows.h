#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

class QSqlQuery;

// The rows of the KxCloudBase table: per item of a kind, the cloud's update time it was last in
// step with, and whether the cloud withdrew it while it held unsent work here. The caller holds
// the connection's mutex and passes its query; nothing here opens a transaction. Ids are written
// as braced GUID text, never taken from outside text.
class KxCloudBaseRows {
public:
    struct Entry {
        QDateTime base; // invalid: unknown
        bool deletedInCloud = false;
        QByteArray sent; // the fields last registered from here, compact JSON; empty: none
    };

    static const QString kCourse;
    // A lesson's local record and material (Id: the lesson): Sent holds the cloud's archive file
    // id that the folder here holds, or is newer than.
    static const QString kRecord;
    static const QString kMaterial;
    // A record archive this device asked the cloud to register for a lesson (Id: the lesson; Sent:
    // the archive's file id): the cloud may hold it although the answer was lost on its way.
    static const QString kRecordSending;

    explicit KxCloudBaseRows(QSqlQuery& query, const QString& kind);

    // The rows of the ids that have one. False when the select failed.
    bool read(const QSet<QUuid>& ids, QHash<QUuid, Entry>* entries);
    // Sets each id's base (and clears its deleted mark). False on the first failure.
    bool setBase(const QHash<QUuid, QDateTime>& bases);
    bool markDeletedInCloud(const QSet<QUuid>& ids);
    // Records what this device registered for the item (its base stays).
    bool setSent(const QUuid& id, const QByteArray& sent);
    bool remove(const QSet<QUuid>& ids);

private:
    // One execution per id, :Kind and :Id bound, all or none.
    bool runPerId(const QString& statement, const QSet<QUuid>& ids);

    QSqlQuery& m_query;
    QString m_kind;
};
