/*
 * Asks for an SMS code and starts the countdown from the request's handler, not at the request
 * itself. The tick is both the number shown and the lock: while it is not 0, getCode returns at
 * once.
 */
#include "account/kxgetseccodeoperator.h"

#include "account/kxaccountdetails.h"
#include "account/kxstorechange.h"

#include <QTimer>

KxGetSeccodeOperator::KxGetSeccodeOperator(QObject* parent, velmora::SmsType smsType)
    : KxCirrolinkOperator(parent)
    , m_smsType(smsType)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &KxGetSeccodeOperator::OnTimer);
}

void KxGetSeccodeOperator::setTick(int tick)
{
    kxStoreChange(this, m_tick, tick, &KxGetSeccodeOperator::tickChanged);
}

void KxGetSeccodeOperator::getCode(QString number)
{
    // The tick is tested before Begin, so a call during the countdown starts no operation.
    if (m_tick != 0 || !Begin())
        return;
    KxAccountDetails* details = KxAccountDetails::instance();
    const int accountId = details->accountId();
    const QString sentTo = number.isEmpty() ? details->mobilePhoneNumber() : number;
    velmora::account::GetSeccode(
        {}, &accountId, &sentTo, &m_smsType, Handler<velmora::InvokeResultOfInt32>([this] {
            setTick(kCountdownTicks);
            m_timer->start();
        }));
}

void KxGetSeccodeOperator::OnTimer()
{
    // From 60, the sixtieth timeout brings the tick from 1 to 0, which stops the timer and opens
    // getCode again.
    setTick(m_tick - 1);
    if (m_tick <= 0)
        m_timer->stop();
}
