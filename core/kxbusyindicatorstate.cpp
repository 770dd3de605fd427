/*
 * Holds one state text and one message and tells listeners when either changes. The setters store
 * first and then emit, so a slot that reads the property sees the new value, and setting an
 * unchanged value emits nothing.
 */
#include "core/kxbusyindicatorstate.h"

const QString KxBusyIndicatorState::kNullId = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
const QString KxBusyIndicatorState::kIdle = QStringLiteral("kIdle{b28988d4-c7d3-4ce8-9ba2-318b93b94338}");
const QString KxBusyIndicatorState::kBusy = QStringLiteral("kBusy{6e702b52-6472-433f-bec5-07de9bdb63dd}");
const QString KxBusyIndicatorState::kDone = QStringLiteral("kDone{ea44104e-4fc1-4e86-bd18-7e2cfdcbc233}");

KxBusyIndicatorState::KxBusyIndicatorState(QObject* parent)
    : QObject(parent)
    , m_state(kNullId)
{
}

KxBusyIndicatorState* KxBusyIndicatorState::instance()
{
    // Built on the first call, in state kNullId with an empty message.
    static KxBusyIndicatorState state;
    return &state;
}

void KxBusyIndicatorState::setState(const QString& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void KxBusyIndicatorState::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged(message);
}
