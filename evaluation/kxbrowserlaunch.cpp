#include "evaluation/kxbrowserlaunch.h"

#include "core/kxlogwriter.h"

#include <QDir>
#include <QProcess>
#include <QTimer>

namespace {
constexpr int kReasonChars = 300;
} // namespace

KxBrowserLaunch::KxBrowserLaunch(Outcome done)
    : m_done(std::move(done))
{
    m_errors.setFileTemplate(QDir::tempPath() + QStringLiteral("/velmora-browser-XXXXXX.log"));
}

void KxBrowserLaunch::start(const QString& program, const QStringList& arguments, Outcome done)
{
    auto* launch = new KxBrowserLaunch(std::move(done)); // deletes itself once it has told
    // No parent and never deleted while the browser runs: deleting a QProcess kills its process,
    // and the browser is to outlive the evaluation and the program.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // A file, not a pipe: a browser that goes on writing after the program has exited must not
    // meet a closed pipe.
    process->setStandardErrorFile(
        launch->m_errors.open() ? launch->m_errors.fileName() : QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, launch, [launch, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        launch->tell(false, QStringLiteral("浏览器无法启动: %1").arg(process->errorString()));
        process->deleteLater();
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), launch,
        [launch](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && exitCode == 0) {
                launch->tell(true, QString());
                return;
            }
            const QString said = launch->lastErrorLine();
            QString reason = status == QProcess::CrashExit
                ? QStringLiteral("浏览器启动后异常退出")
                : QStringLiteral("浏览器启动后退出(退出码 %1)").arg(exitCode);
            if (!said.isEmpty())
                reason += QStringLiteral(": ") + said;
            launch->tell(false, reason);
        });
    connect(
        process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, &QObject::deleteLater);
    QTimer::singleShot(watchMs, launch, [launch] { launch->tell(true, QString()); });
    process->start();
}

void KxBrowserLaunch::tell(bool opened, const QString& reason)
{
    if (m_told)
        return;
    m_told = true;
    if (!opened)
        logLine("KxBrowserLaunch::start", reason);
    if (m_done)
        m_done(opened, reason);
    deleteLater();
}

QString KxBrowserLaunch::lastErrorLine()
{
    if (!m_errors.isOpen() || !m_errors.seek(0))
        return {};
    const QList<QByteArray> lines = m_errors.readAll().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromUtf8(*it).trimmed();
        if (!line.isEmpty())
            return line.left(kReasonChars);
    }
    return {};
}
