#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// One office process (soffice.bin itself, no launcher or shell in between), started with fork and
// exec so that it can be tied to the thread that starts it: the child leads a process group of its
// own and asks the kernel for SIGKILL when that thread ends (the parent-death signal), which covers
// a program killed with kill -9. Start it from a thread that lives at least as long as the office
// should (see WarmOffice). The office forks short-lived helpers of its own (paperconf, gpgconf);
// they are in its group and go with kill().
//
// Not thread-safe: one owner at a time, and the owner's lock orders start, kill and reap.
class OfficeChild {
public:
    OfficeChild() = default;
    ~OfficeChild(); // kills and reaps a child that still runs
    OfficeChild(const OfficeChild&) = delete;
    OfficeChild& operator=(const OfficeChild&) = delete;

    // Starts `executable` with `arguments` and exactly `environment`, in `workDir`, with its
    // standard input on /dev/null and its output appended to `logPath` (or /dev/null). The child
    // inherits keepFd (a descriptor opened with close-on-exec; -1: none) and no other descriptor
    // above 2. False when the fork fails; an exec that fails shows as exit code 127.
    bool start(const QString& executable, const QStringList& arguments,
        const QProcessEnvironment& environment, const QString& workDir, const QString& logPath, int keepFd);

    bool isRunning();
    pid_t pid() const { return m_pid; }
    // After the child ended: its exit code, or 128 plus the signal that ended it; -1 before.
    int exitCode() const { return m_exitCode; }
    bool exitedNormally() const { return m_exitedNormally; }

    // Waits up to timeoutMs for the child to end by itself; true when it ended.
    bool waitForExit(int timeoutMs);
    // Sends SIGKILL to the child's group and reaps the child. Nothing when none runs.
    void kill();

private:
    bool reap(bool wait);

    pid_t m_pid = 0;
    int m_exitCode = -1;
    bool m_exitedNormally = false;
};
