/*
 * Runs dbus-daemon as a child process and takes the bus address from the first line it prints, all
 * within one deadline.
 */
#include "privatesessionbus.h"

#include <QDeadlineTimer>

QByteArray PrivateSessionBus::start(QString* error, int timeoutMs)
{
    // With --nofork the daemon stays the child itself, so the kill in stop() reaches it.
    m_process.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    QDeadlineTimer deadline(timeoutMs);
    if (!m_process.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
        return {};
    }
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("dbus-daemon named no address within %1 ms").arg(timeoutMs);
            return {};
        }
        // Waits 1 to 1000 ms a round: with 30000 ms left it waits 1000, with none left 1, then
        // looks at deadline and state again.
        m_process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 1000)));
    }
    return m_process.readLine().trimmed();
}

void PrivateSessionBus::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}
