/*
 * Stores the state and message and uses state 1 to admit one request at a time.
 */
#include "account/kxcirrolinkoperator.h"

#include "account/kxstorechange.h"

const QString KxCirrolinkOperator::kApiFail = QStringLiteral("API fail to access");

KxCirrolinkOperator::KxCirrolinkOperator(QObject* parent)
    : QObject(parent)
{
}

void KxCirrolinkOperator::setState(int state)
{
    kxStoreChange(this, m_state, state, &KxCirrolinkOperator::stateChanged);
}

void KxCirrolinkOperator::setMessage(const QString& message)
{
    kxStoreChange(this, m_message, message, &KxCirrolinkOperator::messageChanged);
}

bool KxCirrolinkOperator::Begin()
{
    // States 2 and 3 pass, so a finished operator can be reused; an earlier failure's message
    // stays.
    if (m_state == 1)
        return false;
    setState(1);
    return true;
}
