#pragma once

#include <functional>

// Stand-in for the vendor's asynchronous-task library: a private pool of worker threads and a
// way back to the GUI thread.
//
// Threads: Init and Fini on the GUI thread (the application object's thread, or the caller's when
// there is none). RunAsync and RunSync from any thread.
// Deadlock freedom: a worker waiting in RunSync is released when the GUI thread next runs its
// event loop, or by Fini, which runs the waiting closures itself while it waits for the workers.
// A GUI thread that waits for a worker without running events only delays that worker.
class Synch {
public:
    Synch() = delete;

    // Makes the worker pool. True when the library runs (also when it already ran).
    static bool Init();
    // Refuses new tasks, then waits up to waitMs for the tasks already given (queued ones
    // included), running the closures they hand to RunSync meanwhile. After waitMs, tasks not
    // started yet are dropped, a task still running is left to finish on its own, and its RunSync
    // closures are dropped. Returns when no task is left, or after waitMs.
    static void Fini(int waitMs = 5000);

    // Runs the task once, later, on a worker thread; returns at once. False (the task is dropped)
    // before Init or after Fini.
    static bool RunAsync(std::function<void()> task);
    // Runs the task once on the GUI thread: at once when called there, else the calling worker
    // waits until the GUI thread has run it. Before Init or after Fini a task from a worker is
    // dropped and the call returns at once.
    static void RunSync(std::function<void()> task);
};
