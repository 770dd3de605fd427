#pragma once

#include "account/kxcirrolinkoperator.h"

// Changes the signed-in account's password; on success the account details take the new one and
// are saved (the file keeps it sealed). The old password is not kept once the request is out.
class KxChangePasswordOperator : public KxCirrolinkOperator {
    Q_OBJECT
public:
    explicit KxChangePasswordOperator(QObject* parent);

    Q_INVOKABLE void changePassword(QString oldpwd, QString newpwd);
};
