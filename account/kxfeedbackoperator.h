#pragma once

#include "account/kxcirrolinkoperator.h"

// Sends the user's feedback with a contact number: "sending" while it travels, "send success!"
// when the cloud kept it.
class KxFeedbackOperator : public KxCirrolinkOperator {
    Q_OBJECT
public:
    explicit KxFeedbackOperator(QObject* parent);

    Q_INVOKABLE void sendFeedback(QString numer, QString content);
};
