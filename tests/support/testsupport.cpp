/*
 * Helpers for tests: file modes and contents, processes and their memory, a full disk, recorded
 * warnings and a count of live QObjects. The file and process helpers keep no state. The warning
 * recorder and the object counter hook into Qt for the whole process and keep their data in
 * variables of this file, so their instances share it; each puts back what it replaced when it is
 * destroyed.
 */
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <sys/statvfs.h>

QT_BEGIN_NAMESPACE
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace TestSupport {

int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask keeps the setuid, setgid and sticky bits, so a folder with mode 02700 does not pass
    // for 0700.
    return int(st.st_mode & 07777);
}

QStringList notPrivate(const QString& root)
{
    QStringList wrong;
    const auto check = [&wrong](const QString& path, bool folder) {
        const int mode = modeOf(path);
        // A path that cannot be read has mode -1 and so is listed as well.
        if (mode != (folder ? 0700 : 0600))
            wrong.append(QStringLiteral("%1 %2").arg(path).arg(mode, 0, 8));
    };
    check(root, true);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A link counts as a file and is judged by its own mode, which on Linux is 0777, so links
        // are listed too.
        check(path, it.fileInfo().isDir() && !it.fileInfo().isSymLink());
    }
    return wrong;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("writeFile: cannot open %s", qPrintable(path));
        return false;
    }
    return file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString shippedAppDir()
{
#ifdef VELMORA_APP_DIR
    return QStringLiteral(VELMORA_APP_DIR);
#else
    return QString::fromLocal8Bit(qgetenv("VELMORA_APP_DIR"));
#endif
}

QString commandLine(const QProcess& process)
{
    QStringList words { process.program() };
    words += process.arguments();
    return words.join(QLatin1Char(' '));
}

bool finishOrKill(QProcess& process, int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so that case is
    // settled first. True means that it ended, not that it succeeded.
    if (process.state() == QProcess::NotRunning)
        return process.error() != QProcess::FailedToStart;
    if (process.waitForFinished(timeoutMs))
        return true;
    qWarning("%s did not finish within %d s; killed", qPrintable(commandLine(process)), timeoutMs / 1000);
    process.kill();
    // Gives the killed process time to go, so that it is not still running when the caller cleans
    // up.
    process.waitForFinished(5000);
    return false;
}

namespace {
    // One "Name:   N kB" line of the process's status, in bytes.
    qint64 statusBytes(qint64 pid, const QByteArray& name)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // "VmRSS:   2048 kB" gives "2048" and so 2097152 bytes. The colon keeps the name from
            // matching a longer one that starts the same way.
            if (line.startsWith(name + ':'))
                return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }
} // namespace

bool leaveFree(const QString& folder, qint64 freeBytes)
{
    struct statvfs fs { };
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    // With 10 MiB available and 1 MiB to leave, the filler takes 9 MiB. It is built in memory and
    // its size must fit an int, so the folder should be on a small file system.
    const QByteArray bytes(int(std::max<qint64>(0, available - freeBytes)), 'f');
    // The flush pushes out what QFile still buffers, so a disk that fills up shows here. The
    // filler stays after the return and keeps the space taken.
    return filler.write(bytes) == bytes.size() && filler.flush();
}

qint64 residentBytes(qint64 pid)
{
    return statusBytes(pid, "VmRSS");
}

// The highest value so far, which does not fall when memory is given back, unlike residentBytes().
qint64 peakResidentBytes(qint64 pid)
{
    return statusBytes(pid, "VmHWM");
}

QString sourceDir()
{
#ifdef VELMORA_SOURCE_DIR
    return QStringLiteral(VELMORA_SOURCE_DIR);
#else
    return QString::fromLocal8Bit(qgetenv("VELMORA_SOURCE_DIR"));
#endif
}

namespace {
    QMutex recorderMutex;
    QStringList recorded;
    // The handler each message goes on to, and the one that was installed before the first recorder.
    QtMessageHandler previousHandler = nullptr;
    QtMessageHandler firstHandler = nullptr;
    // QTest's handler, once its run has ended, hands messages to the handler it replaced; when that is
    // this one, a message would come back here for ever. A message that comes back goes to the first
    // handler instead.
    thread_local bool inRecordingHandler = false;

    void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (inRecordingHandler) {
            if (firstHandler)
                firstHandler(type, context, message);
            return;
        }
        // Debug and info messages are passed on but not recorded. Messages can come from several
        // threads, so the list has a lock.
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
            QMutexLocker lock(&recorderMutex);
            recorded.append(message);
        }
        inRecordingHandler = true;
        if (previousHandler)
            previousHandler(type, context, message);
        inRecordingHandler = false;
    }
} // namespace

WarningRecorder::WarningRecorder()
    : m_previous(qInstallMessageHandler(recordingHandler))
{
    previousHandler = m_previous;
    // Set only once: a later recorder may find another handler in place, and the way out of the
    // loop must not lead back into it.
    if (!firstHandler)
        firstHandler = m_previous;
}

WarningRecorder::~WarningRecorder()
{
    qInstallMessageHandler(m_previous);
}

void WarningRecorder::start()
{
    const QtMessageHandler current = qInstallMessageHandler(recordingHandler);
    // Another handler, such as QTest's, may have been installed since; it becomes the next in
    // line. When this one is still on top, previousHandler stays, or it would point to itself.
    if (current != recordingHandler)
        previousHandler = current;
}

QStringList WarningRecorder::messages()
{
    start();
    QMutexLocker lock(&recorderMutex);
    return recorded;
}

void WarningRecorder::clear()
{
    start();
    QMutexLocker lock(&recorderMutex);
    recorded.clear();
}

namespace {
    // Qt's hook table (QtCore exports it for debugging tools): entry 1 is its size, 3 is called with
    // every new QObject, 4 with every QObject being destroyed.
    constexpr int kHookDataSize = 1;
    constexpr int kAddObjectHook = 3;
    constexpr int kRemoveObjectHook = 4;
    // Atomic, because QObjects are made and destroyed in different threads.
    std::atomic<qint64> liveBalance { 0 };
    void countAdded(QObject*)
    {
        ++liveBalance;
    }
    void countRemoved(QObject*)
    {
        --liveBalance;
    }
} // namespace

LiveObjectCounter::LiveObjectCounter()
    : m_previousAdd(qtHookData[kAddObjectHook])
    , m_previousRemove(qtHookData[kRemoveObjectHook])
{
    // The table must reach entry 4 before it is written.
    Q_ASSERT(qtHookData[kHookDataSize] > quintptr(kRemoveObjectHook));
    // Counting starts at zero here, so the balance is the change since then: an older object that
    // is destroyed takes it below zero. All counters share this number, so only one should be in
    // use at a time.
    liveBalance = 0;
    qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&countAdded);
    qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&countRemoved);
}

LiveObjectCounter::~LiveObjectCounter()
{
    // Puts back the hooks found at the start, which are not called while the counter is in place.
    qtHookData[kAddObjectHook] = m_previousAdd;
    qtHookData[kRemoveObjectHook] = m_previousRemove;
}

qint64 LiveObjectCounter::balance() const
{
    return liveBalance;
}

} // namespace TestSupport
