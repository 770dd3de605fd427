#pragma once

#include <unistd.h>

// An open file (a file descriptor), closed when it goes; for the few places that need the POSIX
// calls Qt does not offer (O_NOFOLLOW, O_EXCL, link). KxFolderHandle holds an open folder.
class KxFileHandle {
public:
    // Takes over `fd`; -1 holds nothing.
    explicit KxFileHandle(int fd = -1)
        : m_fd(fd)
    {
    }
    ~KxFileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KxFileHandle(const KxFileHandle&) = delete;
    KxFileHandle& operator=(const KxFileHandle&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};
