#pragma once

#include <cstdint>

namespace Windlass {

class ClockTimer;

// Receives the ticks of a ClockTimer. Called on the clock's own thread with the clock's lock held.
class ClockEventHandler {
public:
    // clock: the clock that ticks; elapsedMs: its running time; nowMs: the tick count of this tick;
    // intervalMs: the clock's period. The result is ignored by the clock.
    virtual int OnClockEvent(ClockTimer* clock, uint32_t elapsedMs, uint32_t nowMs, uint32_t intervalMs) = 0;

protected:
    ~ClockEventHandler() = default;
};

} // namespace Windlass
