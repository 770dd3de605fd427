#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Windlass {

// Where the clocks get their time and their periodic ticks from. The recorder uses
// SystemClockSource; tests drive a hand-made source instead.
class ClockSource {
public:
    // A running periodic timer. Destroying it stops it synchronously: when the destructor returns,
    // no call of its tick function is running or will start. It must not be destroyed from inside
    // its own tick function.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~ClockSource() = default;

    // Milliseconds on a monotonic clock, wrapping at 2^32 like a system tick count.
    virtual uint32_t tickCountMs() = 0;

    // Calls onTick every intervalMs (> 0), the first time one interval from now, until the
    // returned timer is destroyed. Ticks never overlap each other. onTick receives the tick count
    // at which the tick was due (the start's tick count plus k intervals), which a late tick
    // reports unchanged. Null when no timer can be made.
    using TickFunction = std::function<void(uint32_t dueMs)>;
    virtual std::unique_ptr<Timer> startPeriodic(uint32_t intervalMs, TickFunction onTick) = 0;
};

} // namespace Windlass
