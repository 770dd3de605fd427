/*
 * Sends the bind request for the account id held in the shared account details and, on success,
 * writes the number back there.
 */
#include "account/kxbindmobileoperator.h"

#include "account/kxaccountdetails.h"
#include "platform/cirrolink/account.h"

KxBindMobileOperator::KxBindMobileOperator(QObject* parent)
    : KxCirrolinkOperator(parent)
{
}

void KxBindMobileOperator::bindMobile(QString number, QString code)
{
    if (!Begin())
        return;
    const int accountId = KxAccountDetails::instance()->accountId();
    velmora::account::BindMobile(
        {}, &accountId, &number, &code, Handler<velmora::InvokeResultOfBoolean>([number] {
            // The state is already 2 here, before the details hold the number.
            KxAccountDetails* details = KxAccountDetails::instance();
            details->setMobilePhoneNumber(number);
            details->setIsMobilePhoneBinding(true);
            details->Save();
        }));
}
