#include "slidegrab/warmoffice.h"

#include "slidegrab/officepipe.h"
#include "slidegrab/officeprofile.h"
#include "slidegrab/slidegrab.h"
#include "slidegrab/slidegrablogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The exit code with which a first start on a new profile asks its launcher to start it again.
constexpr int kRestartExitCode = 81;
constexpr int kMaxStarts = 3;

const QString kConvertingMarker = QStringLiteral("/slidegrab-converting");

int remainingMs(const Clock::time_point& deadline)
{
    return int(std::max<qint64>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

bool identify(const QString& path, dev_t* device, ino_t* inode)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

// Whether an office has started on the profile before (it notes the first start in its settings).
bool readsAsStarted(const QString& profilePath)
{
    QFile settings(profilePath + QStringLiteral("/user/registrymodifications.xcu"));
    return settings.open(QIODevice::ReadOnly) && settings.readAll().contains("ooSetupInstCompleted");
}

} // namespace

WarmOffice& WarmOffice::instance()
{
    static WarmOffice office;
    return office;
}

WarmOffice::~WarmOffice()
{
    // The program ends: no office outlives it. The keeper's end would kill it too (the parent-death
    // signal), but not reap it.
    m_child.kill();
    if (!m_socketPath.isEmpty())
        ::unlink(QFile::encodeName(m_socketPath).constData());
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_keeper.joinable())
        m_keeper.join();
}

void WarmOffice::runOnKeeper(const std::function<void()>& task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_keeper.joinable())
        m_keeper = std::thread([this] { keep(); });
    m_task = task;
    m_wake.notify_all();
    m_taskDone.wait(lock, [this] { return !m_task; });
}

void WarmOffice::keep()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (m_task) {
            m_task();
            m_task = nullptr;
            m_taskDone.notify_all();
            continue;
        }
        if (m_running && Clock::now() >= m_idleUntil) {
            // Idle past its time: ended, unless a call has just taken it.
            lock.unlock();
            if (m_use.try_lock()) {
                qCInfo(lcSlideGrab, "ending the kept office on %s after its idle time",
                    qUtf8Printable(m_profilePath));
                stop(false);
                m_use.unlock();
            }
            lock.lock();
            // A call that holds it sets a new idle time when done; until then, look again later.
            if (m_running && Clock::now() >= m_idleUntil)
                m_idleUntil = Clock::now() + std::chrono::seconds(1);
            continue;
        }
        if (m_running)
            m_wake.wait_until(lock, m_idleUntil);
        else
            m_wake.wait(lock);
    }
}

void WarmOffice::setIdleDeadline(bool running, int idleMs)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_running = running;
        m_idleUntil = Clock::now() + std::chrono::milliseconds(idleMs);
    }
    m_wake.notify_all();
}

void WarmOffice::release()
{
    std::unique_lock<std::mutex> use(m_use, std::try_to_lock);
    if (use.owns_lock() && m_child.pid() > 0) {
        qCInfo(lcSlideGrab,
            "ending the kept office on %s: a conversion needs its profile for another converter",
            qUtf8Printable(m_profilePath));
        stop(false);
    }
}

void WarmOffice::stop(bool discardProfile)
{
    m_child.kill();
    if (!m_socketPath.isEmpty())
        ::unlink(QFile::encodeName(m_socketPath).constData());
    m_socketPath.clear();
    if (discardProfile && !m_profilePath.isEmpty())
        OfficeProfile(m_profilePath).discard();
    // The office's copy of the lock went with it; this one goes last.
    m_lock.reset();
    m_key.clear();
    setIdleDeadline(false, 0);
}

QString WarmOffice::lastOutput() const
{
    QFile log(m_profilePath + QStringLiteral("/office.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    if (log.size() > 2000)
        log.seek(log.size() - 2000);
    return QString::fromUtf8(log.readAll()).trimmed();
}

bool WarmOffice::isReusable(const Request& request, const QString& key)
{
    if (m_child.pid() <= 0)
        return false;
    if (!m_child.isRunning()) {
        qCWarning(lcSlideGrab, "the kept office on %s ended by itself (exit code %d): %s",
            qUtf8Printable(m_profilePath), m_child.exitCode(), qUtf8Printable(lastOutput()));
        // It was idle: nothing of a conversion was in flight.
        stop(false);
        return false;
    }
    if (key != m_key) {
        qCInfo(lcSlideGrab, "ending the kept office on %s: this conversion needs another",
            qUtf8Printable(m_profilePath));
        stop(false);
        return false;
    }
    dev_t device = 0;
    ino_t inode = 0;
    if (!identify(request.profilePath, &device, &inode) || device != m_profileDevice
        || inode != m_profileInode || !QFileInfo(request.profilePath + QStringLiteral("/user")).isDir()) {
        qCInfo(lcSlideGrab, "ending the kept office: its profile %s was removed or replaced",
            qUtf8Printable(m_profilePath));
        stop(false);
        return false;
    }
    if (!OfficeProfile(request.profilePath).macroSettingsHold()) {
        // The office runs on what it read at its start, which said no macro runs; a new one reads
        // the settings set again.
        qCWarning(lcSlideGrab, "the macro settings of the profile %s were changed; starting its office again",
            qUtf8Printable(m_profilePath));
        stop(false);
        return false;
    }
    return true;
}

bool WarmOffice::launch(
    const Request& request, const QStringList& arguments, const QProcessEnvironment& environment)
{
    bool started = false;
    const int lockFd = m_lock->descriptor();
    runOnKeeper([&] {
        started = m_child.start(request.executable, arguments, environment, request.profilePath,
            request.profilePath + QStringLiteral("/office.log"), lockFd);
    });
    if (!started)
        qCWarning(lcSlideGrab, "the office %s cannot be started", qUtf8Printable(request.executable));
    return started;
}

bool WarmOffice::start(
    const Request& request, const QString& key, const Clock::time_point& deadline, int* result)
{
    const OfficeProfile profile(request.profilePath);
    if (!m_lock) {
        auto lock = std::make_unique<ProfileLock>();
        if (!QDir().mkpath(QFileInfo(request.profilePath).absolutePath())
            || !lock->tryLock(OfficeProfile::lockPathOf(request.profilePath)))
            return false;
        m_lock = std::move(lock);
    }
    m_profilePath = request.profilePath;
    if (QFileInfo::exists(request.profilePath + kConvertingMarker)) {
        qCWarning(lcSlideGrab, "the office on %s was killed in a conversion; its profile is made afresh",
            qUtf8Printable(request.profilePath));
        profile.discard();
    }
    const QString tmpDir = request.profilePath + QStringLiteral("/tmp");
    if (!profile.prepare() || !(QDir(tmpDir).removeRecursively(), QDir().mkpath(tmpDir))
        || !identify(request.profilePath, &m_profileDevice, &m_profileInode)) {
        m_lock.reset();
        return false;
    }
    QFile::remove(request.profilePath + QStringLiteral("/office.log"));

    const QStringList arguments {
        QStringLiteral("-env:UserInstallation=")
            + QString::fromUtf8(QUrl::fromLocalFile(request.profilePath).toEncoded(QUrl::FullyEncoded)),
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nofirststartwizard"),
        // The document it keeps open: an office with none quits once a conversion is done. An
        // Impress one, so that the presentation code is loaded before the first deck.
        QStringLiteral("private:factory/simpress"),
    };
    QProcessEnvironment environment = request.environment;
    environment.insert(QStringLiteral("TMPDIR"), tmpDir);

    // An office's first start on a new profile makes the profile and then quits, asking to be
    // started again, also after it took a request on its pipe (answered as done, and not carried out).
    // So a new profile is made by a start that ends once it is made, and only then is the office
    // started that takes conversions.
    if (!readsAsStarted(request.profilePath)) {
        QStringList initArguments = arguments;
        initArguments.last() = QStringLiteral("--terminate_after_init");
        for (int starts = 1;; ++starts) {
            if (!launch(request, initArguments, environment)) {
                *result = -1;
                stop(false);
                return true;
            }
            if (!m_child.waitForExit(remainingMs(deadline))) {
                qCWarning(lcSlideGrab, "the office did not make its profile %s in time",
                    qUtf8Printable(request.profilePath));
                *result = SLIDEGRAB_E_TIMEOUT;
                stop(true);
                return true;
            }
            if (m_child.exitCode() == kRestartExitCode && starts < kMaxStarts)
                continue;
            if (m_child.exitCode() != 0) {
                qCWarning(lcSlideGrab, "the office failed to make its profile %s (exit code %d): %s",
                    qUtf8Printable(request.profilePath), m_child.exitCode(), qUtf8Printable(lastOutput()));
                *result = SLIDEGRAB_E_CONVERT;
                stop(true);
                return true;
            }
            break;
        }
    }

    for (int starts = 1;; ++starts) {
        if (!launch(request, arguments, environment)) {
            *result = -1;
            stop(false);
            return true;
        }
        // Its request pipe appears early in its start; the office answers on it once it is ready.
        for (;;) {
            if (!m_child.isRunning())
                break;
            m_socketPath = OfficePipe::find(m_child.pid());
            if (!m_socketPath.isEmpty())
                break;
            if (Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!m_socketPath.isEmpty()) {
            m_key = key;
            setIdleDeadline(true, request.idleMs + request.timeoutMs);
            return true;
        }
        if (m_child.pid() <= 0 && m_child.exitCode() == kRestartExitCode && starts < kMaxStarts)
            continue; // it made the new profile and wants to be started again
        const bool timedOut = m_child.pid() > 0;
        qCWarning(lcSlideGrab, "the office on %s %s: %s", qUtf8Printable(request.profilePath),
            timedOut ? "did not start in time" : "failed to start", qUtf8Printable(lastOutput()));
        *result = timedOut ? SLIDEGRAB_E_TIMEOUT : SLIDEGRAB_E_CONVERT;
        stop(true);
        return true;
    }
}

bool WarmOffice::convert(const Request& request, int* result, QString* pdfPath)
{
    std::unique_lock<std::mutex> use(m_use, std::try_to_lock);
    if (!use.owns_lock())
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs);
    QStringList environment = request.environment.toStringList();
    environment.sort();
    const QString key = request.executable + QLatin1Char('\n') + request.profilePath + QLatin1Char('\n')
        + environment.join(QLatin1Char('\n'));

    for (int attempt = 1;; ++attempt) {
        const bool kept = isReusable(request, key);
        if (!kept) {
            *result = 0;
            if (!start(request, key, deadline, result))
                return false; // the profile cannot be had: nothing was touched
            if (*result != 0)
                return true;
        }
        // The marker tells a later start that this office was killed in a conversion, if it is.
        QFile marker(m_profilePath + kConvertingMarker);
        marker.open(QIODevice::WriteOnly);
        marker.close();
        const OfficePipe::Outcome outcome
            = OfficePipe::send(m_socketPath, request.workDir, request.conversion, remainingMs(deadline));
        if (outcome == OfficePipe::Done) {
            QFile::remove(m_profilePath + kConvertingMarker);
            setIdleDeadline(true, request.idleMs);
            const QString pdf
                = QDir(request.outDir)
                      .filePath(QFileInfo(request.source).completeBaseName() + QStringLiteral(".pdf"));
            if (!QFileInfo(pdf).isFile() && !m_child.isRunning() && m_child.exitCode() == kRestartExitCode
                && attempt < kMaxStarts) {
                stop(false);
                continue;
            }
            // A kept office that answers without a PDF may have lost its state since the last deck
            // (its profile removed under it, say, and partly written again by the office itself, so
            // that the profile check above still passed). The deck gets one fresh office before the
            // missing PDF counts as a failed conversion.
            if (!QFileInfo(pdf).isFile() && kept && attempt < kMaxStarts) {
                qCInfo(lcSlideGrab, "the kept office on %s wrote no PDF for %s; trying a fresh one",
                    qUtf8Printable(m_profilePath), qUtf8Printable(request.source));
                stop(false);
                continue;
            }
            if (!QFileInfo(pdf).isFile()) {
                qCWarning(lcSlideGrab, "the office wrote no PDF for %s: %s", qUtf8Printable(request.source),
                    qUtf8Printable(lastOutput().right(500)));
                *result = SLIDEGRAB_E_CONVERT;
                return true;
            }
            *pdfPath = pdf;
            *result = 0;
            return true;
        }
        if (outcome == OfficePipe::TimedOut || Clock::now() >= deadline) {
            qCWarning(lcSlideGrab, "the office ran past %d ms on %s and was stopped", request.timeoutMs,
                qUtf8Printable(request.source));
            *result = SLIDEGRAB_E_TIMEOUT;
            stop(true);
            return true;
        }
        // Closed: the office went. A first start on a new profile that asked to be started again
        // had not taken the request yet; anything else failed in the conversion.
        m_child.waitForExit(2000);
        const bool restart
            = m_child.pid() <= 0 && m_child.exitCode() == kRestartExitCode && attempt < kMaxStarts;
        if (restart) {
            QFile::remove(m_profilePath + kConvertingMarker);
            stop(false);
            continue;
        }
        qCWarning(lcSlideGrab, "the office failed on %s (exit code %d): %s", qUtf8Printable(request.source),
            m_child.exitCode(), qUtf8Printable(lastOutput().right(500)));
        *result = SLIDEGRAB_E_CONVERT;
        stop(true);
        return true;
    }
}
