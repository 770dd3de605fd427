#pragma once

#include <QString>

// Keeps the program to one instance per user: an exclusive lock (flock) on a lock file in the
// runtime folder, held while this object lives. The kernel drops the lock when the process ends,
// also on a crash, so a stale file never blocks a start. Child processes do not inherit it.
class KxInstanceGuard {
public:
    // name: the instance name; the lock file is <runtime folder>/<name>.lock.
    explicit KxInstanceGuard(const QString& name);
    ~KxInstanceGuard();

    KxInstanceGuard(const KxInstanceGuard&) = delete;
    KxInstanceGuard& operator=(const KxInstanceGuard&) = delete;

    // True when this process now holds the lock (or already did); false when another process
    // holds it. When the lock file cannot be opened at all the guard lets the program run.
    bool acquire();
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_held = false;
};
