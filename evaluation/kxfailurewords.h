#pragma once

#include <QString>

// The cause of a failed write in the teacher's words. The save class and the recorder tell only
// that a write failed; the one cause a teacher can act on, a full disk, is read from the file
// system the write went to, after the failure.
class KxFailureWords {
public:
    KxFailureWords() = delete;

    // Whether the file system that holds `path` (a file or folder, which need not exist; its
    // nearest existing folder is asked) has less room than a record file or a clip's index needs.
    static bool diskFull(const QString& path);
    // `failure`, followed by "(磁盘空间不足)" when diskFull(path) and it says nothing of it yet;
    // an empty failure (none) stays empty.
    static QString withCause(const QString& failure, const QString& path);
};
