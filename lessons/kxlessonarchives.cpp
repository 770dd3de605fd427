#include "lessons/kxlessonarchives.h"

#include "core/kxlogwriter.h"
#include "packwell/packwell.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace {
void log(const QString& message)
{
    KxLogWriter::instance().write(QStringLiteral("KxLessonArchives, %1").arg(message));
}

QString uniqueSuffix()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

bool KxLessonArchives::hasContent(const QString& folder)
{
    // The same files packwell zips: no hidden or system entries, no symbolic links. A listed file
    // that cannot even be looked at counts as content, so that zipping it fails instead of the
    // folder passing for empty.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file(it.filePath());
        if (!file.exists() || file.size() > 0)
            return true;
    }
    return false;
}

KxLessonArchives::ZipResult KxLessonArchives::zipFolder(const QString& folder, const QString& archive)
{
    if (QFile::exists(archive) && !QFile::remove(archive)) {
        log(QStringLiteral("cannot remove the earlier archive %1").arg(archive));
        return ZipResult::Failed;
    }
    if (!hasContent(folder))
        return ZipResult::Empty;
    const QString temporary = archive + QLatin1Char('.') + uniqueSuffix() + QStringLiteral(".part");
    Packwell packwell;
    QObject::connect(&packwell, &Packwell::progress, &packwell,
        [](int state, qlonglong total, qlonglong done) { qDebug() << "zip progress" << state << total << done; },
        Qt::DirectConnection);
    if (!packwell.ZipDir(folder, temporary, QString(), QString(), QString(), nullptr)) {
        log(QStringLiteral("zip %1 failed, state %2").arg(folder).arg(int(packwell.GetZIPState())));
        QFile::remove(temporary);
        return ZipResult::Failed;
    }
    if (!QFile::rename(temporary, archive)) {
        log(QStringLiteral("cannot move %1 to %2").arg(temporary, archive));
        QFile::remove(temporary);
        return ZipResult::Failed;
    }
    return ZipResult::Zipped;
}

bool KxLessonArchives::unpack(const QString& archive, const QString& destination, bool printProgress)
{
    const QFileInfo target(QDir::cleanPath(destination));
    const QString temporary
        = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".unpack-") + uniqueSuffix();
    Packwell packwell;
    if (printProgress) {
        QObject::connect(&packwell, &Packwell::progress, &packwell,
            [](int state, qlonglong total, qlonglong done) { qDebug() << "unzip progress" << state << total << done; },
            Qt::DirectConnection);
    }
    bool ok = packwell.UnZipFile(archive, temporary, QString(), QString(), QString(), false, nullptr);
    if (!ok)
        log(QStringLiteral("unzip %1 failed, state %2").arg(archive).arg(int(packwell.GetZIPState())));
    else
        ok = moveInto(temporary, target.absoluteFilePath());
    QDir(temporary).removeRecursively();
    return ok;
}

bool KxLessonArchives::moveInto(const QString& from, const QString& to)
{
    static const QSet<QString> markers { QStringLiteral("spec.json"), QStringLiteral("data.json") };
    const QDir source(from);
    // Listed whole before anything moves, so that the listing never sees its own changes.
    QStringList folders;
    QStringList files;
    QStringList last;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = source.relativeFilePath(it.filePath());
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            folders.append(relative);
        else if (markers.contains(relative))
            last.append(relative);
        else
            files.append(relative);
    }
    for (const QString& relative : qAsConst(folders)) {
        if (!QDir().mkpath(to + QLatin1Char('/') + relative)) {
            log(QStringLiteral("cannot make %1 in %2").arg(relative, to));
            return false;
        }
    }
    for (const QString& relative : files + last) {
        const QString destination = to + QLatin1Char('/') + relative;
        const QFileInfo existing(destination);
        bool ok = QDir().mkpath(existing.absolutePath());
        if (ok && (existing.exists() || existing.isSymLink()))
            ok = (!existing.isDir() || existing.isSymLink()) && QFile::remove(destination);
        if (!ok || !QFile::rename(from + QLatin1Char('/') + relative, destination)) {
            log(QStringLiteral("cannot move %1 into %2").arg(relative, to));
            return false;
        }
    }
    return true;
}
