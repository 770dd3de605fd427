#pragma once

#include "account/kxcirrolinkoperator.h"

// Unbinds the signed-in account's mobile number, given the verification code sent to it; on
// success the account details keep the number, no longer bound, and are saved.
class KxUnBindMobileOperator : public KxCirrolinkOperator {
    Q_OBJECT
public:
    explicit KxUnBindMobileOperator(QObject* parent);

    Q_INVOKABLE void unBindMobile(QString code);
};
