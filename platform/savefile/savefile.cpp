/*
 * Writes a file under a temporary name in the target's own folder and renames it into place once
 * its data is synced. open() keeps the folder in m_folder and the new file in m_fd, write()
 * appends to it and commit() finishes; save() chains the three. A non-empty m_newName means that a
 * file waits to be removed, which cancel() does, also from the destructor. Errors pass through
 * failWith(), whose m_failed is never cleared, so after one the object can only be thrown away.
 */
#include "platform/savefile/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace savefile {

namespace {

    // The mode QFile::setPermissions would give.
    mode_t modeOf(QFileDevice::Permissions permissions)
    {
        const struct {
            QFileDevice::Permissions flags;
            mode_t bit;
        } bits[] = {
            { QFileDevice::ReadOwner | QFileDevice::ReadUser, S_IRUSR },
            { QFileDevice::WriteOwner | QFileDevice::WriteUser, S_IWUSR },
            { QFileDevice::ExeOwner | QFileDevice::ExeUser, S_IXUSR },
            { QFileDevice::ReadGroup, S_IRGRP },
            { QFileDevice::WriteGroup, S_IWGRP },
            { QFileDevice::ExeGroup, S_IXGRP },
            { QFileDevice::ReadOther, S_IROTH },
            { QFileDevice::WriteOther, S_IWOTH },
            { QFileDevice::ExeOther, S_IXOTH },
        };
        mode_t mode = 0;
        for (const auto& b : bits) {
            if (permissions & b.flags)
                mode |= b.bit;
        }
        return mode;
    }

    QByteArray randomSuffix()
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QByteArray suffix(6, Qt::Uninitialized);
        for (char& c : suffix)
            c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        return suffix;
    }

    void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

} // namespace

SaveFile::SaveFile(const QString& path, const QString& ownFolder)
    : m_path(path)
    , m_ownFolder(ownFolder)
{
}

SaveFile::~SaveFile()
{
    cancel();
}

int SaveFile::openFolder()
{
    // The path is cleaned before it is split, so no ".." is left by which the walk below could
    // climb out of the own folder.
    const QFileInfo file(QDir::cleanPath(QFileInfo(m_path).absoluteFilePath()));
    const QString folder = file.path();
    m_name = QFile::encodeName(file.fileName());
    if (m_name.isEmpty() || m_name == "." || m_name == "..") {
        m_error = QStringLiteral("%1 names no file").arg(m_path);
        return -1;
    }
    // O_PATH: the folder is only a place to make and rename the new file in.
    constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    QString own = m_ownFolder.isEmpty() ? QString() : QDir::cleanPath(QDir(m_ownFolder).absolutePath());
    if (!own.isEmpty() && !own.endsWith(QLatin1Char('/')))
        own += QLatin1Char('/');
    // Both sides end in a slash, so an own folder /data/app does not claim /data/apple, while a
    // file directly in /data/app still counts as below.
    const bool below = !own.isEmpty() && (folder + QLatin1Char('/')).startsWith(own);
    int fd = ::open(QFile::encodeName(below ? own : folder).constData(), folderFlags);
    if (fd < 0 || !below) {
        if (fd < 0)
            m_error = qt_error_string(errno);
        return fd;
    }
    QString at = own;
    for (const QString& part : folder.mid(own.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray name = QFile::encodeName(part);
        at += part;
        // Walks one name at a time from the folder already open. With O_PATH, O_NOFOLLOW alone
        // would open a link itself; O_DIRECTORY makes that fail, and fstatat() then tells a link
        // from a missing name.
        const int next = ::openat(fd, name.constData(), folderFlags | O_NOFOLLOW);
        if (next < 0) {
            const int openError = errno;
            struct stat st { };
            const bool link
                = ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            m_error = link ? QStringLiteral("%1 is a symbolic link").arg(QDir::toNativeSeparators(at))
                           : qt_error_string(openError);
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
        at += QLatin1Char('/');
    }
    return fd;
}

bool SaveFile::open(QFileDevice::Permissions permissions)
{
    if (m_fd >= 0 || m_failed)
        return false;
    m_folder = openFolder();
    if (m_folder < 0)
        return failWith(m_error);
    // What stands at the name is looked at, never followed: a link there is replaced by commit().
    struct stat st { };
    if (::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        QString refused;
        // rename() needs write permission on the folder, not on the file, so without the second
        // test a read-only file would be replaced.
        if (S_ISDIR(st.st_mode))
            refused = QStringLiteral("Filename refers to a directory");
        else if (S_ISREG(st.st_mode) && ::faccessat(m_folder, m_name.constData(), W_OK, 0) != 0)
            refused = QStringLiteral("Existing file %1 is not writable").arg(m_path);
        if (!refused.isEmpty()) {
            cancel();
            return failWith(refused);
        }
    }
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // O_EXCL makes a taken name fail with EEXIST; only that error is worth another suffix, up
        // to 100 tries.
        m_newName = m_name + '.' + randomSuffix();
        m_fd = ::openat(
            m_folder, m_newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        // The last name tried was not created here: left set, it would make cancel() unlink
        // someone else's file.
        m_newName.clear();
        const QString reason = qt_error_string(errno);
        cancel();
        return failWith(reason);
    }
    // The mode given to openat() is cut by the umask; fchmod() is not, so the file gets the bits
    // asked for.
    if (::fchmod(m_fd, modeOf(permissions)) != 0)
        return failWithErrno();
    return true;
}

bool SaveFile::write(const char* data, qint64 size)
{
    if (!isOpen())
        return false;
    // A disk that takes part of a write refuses the rest with the reason.
    for (qint64 done = 0; done < size;) {
        // write() may take only a part: if 4 of 10 bytes go out, the next round offers 6 from
        // offset 4. A size of 0 writes nothing and succeeds.
        const ssize_t part = ::write(m_fd, data + done, size_t(size - done));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            return failWithErrno();
        done += part;
    }
    return true;
}

bool SaveFile::commit()
{
    if (!isOpen()) {
        cancel();
        return false;
    }
    // Some file systems tell of a full disk only here.
    if (::fdatasync(m_fd) != 0)
        return failWithErrno();
    const int closed = ::close(m_fd);
    // Cleared before the result is looked at: cancel() on the failure path must not close the
    // number again, as it may already belong to another file.
    m_fd = -1;
    if (closed != 0)
        return failWithErrno();
    // Within the one folder opened at open(): rename() replaces the name itself, a link included.
    if (::renameat(m_folder, m_newName.constData(), m_folder, m_name.constData()) != 0)
        return failWithErrno();
    // The rename has used up this name; cleared, it leaves the destructor's cancel() nothing to
    // remove.
    m_newName.clear();
    closeFd(m_folder);
    return true;
}

void SaveFile::cancel()
{
    closeFd(m_fd);
    // unlinkat() works relative to m_folder, so the folder is closed last.
    if (!m_newName.isEmpty() && m_folder >= 0)
        ::unlinkat(m_folder, m_newName.constData(), 0);
    m_newName.clear();
    closeFd(m_folder);
}

bool SaveFile::failWith(const QString& reason)
{
    m_failed = true;
    m_error = reason;
    return false;
}

bool SaveFile::failWithErrno()
{
    // Read before cancel(), whose system calls may change errno.
    const QString reason = qt_error_string(errno);
    cancel();
    return failWith(reason);
}

bool SaveFile::save(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
    QString* error, const QString& ownFolder)
{
    SaveFile file(path, ownFolder);
    const bool saved = file.open(permissions) && file.write(bytes) && file.commit();
    if (!saved && error)
        *error = file.errorString();
    return saved;
}

} // namespace savefile
