/*
 * Writes a text dump when the process dies of a listed signal or through std::terminate, then
 * passes control on to the ending that was due anyway. The constructor prepares the path, the
 * alternate stack and the handlers in globals, since a signal handler has no object to reach.
 * onSignal and onTerminate both end in writeDump, where g_written lets the first one through. The
 * destructor undoes the installation.
 */
#include "platform/crashcatch/exceptionhandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace crashcatch {
namespace {

    constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS };
    constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

    // Everything the signal handler touches is prepared at install time: it may only make
    // async-signal-safe calls.
    char g_dumpPath[4096];
    // Entry i belongs to kSignals[i]; the constructor fills it and the destructor restores from
    // it.
    struct sigaction g_previous[kSignalCount];
    std::terminate_handler g_previousTerminate = nullptr;
    std::atomic<bool> g_active { false };
    // Never reset, so the limit is one dump per process. It matters after onTerminate: its abort
    // raises SIGABRT, and onSignal then finds the dump already written.
    std::atomic<bool> g_written { false };
    char g_altStack[64 * 1024];

    void writeText(int fd, const char* text)
    {
        (void)!::write(fd, text, std::strlen(text));
    }

    // Collects digits from the lowest up and then reverses them: -120 gathers '0', '2', '1', '-'
    // and is written as "-120". The do loop gives zero its one digit.
    void writeNumber(int fd, long value)
    {
        char digits[24];
        int n = 0;
        bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the smallest long, which has no positive
        // counterpart, from overflowing.
        unsigned long v
            = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 22);
        if (negative)
            digits[n++] = '-';
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        (void)!::write(fd, out, size_t(n));
    }

    // Writes the one dump of this process; later calls do nothing.
    void writeDump(int signal, const char* exceptionText)
    {
        if (g_written.exchange(true))
            return;
        // O_EXCL refuses a path that already exists, so no earlier file is overwritten; 0600 keeps
        // the dump readable by its owner only.
        const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        writeText(fd, "velmora crash dump\npid: ");
        writeNumber(fd, long(::getpid()));
        writeText(fd, "\ntime: ");
        writeNumber(fd, long(::time(nullptr)));
        // Zero stands for the terminate path, which has no signal to report.
        if (signal) {
            writeText(fd, "\nsignal: ");
            writeNumber(fd, signal);
        }
        if (exceptionText) {
            writeText(fd, "\nuncaught exception: ");
            writeText(fd, exceptionText);
        }
        writeText(fd, "\nbacktrace:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }

    // The signal stays blocked while its own handler runs, so raise leaves it pending until the
    // return.
    void onSignal(int signal, siginfo_t*, void*)
    {
        if (g_active)
            writeDump(signal, nullptr);
        // The handler was reset on entry (SA_RESETHAND): the signal, raised again, ends the process
        // as it would have without us once this handler returns.
        ::raise(signal);
    }

    // Runs as ordinary code, not in a signal handler, so it may allocate strings. Rethrowing the
    // current exception is how its type and message are reached.
    void onTerminate()
    {
        if (g_active) {
            std::string text = "unknown";
            if (std::exception_ptr current = std::current_exception()) {
                try {
                    std::rethrow_exception(current);
                } catch (const std::exception& e) {
                    text = std::string(typeid(e).name()) + ": " + e.what();
                } catch (...) {
                    text = "not a std::exception";
                }
            } else {
                text = "std::terminate without an exception";
            }
            writeDump(0, text.c_str());
        }
        if (g_previousTerminate)
            g_previousTerminate();
        // Reached when there is no previous handler or when it returns, since a terminate handler
        // must not return.
        std::abort();
    }

    bool makeFolders(const std::string& folder)
    {
        std::string path;
        // Each slash and the end of the text close a prefix to create: "/a/b" makes "/a", then
        // "/a/b". The empty prefix before a leading slash is skipped.
        for (size_t i = 0; i <= folder.size(); ++i) {
            if (i == folder.size() || folder[i] == '/') {
                if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
                    return false;
            }
            if (i < folder.size())
                path += folder[i];
        }
        // EEXIST is also reported for a plain file, so the final check makes sure that a folder is
        // there.
        struct stat info;
        return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // A random name, so that dumps of several runs never collide.
    std::string randomName()
    {
        unsigned char bytes[16] = {};
        const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::read(fd, bytes, sizeof bytes);
            ::close(fd);
        }
        char text[40];
        std::snprintf(text, sizeof text,
            "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
            bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
            bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
        return text;
    }

} // namespace

ExceptionHandler::ExceptionHandler(const std::string& dumpFolder)
{
    if (g_active || dumpFolder.empty() || !makeFolders(dumpFolder))
        return;
    std::string folder = dumpFolder;
    if (folder.back() != '/')
        folder += '/';
    const std::string path = folder + randomName() + ".dmp";
    // The terminator needs a place too: 4095 characters fit, 4096 do not.
    if (path.size() >= sizeof g_dumpPath)
        return;
    std::memcpy(g_dumpPath, path.c_str(), path.size() + 1);

    // backtrace() loads its unwinder on first use; that must not happen inside a handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr); // a stack overflow still gets its dump

    struct sigaction action { };
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_previousTerminate = std::set_terminate(onTerminate);
    // Set last, once the path and handlers are ready; a signal that arrives earlier is raised
    // again without a dump.
    g_active = true;
    m_installed = true;
}

ExceptionHandler::~ExceptionHandler()
{
    if (!m_installed)
        return;
    g_active = false;
    std::set_terminate(g_previousTerminate);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

} // namespace crashcatch
