#include "platform/synch/synch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcSynch, "velmora.synch", QtWarningMsg)

struct SyncTask {
    std::function<void()> task;
    bool finished = false; // run, or dropped by Fini
};

// Lock order: only this mutex; no closure ever runs while it is held.
struct State {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    QThreadPool* pool = nullptr; // owned; left running (leaked) when Fini times out
    QObject* dispatcher = nullptr; // owned; lives on the GUI thread
    QThread* gui = nullptr;
    std::deque<std::shared_ptr<SyncTask>> waiting;
    bool accepting = false; // RunAsync takes tasks: from Init until Fini starts
    bool serving = false; // RunSync takes closures from workers: from Init until Fini ends
};

std::atomic<unsigned long long> s_handOvers { 0 };

State& state()
{
    static State s;
    return s;
}

// Runs, on the GUI thread, every closure that workers are waiting on.
void runWaiting()
{
    State& s = state();
    for (;;) {
        std::shared_ptr<SyncTask> next;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.waiting.empty())
                return;
            next = s.waiting.front();
            s.waiting.pop_front();
        }
        next->task();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            next->finished = true;
        }
        s.finishedChanged.notify_all();
    }
}

} // namespace

bool Synch::Init()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.accepting || s.serving)
        return s.accepting;
    s.gui = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
    s.pool = new QThreadPool;
    s.dispatcher = new QObject;
    s.dispatcher->moveToThread(s.gui);
    s.accepting = true;
    s.serving = true;
    qCInfo(lcSynch) << "Init";
    return true;
}

void Synch::Fini(int waitMs)
{
    State& s = state();
    QThreadPool* pool = nullptr;
    QObject* dispatcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.accepting)
            return;
        s.accepting = false;
        pool = std::exchange(s.pool, nullptr);
    }
    QElapsedTimer timer;
    timer.start();
    bool idle = false;
    while (!idle) {
        runWaiting();
        idle = pool->waitForDone(10);
        if (timer.elapsed() >= waitMs)
            break;
    }
    // Tasks that did not even start within the bound are dropped.
    if (!idle)
        pool->clear();
    runWaiting();
    {
        // Whatever is still waiting belongs to a task that outlived the wait: release its worker.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.serving = false;
        dispatcher = std::exchange(s.dispatcher, nullptr);
        for (const auto& t : s.waiting)
            t->finished = true;
        s.waiting.clear();
    }
    s.finishedChanged.notify_all();
    if (idle || pool->waitForDone(0))
        delete pool;
    else
        qCWarning(lcSynch) << "Fini: a task still runs after" << waitMs << "ms; it is left to finish";
    delete dispatcher;
    qCInfo(lcSynch) << "Fini";
}

bool Synch::RunAsync(std::function<void()> task)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.accepting) {
        qCWarning(lcSynch) << "RunAsync outside Init..Fini: task dropped";
        return false;
    }
    // The pool hands the task over under locks of Qt's own, which a thread checker cannot see:
    // the hand-over is published through an atomic of ours as well. The worker reads it before
    // it touches the task (a counter that only grows: every earlier hand-over is covered too).
    std::function<void()> job = [task = std::move(task)] {
        s_handOvers.load(std::memory_order_acquire);
        task();
    };
    s_handOvers.fetch_add(1, std::memory_order_release);
    s.pool->start(std::move(job));
    return true;
}

void Synch::RunSync(std::function<void()> task)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool onGui = s.gui ? QThread::currentThread() == s.gui
                             : (QCoreApplication::instance() && QThread::currentThread() == qApp->thread());
    if (onGui) {
        lock.unlock();
        task();
        return;
    }
    if (!s.serving) {
        qCWarning(lcSynch) << "RunSync outside Init..Fini: task dropped";
        return;
    }
    auto waiting = std::make_shared<SyncTask>();
    waiting->task = std::move(task);
    s.waiting.push_back(waiting);
    // While Fini waits it serves the closures itself; the posted call then finds nothing to do.
    QMetaObject::invokeMethod(
        s.dispatcher, [] { runWaiting(); }, Qt::QueuedConnection);
    s.finishedChanged.wait(lock, [&] { return waiting->finished; });
}
