/*
 * Builds a path inside a lesson folder from parts that were read from files. join checks the name
 * and the folder as text first, then puts them together and checks the cleaned result once more.
 * The checks do not look at the disk, so an accepted path need not exist.
 */
#include "lessons/kxlessonpath.h"

#include "core/kxlogwriter.h"

#include <QDir>
#include <QUuid>

bool KxLessonPath::isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    // Only an ASCII letter before the colon counts as a drive: "C:a" is refused, "1:a" passes.
    const bool driveLetter = name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 128
        && name.at(0).isLetter();
    return !driveLetter;
}

bool KxLessonPath::isAllowedFolder(const QString& folder, const QStringList& allowedFolders)
{
    static const QString idTail = QStringLiteral("/{id}");
    for (const QString& allowed : allowedFolders) {
        if (!allowed.endsWith(idTail)) {
            if (folder == allowed)
                return true;
            continue;
        }
        // Keeps the slash of the tail: "images/{id}" has 11 characters, 11 - 5 + 1 = 7, which
        // leaves "images/".
        const QString prefix = allowed.left(allowed.size() - idTail.size() + 1);
        if (!folder.startsWith(prefix))
            continue;
        const QString idText = folder.mid(prefix.size());
        // Only the braced form that the program writes (the null id included); QUuid would also
        // take other spellings.
        if (idText.compare(QUuid(idText).toString(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool KxLessonPath::liesInside(const QString& path, const QString& folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    // The added slash keeps a sibling out: "/a/l2/x" does not lie inside "/a/l". The folder itself
    // does not count as inside either.
    return cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

QString KxLessonPath::join(const QString& lessonFolder, const QString& folder, const QString& name,
    const QStringList& allowedFolders, const QString& tag)
{
    QString joined;
    if (isPlainName(name) && isAllowedFolder(folder, allowedFolders)) {
        joined = lessonFolder;
        if (!joined.endsWith(QLatin1Char('/')))
            joined += QLatin1Char('/');
        if (!folder.isEmpty())
            joined += folder + QLatin1Char('/');
        joined += name;
        if (liesInside(joined, lessonFolder))
            return QDir::cleanPath(joined);
    }
    logLine(tag, QStringLiteral("拒绝课程目录以外的文件: path=\"%1\" name=\"%2\"").arg(folder, name));
    return QString();
}
