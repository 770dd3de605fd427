#pragma once

#include <QString>
#include <QStringList>

// Collects what zipping a folder takes: every listed file, depth-first (a folder's files before
// those of its sub-folders, each level in the order the file system gives), and every
// sub-folder that holds nothing listed. Hidden entries, system entries and symbolic links are
// not listed, so a link can never carry a file from outside the folder into the archive; a
// folder holding only such entries counts as empty. The walked folder itself is never listed.
class FolderWalk {
public:
    // `folder` is an absolute, cleaned path with "/" separators.
    explicit FolderWalk(const QString& folder);

    const QStringList& files() const { return m_files; }
    const QStringList& emptyFolders() const { return m_emptyFolders; }
    // The sum of the files' sizes as the walk found them (the walk stats every file anyway).
    qint64 totalBytes() const { return m_totalBytes; }

private:
    void walk(const QString& folder);

    QStringList m_files;
    QStringList m_emptyFolders;
    qint64 m_totalBytes = 0;
};
