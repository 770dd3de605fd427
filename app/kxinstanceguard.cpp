#include "app/kxinstanceguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Each round ends when someone else changed the path under us; a start that keeps losing those
// races does not run rather than run unguarded.
constexpr int kAttempts = 8;

int lockNow(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}
} // namespace

KxInstanceGuard::KxInstanceGuard(const QString& name)
    : KxInstanceGuard(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), name)
{
}

KxInstanceGuard::KxInstanceGuard(const QString& folder, const QString& name)
    : m_path(folder + QLatin1Char('/') + name + QStringLiteral(".lock"))
{
}

KxInstanceGuard::~KxInstanceGuard()
{
    m_watcher.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool KxInstanceGuard::acquire()
{
    if (m_fd >= 0 && pathHolds(m_fd))
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (takePath()) {
        case Take::Held:
            return true;
        case Take::HeldByOther:
            return false;
        case Take::Retry:
            continue;
        case Take::Impossible:
            qWarning("instance lock %s cannot be made; not guarding", qPrintable(m_path));
            return true;
        }
    }
    qWarning("instance lock %s keeps being replaced; not starting", qPrintable(m_path));
    return false;
}

KxInstanceGuard::Take KxInstanceGuard::takePath()
{
    const QByteArray path = QFile::encodeName(m_path);
    // O_NONBLOCK: a FIFO put in its place must not stall the start.
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return makeInPlace();
        // A link (ELOOP), a folder (EISDIR), a socket (ENXIO) or a file this user may not open.
        return removeEntry() ? Take::Retry : Take::Impossible;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return removeEntry() ? Take::Retry : Take::Impossible;
    }
    if (lockNow(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Take::HeldByOther : Take::Impossible;
    }
    // Locked, but what lies at the path may have changed between the open and the lock.
    if (!pathHolds(fd)) {
        ::close(fd);
        return Take::Retry;
    }
    hold(fd);
    return Take::Held;
}

KxInstanceGuard::Take KxInstanceGuard::makeInPlace()
{
    // Made (0600, never through a link) and locked under a name of its own first, then linked in:
    // link() fails when anything appeared at the path meanwhile, so the file at the path is locked
    // from its first moment on.
    const QByteArray path = QFile::encodeName(m_path);
    QByteArray aside = path + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0)
        return Take::Impossible;
    if (lockNow(fd) != 0) {
        ::unlink(aside.constData());
        ::close(fd);
        return Take::Impossible;
    }
    const int linked = ::link(aside.constData(), path.constData());
    const int error = errno;
    ::unlink(aside.constData());
    if (linked != 0) {
        ::close(fd);
        return error == EEXIST ? Take::Retry : Take::Impossible;
    }
    hold(fd);
    return Take::Held;
}

bool KxInstanceGuard::removeEntry() const
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    // Removing the entry never touches what a link points at; a folder's own links go the same way.
    if (S_ISDIR(st.st_mode))
        return QDir(m_path).removeRecursively();
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

bool KxInstanceGuard::pathHolds(int fd) const
{
    struct stat atPath;
    struct stat held;
    return ::lstat(QFile::encodeName(m_path).constData(), &atPath) == 0 && ::fstat(fd, &held) == 0
        && atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino;
}

void KxInstanceGuard::hold(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    watch();
}

void KxInstanceGuard::watch()
{
    if (m_watcher || !QCoreApplication::instance())
        return;
    m_watcher = std::make_unique<QFileSystemWatcher>();
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(), [this] {
        if (!acquire())
            qWarning("instance lock %s was replaced and is held by another process", qPrintable(m_path));
    });
}
