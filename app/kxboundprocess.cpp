#include "app/kxboundprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

KxBoundProcess::KxBoundProcess(QObject* parent)
    : QProcess(parent)
    , m_parentPid(::getpid())
{
}

void KxBoundProcess::setupChildProcess()
{
    // Only async-signal-safe calls here. When the program died before the request took effect
    // the signal never comes: the child has been handed to another parent, so it leaves at once.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != m_parentPid)
        ::_exit(127);
}
