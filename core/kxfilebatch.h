#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Replaces a set of files so that after a crash or a power cut each of them holds its old content
// or its new one, whole, for the price of one disk sync for the whole set instead of one per file:
// every new content goes into a file of its own beside its target, the file system is synced once,
// the new files are renamed over their targets, and every folder they lie in is synced. What was
// added and not committed is removed with the batch. The new files are hidden; those that a
// killed batch left in a folder are removed when a batch next writes there, or by
// removeLeftovers(). One thread at a time per batch.
class KxFileBatch {
public:
    KxFileBatch() = default;
    KxFileBatch(const KxFileBatch&) = delete;
    KxFileBatch& operator=(const KxFileBatch&) = delete;
    ~KxFileBatch();

    // Writes the content beside the path (the path itself is not touched yet). False when that
    // cannot be done (a missing folder, a full disk); the path is then one of commit()'s failures.
    bool add(const QString& path, const QByteArray& content);

    // Puts every added file in place and returns the paths that could not be replaced (a failed
    // add included); each of those keeps what it held before. The batch is empty afterwards.
    QStringList commit();

    // Removes the new files that killed batches left in `folder` and every folder below it,
    // never one that a batch of this process still holds. Returns how many went.
    static int removeLeftovers(const QString& folder);

private:
    struct Staged {
        QString target;
        QString written;
        QString folder;
    };
    void discard(const Staged& staged);

    QVector<Staged> m_staged;
    QStringList m_failed;
    QSet<QString> m_swept; // folders whose leftovers this batch has removed
};
