/*
 * Sends the code with the signed-in account's id and clears the binding flag only in the handler
 * given to the request. When Begin() refuses, nothing is sent and the details stay untouched.
 */
#include "account/kxunbindmobileoperator.h"

#include "account/kxaccountdetails.h"
#include "platform/cirrolink/account.h"

KxUnBindMobileOperator::KxUnBindMobileOperator(QObject* parent)
    : KxCirrolinkOperator(parent)
{
}

void KxUnBindMobileOperator::unBindMobile(QString code)
{
    if (!Begin())
        return;
    const int accountId = KxAccountDetails::instance()->accountId();
    velmora::account::UnBindMobileByClient({}, &accountId, &code, Handler<velmora::InvokeResultOfBoolean>([] {
        KxAccountDetails* details = KxAccountDetails::instance();
        details->setIsMobilePhoneBinding(false);
        details->Save();
    }));
}
