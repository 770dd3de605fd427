#pragma once

#include "account/kxmessageitem.h"
#include "platform/cirrolink/message.h"

#include <QList>
#include <QObject>
#include <QUuid>

class KxSQLLiteDBOperater;

// Every statement on the table KxMessage of one account's database: merging a synchronisation page,
// reading all messages, deleting one and setting the flag of one.
//
// Set the account before the first statement; with no account (negative id) or no database every
// operation gives -1 and touches no file. Each statement holds the account connection's mutex from
// its preparation to the end of reading its rows; nothing is logged. GUI thread.
class KxMessageDBHelper : public QObject {
    Q_OBJECT
public:
    explicit KxMessageDBHelper(QObject* parent = nullptr);

    void setAccountId(int accountId) { m_accountId = accountId; }
    int accountId() const { return m_accountId; }

    // Withdrawn messages are deleted, available ones that exist are updated, the others inserted,
    // in that order; a message the page names more than once is merged once, as its last row says.
    // Not one transaction: a failure leaves the steps before it applied (each batch of updates or
    // inserts goes whole or not at all). 1 merged or nothing to merge, -1 failed.
    int MergeSyncedMessages(const velmora::SharedPointer<velmora::SyncPagedListOfSyncMessageInfo>& page);
    // Appends every stored message to messages, newest update time first. 1 read (also none), -1
    // failed.
    int GetAll(QList<KxMessageItem>& messages);
    // 1 when the statement ran (a missing row is no failure), -1 failed.
    int Remove(const QUuid& id);
    int SetFlag(const QUuid& id, bool flag);

private:
    KxSQLLiteDBOperater* database() const;

    int m_accountId = -1;
};
