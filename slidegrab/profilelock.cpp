#include "slidegrab/profilelock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ProfileLock::~ProfileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProfileLock::tryLock(const QString& path)
{
    if (m_fd >= 0)
        return false;
    // Close-on-exec: no child that other threads of the program start inherits the lock; only the
    // converter gets it, explicitly. No following links: nothing may redirect the lock file.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}
