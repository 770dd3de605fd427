#include "packwell/partfiles.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A name taken by another file is tried again with another number, a few times.
constexpr int kNameTries = 16;
const char kPrefix[] = ".packwell-";
const char kSuffix[] = ".part";
} // namespace

int PartFiles::create(const QString& folder, QString* path)
{
    for (int i = 0; i < kNameTries; ++i) {
        // Hidden, so that a folder walk beside a running call passes over it; short, so that it
        // fits wherever the final name fits.
        const QString name = QStringLiteral("%1/%2%3%4")
                                 .arg(folder, QLatin1String(kPrefix))
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(QLatin1String(kSuffix));
        const QByteArray encoded = QFile::encodeName(name);
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A sweep that comes between the open and the lock finds the file new and empty and
        // passes it over (see below).
        if (::flock(fd, LOCK_EX) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(encoded.constData());
            errno = error;
            return -1;
        }
        *path = name;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int PartFiles::sweep(const QString& folder)
{
    const QByteArray encodedFolder = QFile::encodeName(folder);
    DIR* dir = ::opendir(encodedFolder.constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (length <= sizeof kPrefix - 1 + sizeof kSuffix - 1
            || std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) != 0
            || std::strcmp(entry->d_name + length - (sizeof kSuffix - 1), kSuffix) != 0)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info { };
        // Only a regular file of this user, that no call holds. One made this very moment and not
        // yet locked is still empty and younger than a few seconds: it stays for the next sweep.
        const bool abandoned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && (info.st_size > 0 || info.st_mtime + 5 < ::time(nullptr));
        if (abandoned && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
