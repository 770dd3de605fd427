#pragma once

#include "account/kxcirrolinkoperator.h"

#include <QDateTime>

// Sends the signed-in account's profile as the profile page shows it (labels for sex, subject,
// stage and title, converted to the cloud's codes); on success the account details show the new
// profile at once. The file is not written: the next completed sign-in saves the details.
class KxUserInfoUpdateOperator : public KxCirrolinkOperator {
    Q_OBJECT
public:
    explicit KxUserInfoUpdateOperator(QObject* parent);

    Q_INVOKABLE void updateUserInfo(QString sex, QDateTime birthDay, QString subjectCode, QString postionName,
        QString email, QString about, QString title, int seniority, QString stage);
};
