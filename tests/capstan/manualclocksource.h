#pragma once

#include "capstan/clocksource.h"

#include <cstdint>
#include <map>

// A clock source whose time moves only when the test says so. advanceBy() walks the time forward
// and runs every timer whose deadline it passes, in deadline order, on the calling thread.
class ManualClockSource : public Windlass::ClockSource {
public:
    explicit ManualClockSource(uint32_t startMs = 0)
        : m_nowMs(startMs)
    {
    }

    uint32_t tickCountMs() override { return m_nowMs; }
    std::unique_ptr<Timer> startPeriodic(uint32_t intervalMs, TickFunction onTick) override;

    void advanceBy(uint32_t ms);
    int runningTimers() const { return static_cast<int>(m_timers.size()); }

private:
    struct Entry {
        uint32_t intervalMs;
        uint64_t deadline; // on the unwrapped time line
        TickFunction onTick;
    };
    class ManualTimer;

    uint32_t m_nowMs;
    uint64_t m_unwrappedMs = 0; // time advanced since construction
    int m_nextId = 1;
    std::map<int, Entry> m_timers;
};
