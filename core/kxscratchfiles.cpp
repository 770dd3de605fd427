#include "core/kxscratchfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {
// Guards the claims; also held while a sweep removes an entry, so that nothing is claimed
// between the check and the removal.
QMutex& claimsMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString>& claims()
{
    static QSet<QString> paths;
    return paths;
}

QString key(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

void KxScratchFiles::claim(const QString& path)
{
    const QString cleaned = key(path);
    QMutexLocker lock(&claimsMutex());
    claims().insert(cleaned);
}

void KxScratchFiles::release(const QString& path)
{
    const QString cleaned = key(path);
    QMutexLocker lock(&claimsMutex());
    claims().remove(cleaned);
}

int KxScratchFiles::sweep(const QString& folder, const QRegularExpression& pattern, bool recursive)
{
    // Listed whole first, so that the listing never sees its own removals.
    QStringList matches;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        if (pattern.match(it.fileName()).hasMatch())
            matches.append(it.filePath());
    }
    int removed = 0;
    for (const QString& path : qAsConst(matches)) {
        const QString cleaned = key(path);
        QMutexLocker lock(&claimsMutex());
        if (claims().contains(cleaned))
            continue;
        const QFileInfo info(path);
        // removeRecursively removes links inside as links; a link itself is removed as a file.
        const bool gone
            = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (gone)
            ++removed;
    }
    return removed;
}
