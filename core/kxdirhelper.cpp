/*
 * Builds folder paths by appending to the builder one level up, and creates the folders on the
 * way. A lesson folder runs from the data folder through res, the lesson id and the account id to
 * material or record and their subfolders, each builder passing its result through ensured.
 * Temporary recordings take another route, which checks for links before anything is created.
 * Writing goes through one save function that applies the private file mode.
 */
#include "core/kxdirhelper.h"

#include "core/kxlogwriter.h"
#include "core/kxsavefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <sys/stat.h>

namespace {
// An empty text means no override; the reference returned lets the setter write the same static
// that applicationDir reads.
QString& applicationDirOverride()
{
    static QString folder;
    return folder;
}

// Atomic because any thread may build a lesson path while the account changes.
std::atomic<int> signedInAccountId { 0 };
} // namespace

QString KxDirHelper::dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

QString KxDirHelper::applicationDir()
{
    const QString& forced = applicationDirOverride();
    return forced.isEmpty() ? QCoreApplication::applicationDirPath() : forced;
}

void KxDirHelper::setApplicationDirForTesting(const QString& folder)
{
    applicationDirOverride() = folder;
}

// Later calls alone see the new id; paths already handed out keep the old one.
void KxDirHelper::setAccountId(int accountId)
{
    signedInAccountId.store(accountId);
}

int KxDirHelper::accountId()
{
    return signedInAccountId.load();
}

void KxDirHelper::ensureDir(const QString& path)
{
    // Without a trailing "/" each step of path() below reaches a real parent; "/a/b/" would give
    // "/a/b" first.
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Collects the missing folders, topmost first: with only "/a" there, "/a/b/c" gives "/a/b",
    // then "/a/b/c", the order mkdir needs.
    for (QString at = folder; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent, so the walk must end there.
        if (QFileInfo(at).path() == at)
            break;
    }
    // Made with their mode from the start: never open to others, not even for a moment.
    for (const QString& made : qAsConst(missing))
        ::mkdir(QFile::encodeName(made).constData(), 0700);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo made(folder);
    // isDir follows links, and so would the change of mode: without the link test it would hit the
    // folder a link points to.
    if (made.isDir() && !made.isSymLink() && (made.permissions() & others))
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString KxDirHelper::linkBelowDataDir(const QString& folder)
{
    const QString data = QDir::cleanPath(dataDir());
    // Goes from the folder upwards, so of several links the deepest is returned. The added "/"
    // keeps out the data folder itself and neighbours whose names merely begin alike; a folder
    // outside gives an empty result at once.
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath()); at.startsWith(data + QLatin1Char('/'));
         at = QFileInfo(at).absolutePath()) {
        if (QFileInfo(at).isSymLink())
            return at;
    }
    return QString();
}

// Returns the text as given, not the cleaned path, so the trailing "/" survives for the next
// builder to append to.
QString KxDirHelper::ensured(const QString& folder)
{
    ensureDir(folder);
    return folder;
}

QString KxDirHelper::confDir()
{
    return ensured(dataDir() + QStringLiteral("/conf/"));
}
QString KxDirHelper::resDir()
{
    return ensured(dataDir() + QStringLiteral("/res/"));
}

// With account 7 the folder is res/{lesson id}/7/, so accounts that share a data folder keep
// separate files for one lesson.
QString KxDirHelper::courseDir(const QUuid& lessonId)
{
    return ensured(
        resDir() + lessonId.toString() + QLatin1Char('/') + QString::number(accountId()) + QLatin1Char('/'));
}

QString KxDirHelper::materialDir(const QUuid& id)
{
    return ensured(courseDir(id) + QStringLiteral("material/"));
}
QString KxDirHelper::recordDir(const QUuid& id)
{
    return ensured(courseDir(id) + QStringLiteral("record/"));
}

QString KxDirHelper::originalCoursewaresDir(const QUuid& id)
{
    return ensured(materialDir(id) + QStringLiteral("originalCoursewares/"));
}

QString KxDirHelper::activityIndicatorDir(const QUuid& id)
{
    return ensured(materialDir(id) + QStringLiteral("activityIndicator/"));
}

QString KxDirHelper::evaluationIndicatorDir(const QUuid& id)
{
    return ensured(materialDir(id) + QStringLiteral("evaluationIndicator/"));
}

QString KxDirHelper::seatsTableDir(const QUuid& id)
{
    return ensured(materialDir(id) + QStringLiteral("seatsTable/"));
}

QString KxDirHelper::segmentIndicatorDir(const QUuid& id)
{
    return ensured(materialDir(id) + QStringLiteral("segmentIndicator/"));
}

QString KxDirHelper::coursewaresDir(const QUuid& id)
{
    return ensured(recordDir(id) + QStringLiteral("coursewares/"));
}
QString KxDirHelper::memoirDir(const QUuid& id)
{
    return ensured(recordDir(id) + QStringLiteral("memoir/"));
}
QString KxDirHelper::videoDir(const QUuid& id)
{
    return ensured(recordDir(id) + QStringLiteral("video/"));
}
QString KxDirHelper::audioDir(const QUuid& id)
{
    return ensured(recordDir(id) + QStringLiteral("audio/"));
}
QString KxDirHelper::imageDir(const QUuid& id)
{
    return ensured(recordDir(id) + QStringLiteral("image/"));
}
QString KxDirHelper::mutidataDir(const QUuid& id)
{
    return ensured(recordDir(id) + boardFolderName() + QLatin1Char('/'));
}

QString KxDirHelper::tempFile(const QString& folderName, const QString& suffix)
{
    const QString folder = QDir::toNativeSeparators(dataDir() + QLatin1Char('/') + folderName);
    // A recording holds pupils' faces and voices: none goes through a planted link to a folder
    // of someone else's choosing.
    const QString link = linkBelowDataDir(folder);
    // Ends before a folder is made; callers must treat the empty name as a failure.
    if (!link.isEmpty()) {
        logLine("KxDirHelper::tempFile", QStringLiteral("文件夹是一个链接, 不往里录: %1").arg(link));
        return QString();
    }
    ensureDir(folder);
    // A fresh UUID makes each name new without looking at the folder.
    return folder + QDir::separator() + QUuid::createUuid().toString() + suffix;
}

QString KxDirHelper::tempVideoFile()
{
    return tempFile(QStringLiteral("TempVideo"), QStringLiteral(".mp4"));
}
QString KxDirHelper::tempAudioFile()
{
    return tempFile(QStringLiteral("TempAudio"), QStringLiteral(".mp4"));
}

QString KxDirHelper::tempImageDir()
{
    return ensured(dataDir() + QStringLiteral("/TempImage/"));
}
QString KxDirHelper::downloaderDir()
{
    return ensured(dataDir() + QStringLiteral("/downloader/"));
}
QString KxDirHelper::reportJsonDir()
{
    // The report holds pupils' names and scores: it stays in the user's own folder, closed to
    // everyone else, even when the folder was made earlier with a wider mode (ensureDir).
    return ensured(dataDir() + QStringLiteral("/reportjson/"));
}
QString KxDirHelper::dumpDir()
{
    return ensured(dataDir() + QStringLiteral("/velmora/dump/"));
}

bool KxDirHelper::saveJson(const QString& name, const QJsonDocument& document, const QString& folder)
{
    // The folder is used as given: callers pass folders that end in "/".
    return saveFile(folder + name + QStringLiteral(".json"), document.toJson(QJsonDocument::Compact));
}

// saveJson ends here too, so both pass the same 0600 mode.
bool KxDirHelper::saveFile(const QString& path, const QByteArray& bytes)
{
    return KxSaveFile::save(path, bytes, privateFilePermissions());
}
