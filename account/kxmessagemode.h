#pragma once

#include "account/kxmessageitem.h"

#include <QAbstractListModel>
#include <QList>
#include <QMutex>
#include <QUuid>

class KxMessageDBHelper;

// The signed-in account's system messages for QML, newest first, one role per field. Each row
// tells whether it passes the filter QML chose (role "filter"); the model hides nothing itself.
// Deleting and flagging go to the cloud first and, when it accepts, to the row and the table.
//
// An answer of the cloud finds its row by the message id sent, so a reload or another removal
// while it was under way never touches another message; an answer for an account the list no
// longer shows is dropped. The list mutex guards the rows while they change and is never held
// during a cloud call or while the model's own property signals are emitted. GUI thread.
class KxMessageMode : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int totalCount READ totalCount WRITE setTotalCount NOTIFY totalCountChanged)
    Q_PROPERTY(int filterType READ filterType WRITE setFilterType NOTIFY filterTypeChanged)
public:
    enum Role {
        GuidRole = Qt::UserRole + 1, // 257
        TitleRole,
        ContentRole,
        TypeRole,
        AppendIdRole,
        AppendGuidRole,
        PicUrlRole,
        CategoryRole,
        IsFlagRole,
        FilterRole,
        DateRole, // "yyyy/MM/dd" of the update time
        TimeRole, // "HH:mm"
    };
    // Filter types: 0 every message, 1 messages with a category, 2 flagged messages; any other
    // value passes none.
    enum FilterType { AllMessages = 0, WithCategory = 1, Flagged = 2 };

    // Owned by the program for QML (the engine never deletes it); it owns its table helper.
    explicit KxMessageMode(QObject* parent = nullptr);
    ~KxMessageMode() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int totalCount() const { return m_totalCount; }
    int filterType() const { return m_filterType; }
    int accountId() const { return m_accountId; }
    const QList<KxMessageItem>& messages() const { return m_messages; }

    // Shows that account's messages: the table helper uses its database and the list reloads. The
    // rows of another account go first, so that they never stay when its table cannot be read.
    void setAccountId(int accountId);
    // Replaces the rows by the table's messages; a failed read leaves the rows as they were.
    void Reload();
    // Empties the list for no account (after a sign-out); nothing is read until setAccountId.
    void forgetAccount();

    // Deletes the message of that row in the cloud, then in the list and the table. An index
    // outside the list does nothing.
    Q_INVOKABLE void remove(int index);
    // Sends the inverse of the row's flag to the cloud; once accepted, the row and the table take
    // the value sent. The row's filter stays until the filter type changes or the list reloads.
    Q_INVOKABLE void changeFlag(int i);

    static bool passes(const KxMessageItem& message, int filterType);

public slots:
    void setTotalCount(int count);
    void setFilterType(int filtertype);
    void OnSynccomplete();

signals:
    void totalCountChanged(int count);
    void filterTypeChanged(int filtertype);

private:
    int rowOf(const QUuid& id) const;
    void clearRows();
    void OnRemoved(int accountId, const QUuid& id);
    void OnFlagSet(int accountId, const QUuid& id, bool flag);

    QList<KxMessageItem> m_messages;
    int m_totalCount = 0;
    int m_filterType = AllMessages;
    int m_accountId = 0;
    bool m_forgotten = false; // forgetAccount was called and setAccountId not since
    KxMessageDBHelper* m_store; // child
    QMutex m_mutex; // not recursive
};
