#pragma once

#include <QString>

// The temporary files of packwell (".packwell-<16 hex digits>.part"): an entry being extracted
// beside its final name, an archive being written beside the old one. While its call runs, each
// is held under an exclusive lock (flock) that the kernel drops when the process ends in any way,
// so a file that a killed call left is one that no one holds, and sweep() removes it.
class PartFiles {
public:
    PartFiles() = delete;

    // Creates a new temporary file in `folder`, never an existing file or link, and locks it.
    // Returns its descriptor (the caller closes it, which drops the lock) and sets `path`; -1 with
    // errno set when the file cannot be made.
    static int create(const QString& folder, QString* path);

    // Removes the temporary files in `folder` (not below it) that no running call holds. Returns
    // how many went.
    static int sweep(const QString& folder);
};
