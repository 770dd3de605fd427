#pragma once

#include <QString>

// An exclusive lock on a lock file, held by one holder at a time across threads and processes.
// It is a flock() lock on an open file description of the holder's own: the kernel drops it when
// the holder closes it or its process ends in any way (also kill -9), so a crashed holder never
// leaves a stale lock behind. The lock file itself is never removed.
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

private:
    int m_fd = -1; // owned; the lock goes with it
};
