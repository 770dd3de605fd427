#include "slidegrab/converterprocess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

ConverterProcess::ConverterProcess(QObject* parent)
    : QProcess(parent)
{
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

ConverterProcess::~ConverterProcess()
{
    // Never leave a converter behind, whatever path the caller took out.
    killGroup();
    killLeftovers();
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

void ConverterProcess::killLeftovers()
{
    // The leader is reaped, but while any member of its group lives the kernel hands out neither
    // the group's id as a new process id nor the group to anyone else; once the group is empty
    // this finds nobody.
    if (m_group > 0 && state() == QProcess::NotRunning)
        ::kill(-static_cast<pid_t>(m_group), SIGKILL);
}

void ConverterProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: the descriptor flag changes the child's copy only.
    ::setpgid(0, 0);
    if (m_passedFd >= 0)
        ::fcntl(m_passedFd, F_SETFD, ::fcntl(m_passedFd, F_GETFD) & ~FD_CLOEXEC);
}
