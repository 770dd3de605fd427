/*
 * Starts Xvfb as a child process, reads the display number it prints on its standard output and
 * keeps it as the value for DISPLAY; the process runs until the destructor ends it.
 */
#include "xvfbserver.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

XvfbServer::~XvfbServer()
{
    endChildProcess(m_process);
}

bool XvfbServer::start(QString* error, int timeoutMs)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        *error = QStringLiteral("Xvfb is not installed (scripts/deps.sh installs the package xvfb)");
        return false;
    }
    // -displayfd: Xvfb picks a free display itself and writes its number once it accepts clients.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x900x24") });
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // The number may arrive in pieces, so only the newline shows it is whole: "1" and then "2\n"
    // is display 12.
    while (!out.contains('\n')) {
        // Output still buffered from an ended process is read before its end counts as a failure.
        if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0) {
            *error = QStringLiteral("Xvfb ended: %1")
                         .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
            return false;
        }
        if (deadline.hasExpired()) {
            *error = QStringLiteral("Xvfb named no display within %1 ms").arg(timeoutMs);
            // The process may still be running here; it is left to the destructor.
            return false;
        }
        // Waits in slices of 1 to 1000 ms, so both checks above run again: with 250 ms left it
        // waits at most 250.
        m_process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(1000, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(out.left(out.indexOf('\n')).trimmed());
    return true;
}
