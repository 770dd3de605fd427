#include "slidegrab/converterprocess.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

ConverterProcess::~ConverterProcess()
{
    // Never leave a converter behind, whatever path the caller took out.
    killGroup();
}

void ConverterProcess::killGroup()
{
    if (state() == QProcess::NotRunning)
        return;
    // The leader is not reaped yet while state() says running, so its id still names our group.
    const pid_t group = static_cast<pid_t>(processId());
    if (group > 0)
        ::kill(-group, SIGKILL);
    waitForFinished(10000);
}

void ConverterProcess::setupChildProcess()
{
    // Runs in the child between fork and exec.
    ::setpgid(0, 0);
}
