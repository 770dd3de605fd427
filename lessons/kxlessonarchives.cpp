#include "lessons/kxlessonarchives.h"

#include "core/kxdirhelper.h"
#include "core/kxfilebatch.h"
#include "core/kxfolderhandle.h"
#include "core/kxlogwriter.h"
#include "core/kxscratchfiles.h"
#include "packwell/packwell.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void log(const QString& message)
{
    KxLogWriter::instance().write(QStringLiteral("KxLessonArchives, %1").arg(message));
}

QString uniqueSuffix()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const QString kUuidPattern = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

// The temporary folder an unpack into the folder named `folderName` uses, beside that folder.
QString unpackFolderName(const QString& folderName)
{
    return QStringLiteral(".") + folderName + QStringLiteral(".unpack-") + uniqueSuffix();
}

QRegularExpression unpackFolderPattern(const QString& folderName)
{
    return QRegularExpression(
        QStringLiteral("^\\.%1\\.unpack-%2$").arg(QRegularExpression::escape(folderName), kUuidPattern));
}

// The temporary archive a zip into `archiveName` writes, beside the archive.
QRegularExpression partialArchivePattern(const QString& archiveName)
{
    return QRegularExpression(
        QStringLiteral("^%1\\.%2\\.part$").arg(QRegularExpression::escape(archiveName), kUuidPattern));
}

// Opens the folder `name` in the open folder `parent` as a plain folder of this user, making it
// when it is missing. Whatever else stands at the name and is no file of the lesson (a link, a
// pipe, a socket, a device) is removed and replaced by a folder: it is never followed. A file
// where a folder goes, or a folder of another user, is refused. The lesson's folders are the
// user's alone (0700): a folder made earlier with a wider mode is closed to others.
KxFolderHandle openPlainFolder(int parent, const QByteArray& name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            KxFolderHandle folder(fd);
            struct stat st { };
            if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
                return KxFolderHandle();
            if ((st.st_mode & 0077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
                return KxFolderHandle();
            return folder;
        }
        if (errno == ENOENT) {
            if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
                return KxFolderHandle();
            continue;
        }
        if (errno != ELOOP && errno != ENOTDIR)
            return KxFolderHandle();
        struct stat st { };
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode)
            || S_ISDIR(st.st_mode) || ::unlinkat(parent, name.constData(), 0) != 0)
            return KxFolderHandle();
    }
    return KxFolderHandle();
}

// Opens `relative` ("/"-separated, "" for `root` itself) below `root`, folder by folder.
KxFolderHandle openPlainPath(int root, const QString& relative)
{
    KxFolderHandle current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!current.isOpen())
            break;
        current = openPlainFolder(current.fd(), QFile::encodeName(part));
    }
    return current;
}
} // namespace

KxLessonArchives::Listing KxLessonArchives::list(const QString& folder, const Takes& takes)
{
    // The same entries packwell's own walk takes (no hidden or system entries, no symbolic
    // links), in its order: depth first, a folder's files before its sub-folders.
    Listing listing;
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QDir root(base);
    constexpr QDir::Filters listed = QDir::NoSymLinks | QDir::NoDotAndDotDot;
    // Whether anything is listed in `at`.
    const std::function<bool(const QString&)> walk = [&](const QString& at) {
        const QDir dir(at);
        bool holds = false;
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files | listed, QDir::Unsorted)) {
            if (takes && !takes(root.relativeFilePath(file.absoluteFilePath())))
                continue;
            listing.files.append(file.absoluteFilePath());
            holds = true;
        }
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | listed, QDir::Unsorted)) {
            if (!walk(sub.absoluteFilePath()))
                listing.emptyFolders.append(sub.absoluteFilePath());
            holds = true;
        }
        return holds;
    };
    walk(base);
    return listing;
}

bool KxLessonArchives::hasContent(const QStringList& files)
{
    // What packwell refuses as nothing to zip. A listed file that cannot even be looked at counts
    // as content, so that zipping it fails instead of the folder passing for empty.
    for (const QString& path : files) {
        const QFileInfo file(path);
        if (!file.exists() || file.size() > 0)
            return true;
    }
    return false;
}

KxLessonArchives::ZipResult KxLessonArchives::zipFolder(
    const QString& folder, const QString& archive, const Takes& takes)
{
    const QFileInfo target(archive);
    KxScratchFiles::sweep(target.absolutePath(), partialArchivePattern(target.fileName()), false);
    // New contents that a killed save left are no part of the lesson.
    KxFileBatch::removeLeftovers(folder);
    if (QFile::exists(archive) && !QFile::remove(archive)) {
        log(QStringLiteral("cannot remove the earlier archive %1").arg(archive));
        return ZipResult::Failed;
    }
    const Listing listing = list(folder, takes);
    if (!hasContent(listing.files))
        return ZipResult::Empty;
    const QString temporary = archive + QLatin1Char('.') + uniqueSuffix() + QStringLiteral(".part");
    KxScratchFiles::claim(temporary);
    Packwell packwell;
    QObject::connect(
        &packwell, &Packwell::progress, &packwell,
        [](int state, qlonglong total, qlonglong done) {
            qDebug() << "zip progress" << state << total << done;
        },
        Qt::DirectConnection);
    ZipResult result = ZipResult::Zipped;
    if (!packwell.ZipFiles(listing.files, listing.emptyFolders, temporary,
            QDir::cleanPath(QFileInfo(folder).absoluteFilePath()), QString(), QString(), QString(),
            nullptr)) {
        log(QStringLiteral("zip %1 failed, state %2").arg(folder).arg(int(packwell.GetZIPState())));
        result = ZipResult::Failed;
    } else if (!QFile::rename(temporary, archive)) {
        log(QStringLiteral("cannot move %1 to %2").arg(temporary, archive));
        result = ZipResult::Failed;
    }
    if (result == ZipResult::Failed)
        QFile::remove(temporary);
    KxScratchFiles::release(temporary);
    return result;
}

bool KxLessonArchives::unpack(const QString& archive, const QString& destination, bool printProgress)
{
    const QFileInfo target(QDir::cleanPath(destination));
    // Unpack folders that a crash left beside this folder go first.
    KxScratchFiles::sweep(target.absolutePath(), unpackFolderPattern(target.fileName()), false);
    const QString temporary = target.absolutePath() + QLatin1Char('/') + unpackFolderName(target.fileName());
    KxScratchFiles::claim(temporary);
    Packwell packwell;
    if (printProgress) {
        QObject::connect(
            &packwell, &Packwell::progress, &packwell,
            [](int state, qlonglong total, qlonglong done) {
                qDebug() << "unzip progress" << state << total << done;
            },
            Qt::DirectConnection);
    }
    bool ok = packwell.UnZipFile(archive, temporary, QString(), QString(), QString(), false, nullptr);
    if (!ok)
        log(QStringLiteral("unzip %1 failed, state %2").arg(archive).arg(int(packwell.GetZIPState())));
    else
        ok = moveInto(temporary, target.absoluteFilePath());
    QDir(temporary).removeRecursively();
    KxScratchFiles::release(temporary);
    return ok;
}

bool KxLessonArchives::moveInto(const QString& from, const QString& to)
{
    static const QSet<QString> markers { QStringLiteral("spec.json"), KxDirHelper::recordFileName() };
    const QDir source(from);
    // Listed whole before anything moves, so that the listing never sees its own changes. The
    // unpacked folder holds only files and folders: packwell makes nothing else.
    QStringList folders;
    QMap<QString, QStringList> filesByFolder;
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
            filesByFolder[QFileInfo(relative).path()].append(relative);
    }

    // Every folder on the way is opened without following links, from the lesson folder down, so
    // that nothing that stands in the lesson folder can carry a file outside of it.
    const QFileInfo destination(to);
    const KxFolderHandle lesson(::open(
        QFile::encodeName(destination.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const KxFolderHandle root
        = lesson.isOpen() ? openPlainPath(lesson.fd(), destination.fileName()) : KxFolderHandle();
    if (!root.isOpen()) {
        log(QStringLiteral("%1 is no folder of this user").arg(to));
        return false;
    }
    for (const QString& relative : qAsConst(folders)) {
        if (!openPlainPath(root.fd(), relative).isOpen()) {
            log(QStringLiteral("cannot make %1 in %2").arg(relative, to));
            return false;
        }
    }
    // A file takes the place of whatever stands at its name, a link included (the link itself is
    // replaced, never its target); a folder there fails the move. Each file is made the user's
    // alone (0600) before it moves: the unzip wrote it with the mode of the process's umask.
    const auto moveFiles = [&](const QString& folder, const QStringList& files) {
        const KxFolderHandle into
            = openPlainPath(root.fd(), folder == QLatin1String(".") ? QString() : folder);
        for (const QString& relative : files) {
            const QByteArray unpacked = QFile::encodeName(from + QLatin1Char('/') + relative);
            if (!into.isOpen() || ::fchmodat(AT_FDCWD, unpacked.constData(), 0600, AT_SYMLINK_NOFOLLOW) != 0
                || ::renameat(AT_FDCWD, unpacked.constData(), into.fd(),
                       QFile::encodeName(QFileInfo(relative).fileName()).constData())
                    != 0) {
                log(QStringLiteral("cannot move %1 into %2").arg(relative, to));
                return false;
            }
        }
        return true;
    };
    for (auto group = filesByFolder.cbegin(); group != filesByFolder.cend(); ++group) {
        if (!moveFiles(group.key(), group.value()))
            return false;
    }
    return moveFiles(QString(), last);
}
