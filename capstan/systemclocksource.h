#pragma once

#include "capstan/clocksource.h"

namespace Windlass {

// The clock source of real recordings: the monotonic system clock, and one thread per running timer
// that sleeps to absolute deadlines (start + k x interval), so that late wake-ups never add up to
// drift. A tick that comes late is followed at once by the ones it held up, so that every due
// tick runs (the audio clock counts samples by ticks); after more than a second behind, the timer
// starts counting its deadlines afresh instead of bursting.
class SystemClockSource : public ClockSource {
public:
    static SystemClockSource& instance();

    uint32_t tickCountMs() override;
    std::unique_ptr<Timer> startPeriodic(uint32_t intervalMs, TickFunction onTick) override;
};

} // namespace Windlass
