/*
 * Moves an evaluation between ready, running, kept and finished by calling the step functions
 * handed in at construction, and changes the state only once a step returned true. Cancelling is
 * the exception: its step reports nothing, so ready follows from whatever state there was. The
 * ticker is a separate timer that no change of state touches here.
 */
#include "evaluation/kxevaluationclock.h"

#include <QMetaType>

KxEvaluationClock::KxEvaluationClock(Steps steps, QObject* parent)
    : QObject(parent)
    , m_steps(std::move(steps))
{
    m_ticks.setInterval(tickIntervalMs);
    connect(&m_ticks, &QTimer::timeout, this, [this] {
        if (m_steps.tick)
            m_steps.tick();
    });
}

void KxEvaluationClock::registerTypes()
{
    qRegisterMetaType<KxEvaluationClock*>("KxEvaluationClock*");
}

QString KxEvaluationClock::state() const
{
    switch (m_state) {
    case Running:
        return QStringLiteral("running");
    case Kept:
        return QStringLiteral("kept");
    case Finished:
        return QStringLiteral("finished");
    case Ready:
        break;
    }
    return QStringLiteral("ready");
}

bool KxEvaluationClock::start()
{
    // The state is tested first, so a call from another state returns false without running the
    // step.
    if (m_state != Ready || !m_steps.start())
        return false;
    setState(Running);
    return true;
}

bool KxEvaluationClock::finish()
{
    if (m_state != Running || !m_steps.finish())
        return false;
    setState(Finished);
    return true;
}

bool KxEvaluationClock::keep()
{
    if (m_state != Running || !m_steps.keep())
        return false;
    setState(Kept);
    return true;
}

void KxEvaluationClock::keptForLater()
{
    if (m_state == Running)
        setState(Kept);
}

void KxEvaluationClock::cancel()
{
    m_steps.cancel();
    setState(Ready);
}

void KxEvaluationClock::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}
