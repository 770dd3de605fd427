/*
 * Keeps timers in a map by id and fires them as time is moved on. Two clocks advance together: a
 * 64-bit time line that orders deadlines, and the 32-bit count that ticks receive, which may wrap.
 * The handle from startPeriodic() stands for the registration, so destroying it removes the entry.
 */
#include "manualclocksource.h"

class ManualClockSource::ManualTimer : public Windlass::ClockSource::Timer {
public:
    ManualTimer(ManualClockSource* source, int id)
        : m_source(source)
        , m_id(id)
    {
    }
    ~ManualTimer() override { m_source->m_timers.erase(m_id); }

private:
    ManualClockSource* m_source; // borrowed: the source outlives its timers in every test
    int m_id;
};

std::unique_ptr<Windlass::ClockSource::Timer> ManualClockSource::startPeriodic(
    uint32_t intervalMs, TickFunction onTick)
{
    const int id = m_nextId++;
    m_timers[id] = Entry { intervalMs, m_unwrappedMs + intervalMs, std::move(onTick) };
    return std::make_unique<ManualTimer>(this, id);
}

void ManualClockSource::advanceBy(uint32_t ms)
{
    const uint64_t target = m_unwrappedMs + ms;
    for (;;) {
        int dueId = 0;
        // One past target, so a deadline equal to target still fires. On a tie the strict
        // comparison keeps the lowest id.
        uint64_t due = target + 1;
        for (const auto& [id, entry] : m_timers) {
            if (entry.deadline < due) {
                due = entry.deadline;
                dueId = id;
            }
        }
        if (dueId == 0)
            break;
        m_nowMs += static_cast<uint32_t>(due - m_unwrappedMs);
        m_unwrappedMs = due;
        Entry& entry = m_timers[dueId];
        // Set before the call, since the tick may erase this entry. With interval 10,
        // advanceBy(25) from 0 ticks at 10 and 20 and leaves 30.
        entry.deadline += entry.intervalMs;
        const TickFunction onTick = entry.onTick; // the tick may end its own timer
        onTick(m_nowMs);
    }
    m_nowMs += static_cast<uint32_t>(target - m_unwrappedMs);
    m_unwrappedMs = target;
}
