/*
 * Runs a private copy of the shipped program and connects the UI driver to it. First prepare lays
 * out the instance's folders, copies the application and writes its config.xml; start then
 * launches that copy with an environment pointing into those folders and retries the driver's
 * socket until it answers, the program ends or the time is up. Standard output and error share one
 * file, which output and qmlWarnings read back. Ending goes through stop, whose exit code
 * stopCleanly combines with the QML warnings, or through kill.
 */
#include "programinstance.h"

#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <csignal>

namespace {

// Copies hidden and empty folders too, and stops at the first file that fails, leaving what is
// already copied. QFile::copy does not overwrite, so a file already at the target counts as a
// failure.
bool copyFolder(const QString& from, const QString& to, QString* error)
{
    QDirIterator it(
        from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString source = it.next();
        // The part below the source folder, with its leading slash: from "/a/bin", the file
        // "/a/bin/lib/x.so" gives "/lib/x.so". So `from` must not end in a slash.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(source, target)) {
            *error = QStringLiteral("cannot copy %1 to %2").arg(source, target);
            return false;
        }
    }
    return true;
}

// A port nobody listens on now, for the instance's report server.
quint16 freePort()
{
    // Port 0 lets the system choose a free port; the probe closes on return, which leaves that
    // port for the program to open.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Used both for the plug-in's argument and for the driver's connection, which must name the same
// socket. The system limits such a path to about a hundred bytes, so the instance's folder has to
// be short.
QString socketPath(const QString& folder)
{
    return folder + QStringLiteral("/driver.sock");
}

} // namespace

ProgramInstance::ProgramInstance(const QString& folder)
    : m_folder(folder)
{
}

ProgramInstance::~ProgramInstance()
{
    if (isRunning())
        stop(10000);
}

bool ProgramInstance::prepare(quint16 cloudPort, const QByteArray& cloudCertificate, QString* error)
{
    // These are the folders start names in the environment. Existing ones are kept with their
    // contents, so preparing again renews the application but not the user's data.
    for (const char* d : { "home", "data", "config", "runtime", "tmp" })
        QDir().mkpath(m_folder + QLatin1Char('/') + QLatin1String(d));
    // A runtime folder is expected to be open to its owner alone (0700).
    QFile::setPermissions(
        m_folder + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Emptied first because copyFolder fails on files that exist.
    QDir(appDir()).removeRecursively();
    if (!copyFolder(TestSupport::shippedAppDir(), appDir(), error))
        return false;
    QFile::remove(appDir() + QStringLiteral("/cloudsim")); // the emulator runs apart
    const QString port = QString::number(cloudPort);
    // %1 is the emulator's port in all its places, %2 the report server's port and %3 the whole
    // Certificate element or nothing. PEM text has no characters that XML would need escaped.
    const QString config = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"
        "    <VelMora>\n        <Host>127.0.0.1</Host>\n        <Port>%1</Port>\n"
        "        <DownloadPage>http://127.0.0.1:%1/download</DownloadPage>\n%3    </VelMora>\n"
        "    <UserCenter>\n        <Host>127.0.0.1</Host>\n        <Port>%1</Port>\n    </UserCenter>\n"
        "    <LocalReport>\n        <Host>127.0.0.1</Host>\n        <Port>%2</Port>\n    </LocalReport>\n"
        "</Config>\n")
                               .arg(port)
                               .arg(freePort())
                               .arg(cloudCertificate.isEmpty()
                                       ? QString()
                                       : QStringLiteral("        <Certificate>\n%1        </Certificate>\n")
                                             .arg(QString::fromLatin1(cloudCertificate)));
    // The copied file keeps the shipped one's permissions, so a read-only config.xml is replaced
    // rather than written over.
    QFile::remove(appDir() + QStringLiteral("/config.xml"));
    if (!TestSupport::writeFile(appDir() + QStringLiteral("/config.xml"), config.toUtf8())) {
        *error = QStringLiteral("cannot write config.xml");
        return false;
    }
    return true;
}

bool ProgramInstance::start(const QString& display, QString* error, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder + QStringLiteral("/home/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), m_folder + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A value inherited from the tester's shell would change how the program renders.
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
    // The synthetic camera and microphone, whatever devices the machine has: what a recording
    // holds is then known.
    env.insert(QStringLiteral("MEDIAFORGE_SYNTHETIC"), QStringLiteral("Synthetic Camera=640x480@25"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmora.*.info=true"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VELMORA_UIDRIVER_PLUGIN_DIR));
    // The text after the colon reaches UiDriverPlugin::create as its socketPath.
    env.insert(
        QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("velmorauidriver:") + socketPath(m_folder));
    m_process.setProcessEnvironment(env);
    // Into a file: a pipe nobody reads while the test waits on the driver would fill and stop it.
    m_process.setStandardOutputFile(m_folder + QStringLiteral("/velmora.out"), QIODevice::Append);
    // QML warnings go to standard error; merged, they land in the file that qmlWarnings searches.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setWorkingDirectory(appDir());
    m_process.start(appDir() + QStringLiteral("/velmora"), {});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("the program did not start: %1").arg(m_process.errorString());
        return false;
    }
    // Widened before the multiplication, so that a long time limit does not overflow an int.
    QDeadlineTimer deadline(qint64(timeoutMs) * kUiTimeScale);
    // The first tries may fail simply because the program has not opened its socket yet. When the
    // time runs out the program is left running, for stop or the destructor to end.
    while (!m_driver.connectTo(socketPath(m_folder), 500)) {
        if (!isRunning() || deadline.hasExpired()) {
            *error = QStringLiteral("%1; the program wrote:\n%2")
                         .arg(isRunning() ? m_driver.lastError() : QStringLiteral("the program ended"),
                             output());
            return false;
        }
    }
    return true;
}

// The time limit is multiplied by kUiTimeScale: 30000 with a scale of 2 waits 60000 ms. A program
// that dies of the signal instead of exiting counts as a crash and gives -1.
int ProgramInstance::stop(int timeoutMs)
{
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (m_process.waitForFinished(timeoutMs * kUiTimeScale))
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.kill();
    // Collects the killed process, so that isRunning is false afterwards.
    m_process.waitForFinished(5000);
    return -1;
}

QString ProgramInstance::stopCleanly()
{
    // Takes in -1 as well, so a crash or a forced kill is reported with the output's last 3000
    // characters.
    if (stop() != 0)
        return QStringLiteral("the program did not end cleanly:\n") + output().right(3000);
    return qmlWarnings().join(QLatin1Char('\n'));
}

bool ProgramInstance::kill()
{
    // No SIGTERM comes first, so the program's shutdown code does not run; the instance's folders
    // stay as they were for another start.
    m_process.kill();
    return m_process.waitForFinished(10000);
}

QString ProgramInstance::output() const
{
    return QString::fromUtf8(TestSupport::readFile(m_folder + QStringLiteral("/velmora.out")));
}

QStringList ProgramInstance::qmlWarnings() const
{
    // Searches the whole file, to which each start appends: a warning from a first run is found
    // again after the second.
    return output().split(QLatin1Char('\n')).filter(QStringLiteral("qrc:/"));
}
