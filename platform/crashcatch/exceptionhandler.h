#pragma once

#include <string>

// Stand-in for the crash reporter: writes one dump file when the process dies of a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, and those sent from outside) or of an
// uncaught C++ exception, then lets the process end as it would have (the same signal, so the
// exit status and a core dump stay as they were).
namespace crashcatch {

class ExceptionHandler {
public:
    // Creates the dump folder with its missing parents and installs the handlers. Meant to be
    // made once, during static initialisation, and to live until the process exits; a second
    // handler while one is installed does nothing. Uses no Qt: it may run before any Qt object.
    explicit ExceptionHandler(const std::string& dumpFolder);
    // Puts the previous handlers back.
    ~ExceptionHandler();

    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    bool installed() const { return m_installed; }

private:
    bool m_installed = false;
};

} // namespace crashcatch
