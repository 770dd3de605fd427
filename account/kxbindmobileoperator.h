#pragma once

#include "account/kxcirrolinkoperator.h"

// Binds a mobile number to the signed-in account, given the verification code sent to it; on
// success the account details take the number as bound and are saved.
class KxBindMobileOperator : public KxCirrolinkOperator {
    Q_OBJECT
public:
    explicit KxBindMobileOperator(QObject* parent);

    Q_INVOKABLE void bindMobile(QString number, QString code);
};
