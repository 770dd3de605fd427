#include "account/kxchangepasswordoperator.h"

#include "account/kxaccountdetails.h"
#include "platform/cirrolink/account.h"

KxChangePasswordOperator::KxChangePasswordOperator(QObject* parent)
    : KxCirrolinkOperator(parent)
{
}

void KxChangePasswordOperator::changePassword(QString oldpwd, QString newpwd)
{
    if (!Begin())
        return;
    const int accountId = KxAccountDetails::instance()->accountId();
    // The client reads both during the call; only the new one stays, for the success.
    velmora::account::ChangePassword(
        {}, &accountId, &oldpwd, &newpwd, Handler<velmora::InvokeResultOfBoolean>([newpwd] {
            KxAccountDetails* details = KxAccountDetails::instance();
            details->setPassword(newpwd);
            details->Save();
        }));
}
