#pragma once

#include "platform/mediaforge/mediaforge.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mediaforge_ns {

// The one device notifier of the process. Changes are queued and handed to the observers on the
// notifier's own thread, so whoever changes the device set never runs observer code itself.
class DeviceNotifier final : public IDeviceNotifier {
public:
    static DeviceNotifier& instance();

    long AddRef() override { return 1; }
    long Release() override { return 1; } // lives as long as the library
    long Reserved2() override { return kNotImplemented; }
    long RegisterObserver(IDeviceEventObserver* observer) override;
    long UnregisterObserver(IDeviceEventObserver* observer) override;

    // Queues one change for the observers.
    void post(long kind, long change);

private:
    DeviceNotifier();
    ~DeviceNotifier();
    void run();

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::deque<std::pair<long, long>> m_queue;
    bool m_quit = false;
    // Held while observers are called: unregistering waits for a running notification.
    std::mutex m_observerMutex;
    std::vector<IDeviceEventObserver*> m_observers;
    std::thread m_thread;
};

} // namespace mediaforge_ns
