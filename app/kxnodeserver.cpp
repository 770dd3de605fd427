#include "app/kxnodeserver.h"

#include "app/kxboundprocess.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr int kStartWaitMs = 5000;
}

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
    // Nobody reads the server's output: an unread pipe would fill and stall it.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The server serves the signed-in user's report data folder beside the shipped pages.
    m_process->start(program, { script, KxDirHelper::reportJsonDir() });
    m_process->waitForStarted(kStartWaitMs);
    return m_process->state() == QProcess::Running;
}

bool KxNodeServer::stop()
{
    if (!m_process)
        return true;
    m_process->close();
    const bool stopped = m_process->state() == QProcess::NotRunning;
    delete m_process;
    return stopped;
}
