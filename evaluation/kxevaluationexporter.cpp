#include "evaluation/kxevaluationexporter.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxcoursewarepage.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A folder the export uses; made when missing, and removed at the end when the export made it
// and nothing landed in it.
class ExportFolder {
public:
    explicit ExportFolder(const QString& path)
        : m_path(path)
    {
        m_existed = QFileInfo(path).isDir();
        m_usable = m_existed || QDir().mkpath(path);
    }
    bool usable() const { return m_usable; }
    QString path() const { return m_path; }
    void removeIfMadeAndEmpty() const
    {
        if (!m_existed)
            QDir().rmdir(m_path);
    }

private:
    QString m_path;
    bool m_existed = false;
    bool m_usable = false;
};

// Copies `source` into `folder` as `name` + "." + its suffix; an existing file stays.
void copyAs(const QString& source, const QString& folder, const QString& name)
{
    const QString suffix = QFileInfo(source).suffix();
    QFile::copy(source,
        folder + QLatin1Char('/') + name + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

QString numbered(const QString& name, int number, int count)
{
    return count > 1 ? name + QLatin1Char('_') + QString::number(number) : name;
}

// The picture files that the board data names, in its order; the names are looked up in the
// lesson's image folder only, whatever folder the data may claim.
QStringList pictureFiles(const QUuid& courseId, const QString& boardData, bool* takenUp)
{
    *takenUp = false;
    if (boardData.isEmpty() || boardData.contains(QLatin1String("\"count\":0,")))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(boardData.toUtf8());
    const QJsonArray items = document.object()
                                 .value(QLatin1String("picturedata"))
                                 .toObject()
                                 .value(QLatin1String("items"))
                                 .toArray();
    *takenUp = true;
    QStringList files;
    const QString folder = KxDirHelper::imageDir(courseId);
    for (const QJsonValue& item : items) {
        const QString name = QFileInfo(item.toObject().value(QLatin1String("u")).toString()).fileName();
        files.append(name.isEmpty() ? QString() : folder + name);
    }
    return files;
}

// Copies one item's pictures and clips under `name`; true when something of it counts as
// exported (its clips always, its pictures when `picturesCount`).
bool exportItem(const QUuid& courseId, const QString& folder, const QString& name, const QString& boardData,
    const KxAVRecordModel* video, const KxAVRecordModel* audio, bool picturesCount)
{
    bool exported = false;
    bool takenUp = false;
    const QStringList pictures = pictureFiles(courseId, boardData, &takenUp);
    for (int k = 0; k < pictures.size(); ++k) {
        if (!pictures.at(k).isEmpty())
            copyAs(pictures.at(k), folder, numbered(name, k + 1, pictures.size()));
    }
    if (takenUp && picturesCount)
        exported = true;
    const struct {
        const KxAVRecordModel* list;
        QString kind;
    } clipLists[] = { { video, QStringLiteral("视频") }, { audio, QStringLiteral("音频") } };
    for (const auto& clips : clipLists) {
        const int count = clips.list ? clips.list->rowCount() : 0;
        for (int j = 0; j < count; ++j) {
            copyAs(clips.list->filePath(j), folder, numbered(name + clips.kind, j + 1, count));
            exported = true;
        }
    }
    return exported;
}
} // namespace

QString KxEvaluationExporter::safeName(const QString& name)
{
    QString safe = name;
    for (const QChar c : QStringLiteral("/:*?\"<>|\\"))
        safe.replace(c, QLatin1Char(' '));
    return safe.trimmed();
}

int KxEvaluationExporter::exportTo(const QString& exportPath, const Sources& sources)
{
    const ExportFolder top(exportPath + QLatin1Char('/') + safeName(sources.recordName));
    if (!top.usable())
        return -2;
    int result = -1;

    const int recordings = sources.memoirs ? sources.memoirs->totalCount() : 0;
    for (int i = 0; i < recordings; ++i) {
        copyAs(sources.memoirs->filePath(i), top.path(), numbered(QStringLiteral("实录"), i + 1, recordings));
        result = 0;
    }

    const ExportFolder notes(top.path() + QStringLiteral("/笔记本"));
    bool notesExported = false;
    for (KXRecord* record : sources.records) {
        if (!record)
            continue;
        const int tick = record->timeTick();
        const QString name
            = safeName(QString::number(tick / 60) + QStringLiteral("分") + QString::number(tick % 60)
                + QStringLiteral("秒") + record->activity().type() + record->subject());
        notesExported |= exportItem(sources.courseId, notes.path(), name, record->mutidata(),
            record->videoRecord(), record->audioRecord(), true);
    }
    if (notesExported)
        result = 0;
    else
        notes.removeIfMadeAndEmpty();

    const ExportFolder pages(top.path() + QStringLiteral("/课件"));
    bool pagesExported = false;
    const QList<KXCourseware*> coursewares
        = sources.coursewares ? sources.coursewares->coursewareList() : QList<KXCourseware*>();
    for (int c = 0; c < coursewares.size(); ++c) {
        const QList<QObject*> pageObjects = coursewares.at(c)->pages();
        for (int p = 0; p < pageObjects.size(); ++p) {
            const auto* page = qobject_cast<const KXCoursewarePage*>(pageObjects.at(p));
            if (!page)
                continue;
            const QString name = QStringLiteral("课件%1_第%2页").arg(c + 1).arg(p + 1);
            // A page's pictures alone make no export: only its clips do.
            pagesExported |= exportItem(sources.courseId, pages.path(), name, page->boardData(),
                page->videoRecord(), page->audioRecord(), false);
        }
    }
    if (pagesExported)
        result = 0;
    else
        pages.removeIfMadeAndEmpty();

    if (result == -1)
        top.removeIfMadeAndEmpty();
    return result;
}
