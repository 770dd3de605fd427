/*
 * Hands queued device changes to the registered observers on a thread of its own. post appends a
 * change under the queue lock and wakes run, which takes one change at a time and lets go of that
 * lock before calling the observers under a second one. Posting therefore does not wait for
 * observer code.
 */
#include "platform/mediaforge/devicenotifier.h"

#include <algorithm>

namespace mediaforge_ns {

DeviceNotifier& DeviceNotifier::instance()
{
    static DeviceNotifier notifier;
    return notifier;
}

// m_thread is the last member declared, so the mutexes, queue and flag that run uses are
// constructed before the thread starts.
DeviceNotifier::DeviceNotifier()
    : m_thread([this] { run(); })
{
}

DeviceNotifier::~DeviceNotifier()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

long DeviceNotifier::RegisterObserver(IDeviceEventObserver* observer)
{
    if (!observer)
        return kFailed;
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
    return kOk;
}

long DeviceNotifier::UnregisterObserver(IDeviceEventObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    const auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end())
        return kFailed;
    m_observers.erase(it);
    return kOk;
}

void DeviceNotifier::post(long kind, long change)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.emplace_back(kind, change);
    }
    m_wake.notify_all();
}

void DeviceNotifier::run()
{
    for (;;) {
        std::pair<long, long> change;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            // Tested before the queue is read, so changes still waiting at shutdown are dropped.
            if (m_quit)
                return;
            change = m_queue.front();
            m_queue.pop_front();
        }
        std::lock_guard<std::mutex> lock(m_observerMutex);
        for (IDeviceEventObserver* observer : m_observers)
            observer->OnDeviceChange(change.first, change.second);
    }
}

} // namespace mediaforge_ns
