/*
 * Keeps a pausable running time from periodic ticks and passes it to a handler. Running time is a
 * banked sum plus the span since the last start; a tick adds the two, and pausing or restarting
 * banks the result. Control calls end the old timer before they touch these values.
 */
#include "capstan/clocktimer.h"

#include "capstan/clockeventhandler.h"

namespace Windlass {

ClockTimer::ClockTimer(ClockEventHandler* handler, ClockSource& source)
    : m_handler(handler)
    , m_source(source)
    , m_startTickMs(source.tickCountMs())
{
}

ClockTimer::~ClockTimer()
{
    // Members die in reverse order, m_lock before m_timer, so a tick still running then would lock
    // a dead mutex.
    pause();
}

bool ClockTimer::killTimer()
{
    if (!m_timer)
        return false;
    m_timer.reset(); // waits for a tick in progress, which may need the clock lock
    return true;
}

void ClockTimer::start(uint32_t intervalMs, uint32_t periodMs)
{
    // A running timer carries on unchanged here.
    if (intervalMs == 0)
        return;
    std::lock_guard<std::mutex> control(m_controlLock);
    // After pause() or stop() the sum is already banked.
    if (killTimer()) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_accumulatedMs = m_elapsedMs;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_intervalMs = intervalMs;
        m_periodMs = periodMs;
        m_startTickMs = m_source.tickCountMs();
    }
    m_timer = m_source.startPeriodic(intervalMs, [this](uint32_t dueMs) { tick(dueMs); });
}

void ClockTimer::pause()
{
    std::lock_guard<std::mutex> control(m_controlLock);
    killTimer();
    std::lock_guard<std::mutex> lock(m_lock);
    // Ticks at 66 and 132 ms, then a pause at 150, bank 132.
    m_accumulatedMs = m_elapsedMs;
}

void ClockTimer::stop()
{
    std::lock_guard<std::mutex> control(m_controlLock);
    killTimer();
    std::lock_guard<std::mutex> lock(m_lock);
    // Reset only after killTimer(), or a last tick could write the old time back.
    m_startTickMs = m_source.tickCountMs();
    m_elapsedMs = 0;
    m_accumulatedMs = 0;
}

void ClockTimer::tick(uint32_t dueMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const uint32_t now = dueMs;
    // Start 4294967290, due 60: the difference is 66.
    m_elapsedMs = m_accumulatedMs + (now - m_startTickMs); // unsigned: right across the wrap
    if (m_handler)
        m_handler->OnClockEvent(this, m_elapsedMs, now, m_intervalMs);
}

bool ClockTimer::isRunning() const
{
    std::lock_guard<std::mutex> control(m_controlLock);
    return m_timer != nullptr;
}

uint32_t ClockTimer::elapsedMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_elapsedMs;
}

uint32_t ClockTimer::intervalMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_intervalMs;
}

uint32_t ClockTimer::periodMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_periodMs;
}

} // namespace Windlass
