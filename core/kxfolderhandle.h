#pragma once

#include <QString>

// An open folder (a file descriptor), closed when it goes. Move-only.
class KxFolderHandle {
public:
    // Takes over `fd`; -1 holds nothing.
    explicit KxFolderHandle(int fd = -1);
    // Opens the folder at `path` for reading, following links; holds nothing when that fails.
    static KxFolderHandle open(const QString& path);

    KxFolderHandle(KxFolderHandle&& other) noexcept;
    KxFolderHandle& operator=(KxFolderHandle&& other) noexcept;
    KxFolderHandle(const KxFolderHandle&) = delete;
    KxFolderHandle& operator=(const KxFolderHandle&) = delete;
    ~KxFolderHandle();

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};
