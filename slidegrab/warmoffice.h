#pragma once

#include "slidegrab/officechild.h"
#include "slidegrab/profilelock.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

// The office kept running between conversions, one per process, on the kept profile
// (OfficeProfile::warmPath) and under its lock (ProfileLock), so that a later deck costs the
// conversion alone and not the office's start. Conversions are handed to it through its request
// pipe (OfficePipe). It keeps a document of its own open, or it would quit after the first
// conversion.
//
// Its life: started by the first conversion that needs it; ended after `idleMs` without a
// conversion, when a conversion needs another office (another converter program, another profile
// path, another environment), when its profile was removed or replaced or its macro settings no
// longer say that no macro runs, and when the program ends: by the destructor of the process's
// instance on a normal exit, and by the kernel otherwise (the office gets SIGKILL when the thread
// that started it ends, and that is a thread of this class's own, which lives as long as the
// program). While it runs it holds the profile's lock, also through its own copy of the lock's
// descriptor.
//
// It converts one deck at a time: a call that finds it busy is told so at once and converts
// elsewhere (on a fresh profile), as a call does that finds the kept profile held by another process.
// A conversion the office did not finish (it crashed, quit, or ran past the limit and was killed)
// discards the profile, as after a one-shot converter that did not end cleanly; so does the next
// start after an office that was killed in the middle of a conversion (a marker in the profile
// tells). An office ended while idle leaves the profile as it is.
class WarmOffice {
public:
    struct Request {
        QString executable; // soffice.bin
        QString profilePath;
        QProcessEnvironment environment; // the office's, but TMPDIR, which the class sets
        int idleMs = 0;
        QString workDir; // the call's work folder: the office's working folder for the request
        QString source; // inside workDir
        QString outDir; // where the PDF goes
        QStringList conversion; // the conversion's command line (--convert-to ... source)
        int timeoutMs = 0;
    };

    static WarmOffice& instance();
    ~WarmOffice();

    // Converts request.source on the kept office, starting it when none runs. Returns false, having
    // touched nothing, when the office cannot be had now: another call of this process converts on
    // it, the profile is held elsewhere, or it cannot be prepared; the caller converts another way
    // then. Otherwise sets *result: 0 with *pdfPath set, SLIDEGRAB_E_TIMEOUT, or SLIDEGRAB_E_CONVERT
    // (no PDF, or the office failed). Blocks the calling thread.
    bool convert(const Request& request, int* result, QString* pdfPath);

    // Ends the office, if it runs and no conversion uses it, so that the profile is free.
    void release();

private:
    WarmOffice() = default;

    // All under m_use.
    bool isReusable(const Request& request, const QString& key);
    bool start(const Request& request, const QString& key,
        const std::chrono::steady_clock::time_point& deadline, int* result);
    // Starts m_child on the keeper thread, holding the profile's lock; false when it cannot fork.
    bool launch(const Request& request, const QStringList& arguments, const QProcessEnvironment& environment);
    void stop(bool discardProfile);
    QString lastOutput() const;

    // Runs task on the keeper thread and waits for it.
    void runOnKeeper(const std::function<void()>& task);
    void keep();
    void setIdleDeadline(bool running, int idleMs);

    std::mutex m_use; // held by the call converting on the office, and by whoever ends it
    OfficeChild m_child;
    std::unique_ptr<ProfileLock> m_lock;
    QString m_key; // what the running office was started for
    QString m_profilePath;
    QString m_socketPath;
    dev_t m_profileDevice = 0;
    ino_t m_profileInode = 0;

    // The keeper: the thread that starts offices (so that they outlive the calls' threads) and
    // ends an idle one. Under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_taskDone;
    std::thread m_keeper;
    std::function<void()> m_task;
    bool m_quit = false;
    bool m_running = false;
    std::chrono::steady_clock::time_point m_idleUntil;
};
