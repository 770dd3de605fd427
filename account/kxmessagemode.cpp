/*
 * Keeps an in-memory copy of one account's message table for QML and passes user actions on to the
 * cloud. Reload fills the rows from the table helper, while removing and flagging send a request
 * first and touch row and table only in the success callback. Between request and answer the rows
 * may change, so callbacks carry the account and message id instead of a row number. The mutex is
 * not recursive: code holding it must not call another method that locks it.
 */
#include "account/kxmessagemode.h"

#include "account/kxmessagedbhelper.h"
#include "platform/cirrolink/message.h"

#include <QMutexLocker>
#include <QPointer>
#include <QQmlEngine>

KxMessageMode::KxMessageMode(QObject* parent)
    : QAbstractListModel(parent)
    , m_store(new KxMessageDBHelper(this))
{
    // The object may have no parent, and QML could otherwise claim such an object and
    // garbage-collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

KxMessageMode::~KxMessageMode() = default;

int KxMessageMode::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : m_messages.size();
}

// Takes no lock: views call this and rowCount from inside the row signals, which are emitted while
// the mutex is held, and locking here would deadlock.
QVariant KxMessageMode::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_messages.size())
        return QVariant();
    const KxMessageItem& message = m_messages.at(index.row());
    switch (role) {
    case GuidRole:
        return message.guid;
    case TitleRole:
        return message.title;
    case ContentRole:
        return message.content;
    case TypeRole:
        return message.type;
    case AppendIdRole:
        return message.appendId;
    case AppendGuidRole:
        return message.appendGuid;
    case PicUrlRole:
        return message.picUrl;
    case CategoryRole:
        return message.category;
    case IsFlagRole:
        return message.isFlag;
    case FilterRole:
        return message.filter;
    case DateRole:
        // The conversion to local time comes before formatting, so date and time roles agree:
        // 23:30 UTC on 1 May reads as 2 May, 01:30 at UTC+2. An invalid time gives an empty
        // string.
        return message.updateTime.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
    case TimeRole:
        return message.updateTime.toLocalTime().toString(QStringLiteral("HH:mm"));
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> KxMessageMode::roleNames() const
{
    return { { GuidRole, "guid" }, { TitleRole, "title" }, { ContentRole, "content" }, { TypeRole, "type" },
        { AppendIdRole, "appendid" }, { AppendGuidRole, "appendguid" }, { PicUrlRole, "picurl" },
        { CategoryRole, "category" }, { IsFlagRole, "isflag" }, { FilterRole, "filter" },
        { DateRole, "date" }, { TimeRole, "time" } };
}

// Tests the category text for emptiness, not its number. GetAll formats the number as text, so
// category 0 arrives as "0" and counts as having a category.
bool KxMessageMode::passes(const KxMessageItem& message, int filterType)
{
    switch (filterType) {
    case AllMessages:
        return true;
    case WithCategory:
        return !message.category.isEmpty();
    case Flagged:
        return message.isFlag;
    default:
        return false;
    }
}

void KxMessageMode::setAccountId(int accountId)
{
    if (accountId != m_accountId)
        clearRows();
    m_accountId = accountId;
    // Must be cleared before Reload, which returns at once while it is set; likewise the helper
    // needs the new account before it reads.
    m_forgotten = false;
    m_store->setAccountId(accountId);
    Reload();
}

void KxMessageMode::forgetAccount()
{
    clearRows();
    // No answer still under way carries -1 from a listed account, so late removals and flag
    // changes are dropped by the account check.
    m_accountId = -1;
    m_forgotten = true;
}

void KxMessageMode::clearRows()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_messages.isEmpty())
            return;
        // The last row is inclusive: three rows are announced as 0 to 2. An empty list would give
        // -1, hence the return above.
        beginRemoveRows(QModelIndex(), 0, m_messages.size() - 1);
        m_messages.clear();
        endRemoveRows();
    }
    // Outside the block because it emits a signal, and a slot may call back into a method that
    // locks.
    setTotalCount(0);
}

void KxMessageMode::Reload()
{
    // A list that was told to forget its account reads no table until it gets one again.
    if (m_forgotten)
        return;
    // Reads into a local list first, so the rows stay untouched until the read has succeeded and
    // the lock is not held during the query.
    QList<KxMessageItem> read;
    if (m_store->GetAll(read) < 0)
        return;
    int count = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_messages.isEmpty()) {
            beginRemoveRows(QModelIndex(), 0, m_messages.size() - 1);
            m_messages.clear();
            endRemoveRows();
        }
        for (KxMessageItem& message : read) {
            // Each row is announced at the current size, just before it is appended: 0, then 1,
            // then 2. The filter is set before the append so that views never see a stale value.
            beginInsertRows(QModelIndex(), m_messages.size(), m_messages.size());
            message.filter = passes(message, m_filterType);
            m_messages.append(message);
            endInsertRows();
        }
        count = m_messages.size();
    }
    setTotalCount(count);
}

void KxMessageMode::setTotalCount(int count)
{
    if (count == m_totalCount)
        return;
    // Stored before the signal, so a slot that reads totalCount gets the new number.
    m_totalCount = count;
    emit totalCountChanged(count);
}

void KxMessageMode::setFilterType(int filtertype)
{
    if (filtertype == m_filterType)
        return;
    m_filterType = filtertype;
    {
        QMutexLocker lock(&m_mutex);
        for (KxMessageItem& message : m_messages)
            message.filter = passes(message, filtertype);
        // The rows, not totalCount: QML may have written any number there.
        if (!m_messages.isEmpty())
            emit dataChanged(index(0), index(m_messages.size() - 1));
    }
    emit filterTypeChanged(filtertype);
}

void KxMessageMode::OnSynccomplete()
{
    Reload();
}

// Does not lock; the callers already hold the mutex and must keep it while they use the returned
// row.
int KxMessageMode::rowOf(const QUuid& id) const
{
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages.at(row).guid == id)
            return row;
    }
    return -1;
}

void KxMessageMode::remove(int index)
{
    QUuid id;
    {
        QMutexLocker lock(&m_mutex);
        if (index < 0 || index >= m_messages.size())
            return;
        // Copies the id because the row may move before the answer: if row 0 goes while the
        // message at row 2 is being deleted, OnRemoved finds that message at row 1.
        id = m_messages.at(index).guid;
    }
    const int accountId = m_accountId;
    // The answer may come after the model is destroyed; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<KxMessageMode> self(this);
    velmora::message::DeleteByClient(QSharedPointer<bool>(), &accountId, { id },
        [self, accountId, id](velmora::SharedPointer<velmora::InvokeResultOfInt32> result) {
            if (self && result && result->getSuccess())
                self->OnRemoved(accountId, id);
        });
}

void KxMessageMode::OnRemoved(int accountId, const QUuid& id)
{
    // Also ensures that m_store points at the right database, since setAccountId changes both
    // accounts together.
    if (accountId != m_accountId)
        return;
    int count = 0;
    {
        QMutexLocker lock(&m_mutex);
        const int row = rowOf(id);
        if (row >= 0) {
            beginRemoveRows(QModelIndex(), row, row);
            m_messages.removeAt(row);
            endRemoveRows();
        }
        count = m_messages.size();
    }
    setTotalCount(count);
    // The cloud has deleted it: the table follows also when a reload dropped the row meanwhile.
    m_store->Remove(id);
}

// Sends an absolute value, not a toggle: two calls before the first answer both read the old flag
// and send the same value. The row keeps its old flag until the cloud accepts.
void KxMessageMode::changeFlag(int i)
{
    QUuid id;
    bool flag = false;
    {
        QMutexLocker lock(&m_mutex);
        if (i < 0 || i >= m_messages.size())
            return;
        id = m_messages.at(i).guid;
        flag = !m_messages.at(i).isFlag;
    }
    const int accountId = m_accountId;
    QPointer<KxMessageMode> self(this);
    velmora::message::SetFlag(QSharedPointer<bool>(), &accountId, &id, &flag,
        [self, accountId, id, flag](velmora::SharedPointer<velmora::InvokeResultOfBoolean> result) {
            if (self && result && result->getSuccess())
                self->OnFlagSet(accountId, id, flag);
        });
}

void KxMessageMode::OnFlagSet(int accountId, const QUuid& id, bool flag)
{
    if (accountId != m_accountId)
        return;
    {
        QMutexLocker lock(&m_mutex);
        const int row = rowOf(id);
        if (row >= 0) {
            m_messages[row].isFlag = flag;
            emit dataChanged(index(row), index(row));
        }
    }
    // Runs even when the row is no longer listed, so the table still records what the cloud
    // accepted.
    m_store->SetFlag(id, flag);
}
