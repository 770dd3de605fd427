/*
 * Holds the account id in one function-local static object and signals only real changes: setting
 * the same id again is silent.
 */
#include "app/kxaccountdetails.h"

KxAccountDetails::KxAccountDetails(QObject* parent)
    : QObject(parent)
{
}

KxAccountDetails* KxAccountDetails::instance()
{
    static KxAccountDetails details;
    return &details;
}

void KxAccountDetails::setAccountId(int accountId)
{
    if (m_accountId == accountId)
        return;
    m_accountId = accountId;
    emit accountIdChanged(accountId);
}
