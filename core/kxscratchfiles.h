#pragma once

#include <QRegularExpression>
#include <QString>

// Files and folders that a step of the program makes beside the files it works on (new
// contents not yet in place, an archive being written, an unpacked archive not yet moved) and
// that a crash or a kill leaves behind. A step claims each such path while it uses it;
// sweep() removes what matches a pattern and is not claimed, so that leftovers go at the next
// use of their folder, and never what a step of this process still uses. Thread-safe.
class KxScratchFiles {
public:
    KxScratchFiles() = delete;

    // Marks the path as in use until release(). Claim before the path is made.
    static void claim(const QString& path);
    static void release(const QString& path);

    // Removes the entries of `folder` whose names match `pattern` (files, links, and folders
    // with all they hold, no link followed) and that are not claimed; with `recursive` also
    // in every folder below (links to folders are not entered). Returns how many went.
    static int sweep(const QString& folder, const QRegularExpression& pattern, bool recursive);
};
