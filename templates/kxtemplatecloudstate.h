#pragma once

#include "platform/cirrolink/indicator.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

class QSqlQuery;

// What this device knows of its templates of one type beside their table rows: the cloud's
// version each was last in step with (the KxCloudBase rows, of the kind named after the type's
// table) and which of them hold work saved here and not sent yet (KxTemplateUnsent; OnlyInHere:
// the cloud has never had the id). A save writes the row first and marks it unsent, so that a
// save that the cloud does not take, or a process that dies during it, loses nothing.
//
// The caller holds the connection's mutex and passes its query; nothing here opens a transaction.
// Ids are written as braced GUID text, never taken from outside text.
class KxTemplateCloudState {
public:
    struct Entry {
        bool unsent = false;
        bool onlyInHere = false;
        bool deletedInCloud = false;
        QDateTime base; // invalid: no base row
        QByteArray sent; // the fields this device last sent (sentOf); empty: none
        QDateTime rowTime; // the row's UpdateDateTime: the cloud's time of its last merge
        QString name; // the row's
        QByteArray content; // the row's

        // Whether the row holds what the cloud's version holds (a save whose answer was lost).
        bool holds(const velmora::SyncTemplateInfo& cloud) const;

        // Work here that the cloud does not have: unsent, or kept after the cloud withdrew it.
        bool changedHere() const { return unsent || deletedInCloud; }
        // The cloud version this copy was last in step with, given the cloud's version now (null:
        // unchanged since the base). A cloud version that holds what this device sent last is this
        // device's own write, whose time was never learnt. A row without a base (an earlier
        // version's) reads as the time of its last merge.
        QDateTime baseFor(const velmora::SyncTemplateInfo* cloud) const;
    };

    KxTemplateCloudState(QSqlQuery& query, int type);

    // The KxCloudBase kind of a type's templates: the name of its table.
    static QString kind(int type);
    // What the template list says of a template beside the cloud's version; empty when in step.
    static QString note(const Entry& entry);
    // The fields a save sends, as recorded beside the base: compact JSON of name and contents.
    static QByteArray sentOf(const QString& name, const QString& contents);

    // The entries of the ids that have a row in the type's table. False when a select failed.
    bool read(const QSet<QUuid>& ids, QHash<QUuid, Entry>* entries);
    // Marks the template as holding work not sent; onlyInHere once set stays.
    bool markUnsent(const QUuid& id, bool onlyInHere);
    // Records what a save is about to send, before it is sent: the cloud's version that holds it
    // is then known as this device's own, whether or not its answer arrives.
    bool recordSending(const QUuid& id, const QByteArray& sent);
    // Templates that hold the cloud's version now: nothing unsent.
    bool markInStep(const QSet<QUuid>& ids);
    // After the cloud took the template: nothing unsent, the base and what was sent.
    bool markSent(const QUuid& id, const QDateTime& base, const QByteArray& sent);
    // The cloud's version each id now holds, taken here.
    bool setBases(const QHash<QUuid, QDateTime>& bases);
    bool markDeletedInCloud(const QSet<QUuid>& ids);
    // The state of templates that are gone here.
    bool forget(const QSet<QUuid>& ids);
    // Moves the unsent row of the id to a new id named `name`, not the default, holding its work
    // as a template only here; the old id's state goes with it. A row with nothing unsent (a
    // synchronisation moved the work meanwhile) is not moved. The new id, or a null id when
    // nothing was moved (the caller's transaction then rolls everything back).
    QUuid moveToNewId(const QUuid& id, const QString& name);

private:
    QSqlQuery& m_query;
    int m_type;
    QString m_table;
};
