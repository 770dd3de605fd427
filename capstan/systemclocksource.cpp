#include "capstan/systemclocksource.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace Windlass {

namespace {

    using Clock = std::chrono::steady_clock;

    class ThreadTimer : public ClockSource::Timer {
    public:
        ThreadTimer(uint32_t intervalMs, ClockSource::TickFunction onTick)
            : m_intervalMs(intervalMs)
            , m_onTick(std::move(onTick))
            , m_start(std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now()))
            , m_thread([this] { run(); })
        {
        }

        ~ThreadTimer() override
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stopping = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }

    private:
        void run()
        {
            // Deadlines on whole milliseconds, so that the due tick counts are exact.
            auto deadline = m_start;
            const std::chrono::milliseconds interval(m_intervalMs);
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                deadline += interval;
                if (m_wake.wait_until(lock, deadline, [this] { return m_stopping; }))
                    return;
                // The tick runs without m_mutex so that the destructor can ask for the end while a
                // tick is still busy; it then waits in join() for that tick to finish.
                lock.unlock();
                m_onTick(static_cast<uint32_t>(deadline.time_since_epoch().count()));
                lock.lock();
                if (m_stopping)
                    return;
                const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now());
                if (now - deadline > std::chrono::seconds(1))
                    deadline = now;
            }
        }

        const uint32_t m_intervalMs;
        const ClockSource::TickFunction m_onTick;
        const std::chrono::time_point<Clock, std::chrono::milliseconds> m_start;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        bool m_stopping = false; // guarded by m_mutex
        std::thread m_thread; // last: starts once everything above exists
    };

} // namespace

SystemClockSource& SystemClockSource::instance()
{
    static SystemClockSource source;
    return source;
}

uint32_t SystemClockSource::tickCountMs()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

std::unique_ptr<ClockSource::Timer> SystemClockSource::startPeriodic(uint32_t intervalMs, TickFunction onTick)
{
    if (intervalMs == 0 || !onTick)
        return nullptr;
    try {
        return std::make_unique<ThreadTimer>(intervalMs, std::move(onTick));
    } catch (const std::system_error&) {
        return nullptr; // no thread could be started: the clock stays silent
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Windlass
