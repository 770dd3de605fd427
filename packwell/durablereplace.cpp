/*
 * Both syncs retry when a signal interrupts them, and a failure reaches the caller as false with
 * errno set.
 */
#include "packwell/durablereplace.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool DurableReplace::syncData(int fd)
{
    int result;
    do
        result = ::fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool DurableReplace::syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    // close may change errno, so the sync's own error is put back for the caller.
    errno = error;
    return result == 0 || error == EINVAL;
}
