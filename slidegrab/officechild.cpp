#include "slidegrab/officechild.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Closes every descriptor above 2 but `keep`; only async-signal-safe calls (it runs between fork
// and exec of a threaded program).
void closeOthers(int keep, int limit)
{
#ifdef SYS_close_range
    if (keep < 0) {
        if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
            return;
    } else if ((keep <= 3 || ::syscall(SYS_close_range, 3u, unsigned(keep - 1), 0u) == 0)
        && ::syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u) == 0) {
        return;
    }
#endif
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep)
            ::close(fd);
}

} // namespace

OfficeChild::~OfficeChild()
{
    kill();
}

bool OfficeChild::start(const QString& executable, const QStringList& arguments,
    const QProcessEnvironment& environment, const QString& workDir, const QString& logPath, int keepFd)
{
    // Everything the child needs is made before the fork: it may not allocate after it.
    std::vector<QByteArray> argStore { QFile::encodeName(executable) };
    for (const QString& argument : arguments)
        argStore.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : argStore)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& entry : environment.toStringList())
        envStore.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workDir);
    const QByteArray log = logPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(logPath);
    struct rlimit files { };
    const int limit
        = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? int(files.rlim_cur) : 65536;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The caller died before the request took effect: the signal will never come.
        if (::getppid() != parent)
            ::_exit(127);
        // Signals that the program blocks or ignores are the office's own business again.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                ::signal(sig, SIG_DFL);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(127);
        int keep = keepFd;
        if (keep >= 0 && keep <= 2) {
            keep = ::fcntl(keep, F_DUPFD_CLOEXEC, 3);
            if (keep < 0)
                ::_exit(127);
        }
        closeOthers(keep, limit);
        if (keep >= 0)
            ::fcntl(keep, F_SETFD, 0);
        if (::chdir(dir.constData()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    m_exitCode = -1;
    m_exitedNormally = false;
    // Also from here, so that the group exists before anyone signals it.
    ::setpgid(pid, pid);
    return true;
}

bool OfficeChild::reap(bool wait)
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    pid_t done;
    do
        done = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    if (done == m_pid) {
        m_exitedNormally = WIFEXITED(status);
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        m_exitCode = 128 + SIGKILL; // someone else reaped it
    }
    // Helpers of its group that outlived it go too; an empty group finds nobody.
    ::kill(-m_pid, SIGKILL);
    m_pid = 0;
    return true;
}

bool OfficeChild::isRunning()
{
    return !reap(false);
}

bool OfficeChild::waitForExit(int timeoutMs)
{
    for (int waited = 0; m_pid > 0; waited += 10) {
        if (reap(false))
            return true;
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void OfficeChild::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    reap(true);
}
