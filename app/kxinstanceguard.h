#pragma once

#include <QString>

#include <memory>

class QFileSystemWatcher;

// Keeps the program to one instance per folder: an exclusive lock (flock) on a lock file in the
// folder (the user's runtime folder, or the data folder the program writes), held while this
// object lives. The kernel drops the lock when the process ends,
// also on a crash, so a stale file never blocks a start. Child processes do not inherit it.
//
// The lock only guards while every instance finds the same file at the path. The path is opened
// without following links and must hold a regular file of the user; a link, a folder, any other
// kind of entry or no entry at all is replaced by a new lock file, made and locked aside and then
// linked into place, so that two starts never both succeed through it. While an event loop runs,
// the holder watches the folder and puts a new lock file of its own back in place whenever the
// path no longer holds the one it locked.
class KxInstanceGuard {
public:
    // name: the instance name; the lock file is <runtime folder>/<name>.lock.
    explicit KxInstanceGuard(const QString& name);
    // The lock file is <folder>/<name>.lock.
    KxInstanceGuard(const QString& folder, const QString& name);
    ~KxInstanceGuard();

    KxInstanceGuard(const KxInstanceGuard&) = delete;
    KxInstanceGuard& operator=(const KxInstanceGuard&) = delete;

    // True when this process holds the lock of the file now at the path (taking it, or making
    // a new lock file, when needed); false when another process holds it. When no lock file can
    // be made in the folder at all the guard lets the program run.
    bool acquire();
    QString lockFilePath() const { return m_path; }

private:
    enum class Take { Held, HeldByOther, Retry, Impossible };
    Take takePath();
    Take makeInPlace();
    bool removeEntry() const;
    bool pathHolds(int fd) const;
    void hold(int fd);
    void watch();

    QString m_path;
    int m_fd = -1; // the locked lock file, or -1
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};
