#include "app/kxnodeserver.h"

#include "app/kxboundprocess.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxreportaccess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr int kStartWaitMs = 5000;
// Node.js listens within a fraction of a second; a machine busy with other work may take longer,
// and a program that gives up starts no more.
constexpr int kListenWaitMs = 20000;
const QByteArray kListening = QByteArrayLiteral("listening ");
} // namespace

KxNodeServer::KxNodeServer(QObject* parent)
    : QObject(parent)
    , m_process(new KxBoundProcess(this))
{
}

KxNodeServer* KxNodeServer::instance()
{
    static KxNodeServer server;
    return &server;
}

QString KxNodeServer::runtimePath()
{
    const QString shipped = KxDirHelper::applicationDir() + QStringLiteral("/node");
    if (QFileInfo(shipped).isExecutable())
        return shipped;
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

bool KxNodeServer::start()
{
    if (!m_process)
        m_process = new KxBoundProcess(this);
    const QString program = runtimePath();
    const QString script = KxDirHelper::applicationDir() + QStringLiteral("/reporthtml/server.js");
    if (program.isEmpty() || !QFileInfo::exists(script)) {
        KxLogWriter::instance().write(
            QStringLiteral("KxNodeServer::start, runtime or script missing: %1 %2").arg(program, script));
        return false;
    }
    KxReportAccess::setServerPort(0);
    m_output.clear();
    // Only the server's first lines are read; its error output is not.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(
        m_process, &QProcess::readyReadStandardOutput, this, &KxNodeServer::readOutput, Qt::UniqueConnection);
    // The server serves the signed-in user's report data folder beside the shipped pages.
    m_process->start(program, { script, KxDirHelper::reportJsonDir() });
    if (!m_process->waitForStarted(kStartWaitMs))
        return false;
    // The key goes through the pipe: a command line is readable by every local user.
    m_process->write(KxReportAccess::key().toLatin1() + '\n');
    m_process->closeWriteChannel();
    QDeadlineTimer deadline(kListenWaitMs);
    while (KxReportAccess::serverPort() == 0 && m_process->state() == QProcess::Running
        && !deadline.hasExpired()) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readOutput();
    }
    if (KxReportAccess::serverPort() == 0) {
        KxLogWriter::instance().write(
            QStringLiteral("KxNodeServer::start, the report server does not listen"));
        m_process->kill();
        m_process->waitForFinished(kStartWaitMs);
        return false;
    }
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &KxNodeServer::onFinished, Qt::UniqueConnection);
    return true;
}

void KxNodeServer::readOutput()
{
    if (!m_process)
        return;
    m_output += m_process->readAllStandardOutput();
    int end;
    while ((end = m_output.indexOf('\n')) >= 0) {
        const QByteArray line = m_output.left(end).trimmed();
        m_output.remove(0, end + 1);
        if (!line.startsWith(kListening) || KxReportAccess::serverPort() != 0)
            continue;
        bool ok = false;
        const uint port = line.mid(kListening.size()).toUInt(&ok);
        if (ok && port > 0 && port < 65536)
            KxReportAccess::setServerPort(quint16(port));
    }
    // A server that prints more than a line or two is not this one: nothing is kept of it.
    if (m_output.size() > 4096)
        m_output.clear();
}

void KxNodeServer::onFinished(int exitCode, QProcess::ExitStatus status)
{
    KxReportAccess::setServerPort(0);
    KxLogWriter::instance().write(
        QStringLiteral("KxNodeServer, the report server ended (%1 %2); the report pages cannot be shown")
            .arg(status == QProcess::NormalExit ? QStringLiteral("exit code")
                                                : QStringLiteral("crashed, code"))
            .arg(exitCode));
    emit ended();
}

bool KxNodeServer::stop()
{
    KxReportAccess::setServerPort(0);
    if (!m_process)
        return true;
    // An ending asked for is no failure.
    disconnect(m_process, nullptr, this, nullptr);
    m_process->close();
    const bool stopped = m_process->state() == QProcess::NotRunning;
    delete m_process;
    return stopped;
}
