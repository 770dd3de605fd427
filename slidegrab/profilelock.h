#pragma once

#include <QString>

// An exclusive lock on a lock file, held by one holder at a time across threads and processes.
// It is a flock() lock on an open file description of the holder's own: the kernel drops it when
// every descriptor of that description is closed, which happens when the holder and the children
// it passed the descriptor to end in any way (also kill -9), so a crashed holder never leaves a
// stale lock behind. The lock file itself is never removed.
class ProfileLock {
public:
    ProfileLock() = default;
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Takes the lock on path (created with mode 0600 when missing) without waiting. False when
    // another holder has it or the file cannot be opened. Call once per object.
    bool tryLock(const QString& path);

    bool isLocked() const { return m_fd >= 0; }
    // The descriptor that holds the lock, -1 when not locked. A child process that inherits it
    // (see ConverterProcess::passDescriptor) holds the lock for as long as it or its copy lives.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1; // owned; the lock goes with it
};
