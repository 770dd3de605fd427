#pragma once

#include <QSqlQuery>

// One transaction on the connection of a query, begun when made and rolled back when it goes
// without a commit, so that no early return leaves it open. Its statements go through a query of
// their own on that connection; "immediate" takes the write lock at once, so the statements inside
// never wait for it halfway. The caller holds the connection's mutex for the transaction's whole
// life, and no other transaction is open on the connection.
class KxSqlTransaction {
public:
    explicit KxSqlTransaction(const QSqlQuery& onConnection);
    ~KxSqlTransaction();

    KxSqlTransaction(const KxSqlTransaction&) = delete;
    KxSqlTransaction& operator=(const KxSqlTransaction&) = delete;

    // False when the transaction could not be begun (the connection is closed or locked, or one is
    // already open).
    bool isOpen() const { return m_open; }
    // True when the transaction was open and is committed. A failed commit rolls it back.
    bool commit();

private:
    void rollback();

    QSqlQuery m_control;
    bool m_open = false;
};
