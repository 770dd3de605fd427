/*
 * Writes a picture through a temporary file and a rename, and flushes a whole file system on
 * request. The helpers report failure through errno, so each caller must save it before another
 * system call can overwrite it.
 */
#include "slidegrab/picturefile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t part = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (part < 0 && errno == EINTR)
            continue;
        // A write that makes no progress sets no errno, so one is given here for save() to report.
        if (part <= 0) {
            if (part == 0)
                errno = ENOSPC;
            return false;
        }
        done += part;
    }
    return true;
}

} // namespace

bool PictureFile::save(const QString& folder, const QString& name, const QByteArray& bytes, QString* error)
{
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken is worth another random one; other errors end the loop at once.
    // The number is padded to 16 hex digits, so 0xab gives 00000000000000ab.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = QFile::encodeName(folder + QStringLiteral("/.") + name
            + QStringLiteral(".%1.new").arg(
                QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        // The temporary lies in the target's own folder because rename() cannot cross file
        // systems.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = reason(errno);
        return false;
    }
    const bool written = writeAll(fd, bytes);
    const int writeError = errno;
    // A file system that reports a failed write only at close (a full share) reports it here.
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    // The write error comes first, since close() may succeed after a failed write.
    if (!written || !closed) {
        *error = reason(!written ? writeError : closeError);
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        *error = reason(errno);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool PictureFile::syncFolder(const QString& folder, QString* error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = reason(errno);
        return false;
    }
    const bool synced = ::syncfs(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced)
        *error = reason(syncError);
    return synced;
}
