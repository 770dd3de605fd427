#pragma once

#include "capstan/clocksource.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Windlass {

class ClockEventHandler;

// A periodic clock that measures its own running time: elapsed grows only while the clock runs,
// survives pause() and is reset by stop(). Each tick recomputes elapsed from the tick count at
// which it was due, in 32-bit millisecond arithmetic (so it stays right across the tick count's
// wrap), and hands it to the handler. Taking the due time rather than the moment the thread woke
// keeps a busy machine's late wake-ups out of the video timestamps.
//
// Threads: start, pause and stop may be called from any thread; ticks run on the clock source's
// timer thread. When start, pause or stop returns, no tick of the previous timer is running or
// will run. The tick holds the clock lock while it calls the handler, so the handler's own locks
// come after the clock lock and it must not call this clock's accessors; start, pause and stop
// wait for a running tick without holding the clock lock.
class ClockTimer {
public:
    // handler is borrowed and must outlive the clock (the recorder owns its clocks); source too.
    ClockTimer(ClockEventHandler* handler, ClockSource& source);
    // As pause().
    ~ClockTimer();

    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    // (Re)starts the clock with a period of intervalMs (> 0). A running clock keeps its running
    // time. periodMs is the timer resolution the clock asks for; this platform's timers need no
    // request, so it is only kept. A timer that cannot be made leaves the clock silent.
    void start(uint32_t intervalMs, uint32_t periodMs);
    // Stops the ticks and keeps the running time computed at the last tick.
    void pause();
    // Stops the ticks and resets the running time to 0.
    void stop();

    bool isRunning() const;
    uint32_t elapsedMs() const;
    uint32_t intervalMs() const;
    uint32_t periodMs() const;

private:
    void tick(uint32_t dueMs);
    // Ends the running timer, if any; called with m_controlLock held and the clock lock free.
    bool killTimer();

    ClockEventHandler* const m_handler; // borrowed, see the constructor
    ClockSource& m_source;

    // Serialises start, pause and stop; never taken by a tick, so it may be held while a tick
    // is waited for.
    mutable std::mutex m_controlLock;
    std::unique_ptr<ClockSource::Timer> m_timer; // guarded by m_controlLock

    // The clock lock: guards the values below and is held during the handler call.
    mutable std::mutex m_lock;
    uint32_t m_intervalMs = 10;
    uint32_t m_periodMs = 0;
    uint32_t m_elapsedMs = 0;
    uint32_t m_startTickMs = 0;
    uint32_t m_accumulatedMs = 0;
};

} // namespace Windlass
