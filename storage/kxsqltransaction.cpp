/*
 * Brackets statements between BEGIN IMMEDIATE and COMMIT or ROLLBACK; m_open says whether a
 * transaction is still to be ended.
 */
#include "storage/kxsqltransaction.h"

#include <QSqlDriver>

// The control query gets its own result from the same driver, so BEGIN does not replace the
// statement prepared on onConnection.
KxSqlTransaction::KxSqlTransaction(const QSqlQuery& onConnection)
    : m_control(onConnection.driver()->createResult())
{
    m_open = m_control.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

KxSqlTransaction::~KxSqlTransaction()
{
    rollback();
}

bool KxSqlTransaction::commit()
{
    if (!m_open)
        return false;
    if (m_control.exec(QStringLiteral("COMMIT"))) {
        m_open = false;
        return true;
    }
    // The transaction must not outlive its owner, also after a commit that failed.
    rollback();
    return false;
}

void KxSqlTransaction::rollback()
{
    if (!m_open)
        return;
    m_control.exec(QStringLiteral("ROLLBACK"));
    m_open = false;
}
