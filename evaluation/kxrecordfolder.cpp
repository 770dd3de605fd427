/*
 * Reads the JSON files of a lesson's record folder, works out which board data files and clips
 * they name, and deletes what is named by nothing. Names are gathered in two stages: boardNames
 * walks a document for its references, then clipsOf opens those board files to find the clips
 * behind them. A digest of the finished record decides in takeRunning whether the running record
 * is still current. The results are not cached, so each call sees the folder as it is on disk at
 * that moment.
 */
#include "evaluation/kxrecordfolder.h"

#include "core/kxlogwriter.h"
#include "evaluation/kxboardvalues.h"
#include "lessons/kxlessonpath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
// A missing, unopenable or empty file, or a folder at that path, all give the same empty array. A
// caller that must tell absent from unreadable checks for itself, as finishedBoards does.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Malformed JSON or a root that is not an object becomes an empty object, which then reads as a
// document that names nothing.
QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}
// The board data folder, when it is a plain folder: one that a link stands for may lead
// anywhere, and nothing in it is removed.
bool plainFolder(const QString& path)
{
    // Without a trailing separator, which would look through a link.
    const QFileInfo folder(QDir::cleanPath(path));
    // isDir follows a link to its target, so the link test is needed beside it.
    return folder.isDir() && !folder.isSymLink();
}
} // namespace

KxRecordFolder::KxRecordFolder(QString recordDir)
    : m_dir(std::move(recordDir))
{
}

QSet<QString> KxRecordFolder::boardNames(const QJsonValue& value)
{
    // A set, because several references may name the same file.
    QSet<QString> names;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            names.unite(boardNames(element));
        return names;
    }
    if (!value.isObject())
        return names;
    const QJsonObject object = value.toObject();
    const QString name = object.value(QStringLiteral("name")).toString();
    // The name is later appended to a folder path, so "../data.json" fails on its slash and ".."
    // on its leading dot.
    if (object.value(QStringLiteral("path")).toString() == boardFolderName() && !name.isEmpty()
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.startsWith(QLatin1Char('.')))
        names.insert(name);
    // The walk goes on below an object that was itself a reference, so nested references count
    // too.
    for (auto it = object.begin(); it != object.end(); ++it)
        names.unite(boardNames(it.value()));
    return names;
}

QString KxRecordFolder::digest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool KxRecordFolder::finishedBoards(QSet<QString>* names) const
{
    // Cleared first, so on false the set is empty as well; only the return value tells that apart
    // from a record without boards.
    names->clear();
    const QString path = m_dir + recordFileName();
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Parsed with an error check instead of through readObject, which would turn a damaged record
    // into one that names nothing.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *names = boardNames(document.object());
    return true;
}

QJsonObject KxRecordFolder::takeRunning(QJsonObject* replacedBy) const
{
    if (replacedBy)
        *replacedBy = QJsonObject();
    const QString runningPath = m_dir + runningFileName();
    const QJsonObject running = readObject(runningPath);
    if (!running.value(QStringLiteral("evaluationRecord")).isObject())
        return QJsonObject();
    const QString finishing = running.value(finishingKey()).toString();
    if (finishing.isEmpty())
        return running;
    // The digest and the record parsed further down come from this one read, so the names kept
    // belong to exactly the bytes that were compared.
    const QByteArray finished = readAll(m_dir + recordFileName());
    // Killed before the record was committed: the running record holds everything and goes on.
    if (finished.isEmpty() || digest(finished) != finishing)
        return running;
    // Killed after the commit, before the running record went: it is older than what replaced
    // it. The file goes first, so that a kill here never leaves it naming files that are gone.
    logLine("KxRecordFolder::takeRunning",
        QStringLiteral("评课已结束, 记录已保存; 丢弃结束前的评课进度: %1").arg(runningPath));
    // With no running record left, what the finished record does not name is named by nothing.
    const QJsonObject record = QJsonDocument::fromJson(finished).object();
    // If the running record cannot be removed, the board files it may name stay too, and the next
    // call arrives here again.
    if (QFile::remove(runningPath))
        removeBoardsExcept(boardNames(record));
    if (replacedBy)
        *replacedBy = record;
    return QJsonObject();
}

// An empty set removes every visible plain file in the folder, so callers need a set they know to
// be complete.
int KxRecordFolder::removeBoardsExcept(const QSet<QString>& named) const
{
    const QDir boardDir(m_dir + boardFolderName());
    if (!plainFolder(boardDir.path()))
        return 0;
    int removed = 0;
    // Files only: no folder, no link (never followed, never removed), nothing hidden (the new
    // contents of a file batch that runs are hidden; the batches sweep their own leftovers).
    for (const QFileInfo& file :
        boardDir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        if (!named.contains(file.fileName()) && QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    if (removed > 0)
        logLine("KxRecordFolder::removeBoardsExcept",
            QStringLiteral("删除了 %1 个没有记录指向的白板笔迹文件: %2").arg(removed).arg(boardDir.path()));
    return removed;
}

namespace {
// clipsOf picks these by position: 0 and 1 for a board's video and audio clips, 2 for imported
// ones. Changing the order would file names under the wrong folder.
const QStringList& clipFolders()
{
    static const QStringList folders { QStringLiteral("video"), QStringLiteral("audio"),
        QStringLiteral("memoir") };
    return folders;
}

// The folder prefix keeps "video/a.mp4" and "audio/a.mp4" apart in one set.
void addClips(QSet<QString>* clips, const QStringList& names, const QString& folder)
{
    for (const QString& name : names) {
        if (KxLessonPath::isPlainName(name))
            clips->insert(folder + QLatin1Char('/') + name);
    }
}

QStringList clipNames(const QVector<KxAVClip>& list)
{
    QStringList names;
    for (const KxAVClip& clip : list)
        names.append(clip.url);
    return names;
}

QStringList importedNames(const QJsonValue& list)
{
    QStringList names;
    for (const QJsonValue& clip : list.toArray())
        names.append(clip.toObject().value(QStringLiteral("url")).toString());
    return names;
}
} // namespace

QSet<QString> KxRecordFolder::clipsOf(const QJsonObject& document) const
{
    QSet<QString> clips;
    for (const QString& board : boardNames(document)) {
        // A board file that is gone reads as an empty object; the other boards are still searched.
        const QJsonObject content = readObject(m_dir + boardFolderName() + QLatin1Char('/') + board);
        addClips(&clips, KxBoardValues::clipNames(content, false), clipFolders().at(0));
        addClips(&clips, KxBoardValues::clipNames(content, true), clipFolders().at(1));
    }
    addClips(&clips, importedNames(document.value(QStringLiteral("videoRecord"))), clipFolders().at(2));
    return clips;
}

// Works from the values in memory and opens no board file. Each row's values pointer must be set.
QSet<QString> KxRecordFolder::clipsOf(const KxRecordSnapshot& snapshot)
{
    QSet<QString> clips;
    const auto addBoard = [&clips](const KxBoardValues& board) {
        addClips(&clips, clipNames(board.video), clipFolders().at(0));
        addClips(&clips, clipNames(board.audio), clipFolders().at(1));
    };
    for (const KxRecordRow& row : snapshot.records)
        addBoard(row.values->board);
    for (const KxBoardFile& file : snapshot.boards)
        addBoard(file.values);
    addClips(&clips, importedNames(snapshot.parts.value(QStringLiteral("videoRecord"))), clipFolders().at(2));
    return clips;
}

bool KxRecordFolder::finishedClips(QSet<QString>* clips) const
{
    clips->clear();
    const QString path = m_dir + recordFileName();
    if (!QFileInfo::exists(path))
        return true;
    QSet<QString> boards;
    // Called for its verdict alone; the board names are dropped. Without it an unreadable record
    // would look like one with no clips.
    if (!finishedBoards(&boards))
        return false;
    *clips = clipsOf(readObject(path));
    return true;
}

int KxRecordFolder::removeClips(const QSet<QString>& clips) const
{
    int removed = 0;
    for (const QString& clip : clips) {
        // "video/a.mp4" splits into "video" and "a.mp4". Further slashes stay in the name, so
        // "video/x/a.mp4" leaves "x/a.mp4" for isPlainName to judge.
        const QString folder = clip.section(QLatin1Char('/'), 0, 0);
        const QString name = clip.section(QLatin1Char('/'), 1);
        if (!clipFolders().contains(folder) || !KxLessonPath::isPlainName(name)
            || !plainFolder(m_dir + folder))
            continue;
        const QFileInfo file(m_dir + clip);
        // isFile looks through a link, hence the separate link test.
        if (file.isFile() && !file.isSymLink() && QFile::remove(file.filePath()))
            ++removed;
    }
    if (removed > 0)
        logLine("KxRecordFolder::removeClips",
            QStringLiteral("删除了 %1 个没有记录指向的片段文件: %2").arg(removed).arg(m_dir));
    return removed;
}

// With no readable finished record the set is empty, and inRecordArchive then leaves out
// everything inside the board and clip folders.
QSet<QString> KxRecordFolder::finishedRecordFiles() const
{
    const QJsonObject finished = readObject(m_dir + recordFileName());
    QSet<QString> files = clipsOf(finished);
    for (const QString& board : boardNames(finished))
        files.insert(boardFolderName() + QLatin1Char('/') + board);
    return files;
}

bool KxRecordFolder::inRecordArchive(const QString& relative, const QSet<QString>& finished)
{
    if (relative == runningFileName())
        return false;
    const QString folder = relative.section(QLatin1Char('/'), 0, 0);
    // Without a slash, section returns the whole text, so a top-level file called "video" equals
    // its own folder part and is taken like other files.
    if (folder != relative && (folder == boardFolderName() || clipFolders().contains(folder)))
        return finished.contains(relative);
    return true;
}

QString KxRecordFolder::finishedDigest() const
{
    // Hashes the raw bytes, so even a change of whitespace gives another digest.
    return digest(readAll(m_dir + recordFileName()));
}
