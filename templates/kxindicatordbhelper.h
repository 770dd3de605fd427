#pragma once

#include "platform/cirrolink/indicator.h"
#include "templates/kxtemplatecloudstate.h"

#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class KxIndicatorGeneralAttribute;
class QSqlQuery;
class KxStoreGeneralViewModel;

// Every statement on the template tables of one account's database. Type codes: 1 evaluation
// indicator sets (KxEvaluateIndicator), 2 seating charts (KxSeatsTable), 3 activity indicator
// sets (KxActivityIndicator), 4 the segment indicator set (KxSegmentIndicator, at most one row).
//
// Set the account before the first statement; with no account (negative id) or no database every
// operation gives its failure value and touches no file. Each statement runs under the account
// connection's mutex, which is released before a template or a store is touched. GUI thread.
class KxIndicatorDBHelper : public QObject {
    Q_OBJECT
public:
    explicit KxIndicatorDBHelper(QObject* parent = nullptr);

    void setAccountId(int accountId) { m_accountId = accountId; }
    int accountId() const { return m_accountId; }

    // The table of a type code; empty for any other code.
    static QString TableName(int type);
    // A time as the template tables hold it (the driver's text of a date-time, or this helper's).
    static QDateTime ReadTime(const QVariant& value);

    // Reads every row of the type's table into a new template object (no parent) and hands it to
    // the store's AddStoreItem, which takes it over. 1 done, -1 no account, no database or the
    // select failed.
    int GetAll(int type, KxStoreGeneralViewModel* store);

    // The Content of the row with that id (type 4: of the segment row, whatever the id); an empty
    // document when nothing was found or Content is not JSON.
    QJsonDocument GetContentDocument(int type, const QUuid& id);
    // out becomes the Content of the row with that id (for type 4 too) when the row was found.
    void GetContent(int type, const QUuid& id, QJsonDocument& out);
    QJsonDocument GetEvaluationIndicatorContent(const QUuid& id);
    QJsonDocument GetSeatsTableContent(const QUuid& id);
    QJsonDocument GetActivityIndicatorContent(const QUuid& id);
    QJsonDocument GetSegmentIndicatorContent(const QUuid& id);

    // An existing row of the template's id gets the new Name and Content only; otherwise a row is
    // inserted (IsDefault left at the column's default). 0 saved, -1 failed or null id.
    int Save(int type, KxIndicatorGeneralAttribute* indicator, const QJsonDocument& content);
    // Writes the template's work as Save does and marks it unsent (KxTemplateCloudState), in one
    // transaction, before a save asks the cloud. False when nothing was written; error then holds
    // the words of the cause (a full disk is named).
    bool SaveUnsent(int type, KxIndicatorGeneralAttribute* indicator, const QJsonDocument& content,
        QString* error = nullptr);
    // What this device knows of the template beside the cloud's version; found: the row exists.
    KxTemplateCloudState::Entry CloudState(int type, const QUuid& id, bool* found = nullptr);
    // After the cloud took the template's work: see KxTemplateCloudState::markSent.
    bool MarkSent(int type, const QUuid& id, const QDateTime& base, const QByteArray& sent);
    // Records what a save is about to send (KxTemplateCloudState::recordSending).
    bool RecordSending(int type, const QUuid& id, const QByteArray& sent);
    bool MarkDeletedInCloud(int type, const QUuid& id);
    // Moves the template's work to a new id named `name`, only here and unsent, and, when cloud is
    // given, writes the cloud's version under the old id with it as the base: one transaction, all
    // or nothing. The new id, or a null id with the words of the cause in error.
    QUuid KeepApart(int type, const QUuid& id, const QString& name,
        const velmora::SharedPointer<velmora::SyncTemplateInfo>& cloud, QString* error = nullptr);
    // Deletes the row and what is known of its cloud version; whether the statements ran.
    bool Remove(int type, const QUuid& id);
    // Sets IsDefault of that one row; whether the statement ran.
    bool SetDefault(int type, const QUuid& id, bool isDefault);

    // Merges a synchronisation page (type 1 or 3): unavailable rows are deleted, available rows
    // that exist get Name, Content and UpdateDateTime, the others are inserted, and each merged
    // row's base becomes the cloud's time. A row holding unsent work is judged by KxCloudBase: held
    // while the cloud did not change it, moved to a kept copy (KxCloudBase::keptCopyName) when it
    // did, kept and marked when the cloud withdrew it. Not one transaction: a failure leaves the
    // steps before it applied, and the page is merged again. 1 merged or nothing to merge,
    // -1 failed (null page, unknown type, no account or database, a statement failed).
    int MergeSyncedIndicators(
        int type, const velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo>& page);
    int MergeSyncedSeatTables(const velmora::SharedPointer<velmora::SyncPagedListOfSyncSeatTableInfo>& page);

    // Replaces the account's segment indicator set in one transaction, so a failed insert keeps
    // the set held before. 1 stored, -1 failed.
    int SaveSegmentIndicator(const velmora::SharedPointer<velmora::ClientSegmentIndicatorInfo>& info);

private:
    template <class Row> int mergeRows(int type, const QVector<velmora::SharedPointer<Row>>& page);
    // Runs the steps in one transaction under the connection's mutex; false when there is no
    // account, database or such type, or a step or the commit failed (error: the words of the cause).
    bool inTransaction(int type, const std::function<bool(QSqlQuery&, KxTemplateCloudState&)>& steps,
        QString* error = nullptr);

    int m_accountId = -1;
};
