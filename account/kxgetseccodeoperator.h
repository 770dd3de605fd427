#pragma once

#include "account/kxcirrolinkoperator.h"
#include "platform/cirrolink/account.h"

class QTimer;

// Asks the cloud to send a verification code to a number (SMS type 2: to bind a number, 3: to the
// bound number). After a code was sent, tick counts down from 60 to 0, one a second; no code can
// be asked for while it runs.
class KxGetSeccodeOperator : public KxCirrolinkOperator {
    Q_OBJECT
    Q_PROPERTY(int tick READ tick WRITE setTick NOTIFY tickChanged)
public:
    static constexpr int kCountdownTicks = 60;
    static constexpr int kTickMs = 1000;

    KxGetSeccodeOperator(QObject* parent, velmora::SmsType smsType);

    int tick() const { return m_tick; }
    velmora::SmsType smsType() const { return m_smsType; }

    // number empty: the number of the account details.
    Q_INVOKABLE void getCode(QString number);

public slots:
    void setTick(int tick);
    void OnTimer();

signals:
    void tickChanged(int tick);

private:
    const velmora::SmsType m_smsType;
    int m_tick = 0;
    QTimer* m_timer; // child
};
