/*
 * Wraps a descriptor so that one object at a time owns and closes it.
 */
#include "core/kxfolderhandle.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

KxFolderHandle::KxFolderHandle(int fd)
    : m_fd(fd)
{
}

KxFolderHandle KxFolderHandle::open(const QString& path)
{
    return KxFolderHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

KxFolderHandle::KxFolderHandle(KxFolderHandle&& other) noexcept
    : m_fd(other.m_fd)
{
    // Otherwise both destructors would close the same descriptor.
    other.m_fd = -1;
}

KxFolderHandle& KxFolderHandle::operator=(KxFolderHandle&& other) noexcept
{
    // The descriptor held here until now passes to `other`, whose destructor closes it.
    std::swap(m_fd, other.m_fd);
    return *this;
}

KxFolderHandle::~KxFolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
