#include "slidegrab/converterprocess.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Runs the converter in the background so that the shell stays free to take the parent-death
// signal (SIGTERM), on which it kills its whole group, itself included.
const QString kGuard = QStringLiteral("trap 'kill -KILL 0' TERM\n\"$@\" &\nwait $!\n");

} // namespace

ConverterProcess::ConverterProcess(QObject* parent)
    : QProcess(parent)
    , m_parentPid(::getpid())
{
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

ConverterProcess::~ConverterProcess()
{
    // Never leave a converter behind, whatever path the caller took out.
    killGroup();
    killLeftovers();
}

QString ConverterProcess::resolve(const QString& program)
{
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

void ConverterProcess::startConverter(const QString& executable, const QStringList& arguments)
{
    start(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), kGuard, QStringLiteral("slidegrab-guard"), executable }
            + arguments,
        QIODevice::ReadOnly);
}

void ConverterProcess::startOffice(const QString& executable, const QStringList& arguments)
{
    m_deathSignal = SIGKILL;
    start(executable, arguments, QIODevice::ReadOnly);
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
    // Runs in the child between fork and exec: only async-signal-safe calls, and the descriptor
    // flag changes the child's copy only. When the caller died before the request took effect the
    // signal never comes: the child has been handed to another parent, so it leaves at once.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, m_deathSignal);
    if (::getppid() != static_cast<pid_t>(m_parentPid))
        ::_exit(127);
    if (m_passedFd >= 0)
        ::fcntl(m_passedFd, F_SETFD, ::fcntl(m_passedFd, F_GETFD) & ~FD_CLOEXEC);
}
