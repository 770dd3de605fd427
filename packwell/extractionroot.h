#pragma once

#include <QString>
#include <QStringList>

// The destination folder of an extraction. Archives come from other machines and people, so
// every entry name is checked before anything of the entry is written: a name that is
// absolute, starts with a drive letter, has a ".." component or holds a NUL byte is refused, the joined path
// must stay inside the root, and no existing symbolic link below the root is followed, neither
// as a folder on the way nor as the file itself.
class ExtractionRoot {
public:
    // `root` is an absolute path with "/" separators; a trailing "/" is ignored.
    explicit ExtractionRoot(const QString& root);

    // The absolute path that `name` ("/"-separated, relative) lands on, or an empty string when
    // the name is refused. Does not touch the disk.
    QString resolve(const QString& name) const;

    // True when no existing part of the path of `name` below the root is a symbolic link.
    bool followsNoLink(const QString& name) const;

    // Creates the folder `relativeFolder` below the root with its missing parents. Fails when a
    // part of it exists and is not a folder, is a link, or cannot be made.
    bool makeFolders(const QString& relativeFolder) const;

    const QString& path() const { return m_root; }

private:
    static bool isSafeName(const QString& name);
    // The absolute paths from the root down to `relative`, one per part ("." parts left out).
    QStringList stepsOf(const QString& relative) const;

    QString m_root; // cleaned, without trailing "/" ("" for the file system root)
};
