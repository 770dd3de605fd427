#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The destination folder of an extraction. Archives come from other machines and people, so
// every entry name is checked before anything of the entry is written: a name that is
// absolute, starts with a drive letter, has a ".." component or holds a NUL byte is refused, the joined path
// must stay inside the root, and no existing symbolic link below the root is followed, neither
// as a folder on the way nor as the file itself.
//
// A folder below the root that this object made, or found to be a real folder, is not looked
// at again for the entries that follow (the entries of one folder mostly come together): the
// file itself is always looked at. One extraction at a time; not thread-safe.
class ExtractionRoot {
public:
    // `root` is an absolute path with "/" separators; a trailing "/" is ignored. `rootIsNew`: the
    // extraction made the root itself, so nothing in it is anyone else's.
    explicit ExtractionRoot(const QString& root, bool rootIsNew = false);

    // The absolute path that `name` ("/"-separated, relative) lands on, or an empty string when
    // the name is refused. Does not touch the disk.
    QString resolve(const QString& name) const;

    // True when no existing part of the path of `name` below the root is a symbolic link.
    bool followsNoLink(const QString& name);

    // Creates the folder `relativeFolder` below the root with its missing parents. Fails when a
    // part of it exists and is not a folder, is a link, or cannot be made. The absolute path of
    // each folder made is appended to `made` when it is given, parents first.
    bool makeFolders(const QString& relativeFolder, QStringList* made = nullptr);

    // Removes the folders that `made` lists, deepest first, where they are still empty, and
    // forgets them.
    void removeFolders(const QStringList& made);

    // Whether this extraction made the folder `relativeFolder` ("" for the root): whatever stands
    // in it came from this extraction.
    bool madeFolder(const QString& relativeFolder) const;

    const QString& path() const { return m_root; }

    // Whether `name` passes the checks of resolve(): not absolute, no drive letter, no ".."
    // component, no NUL byte.
    static bool isSafeName(const QString& name);
    // A letter that starts a drive ("C:"): ASCII letters only, so that a name such as
    // "课:导入.txt" is a name and not a drive.
    static bool isDriveLetter(QChar c)
    {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }

private:
    // The paths from the root down to `relative`, one per part ("." parts left out), relative
    // to the root.
    static QStringList stepsOf(const QString& relative);
    QString absolute(const QString& step) const { return m_root + QLatin1Char('/') + step; }

    QString m_root; // cleaned, without trailing "/" ("" for the file system root)
    QSet<QString> m_realFolders; // steps known to be folders, not links, during this extraction
    QSet<QString> m_madeFolders; // steps this extraction made
    bool m_rootIsNew = false;
};
