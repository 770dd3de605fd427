#include "evaluation/kxevaluationexporter.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcliptakeover.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxcoursewarepage.h"
#include "evaluation/kxfailurewords.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationbigitem.h"
#include "evaluation/kxoverallevaluationmodel.h"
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

// The files that were not exported, each with why.
using Failures = QStringList;

// Copies `source` into `folder` as `name` + "." + its suffix, or the first free name after it
// (an existing file stays); a copy that fails is added to `failures`.
void copyAs(const QString& source, const QString& folder, const QString& name, Failures* failures)
{
    const QString suffix = QFileInfo(source).suffix();
    const QString target = folder + QLatin1Char('/')
        + KxClipTakeover::freeName(folder, name + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    if (!QFileInfo(source).isFile()) {
        failures->append(QStringLiteral("%1 (文件找不到了)").arg(QFileInfo(target).fileName()));
        return;
    }
    if (!QFile::copy(source, target)) {
        QFile::remove(target);
        failures->append(KxFailureWords::withCause(QFileInfo(target).fileName(), folder));
    }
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
    const KxAVRecordModel* video, const KxAVRecordModel* audio, bool picturesCount, Failures* failures)
{
    bool exported = false;
    bool takenUp = false;
    const QStringList pictures = pictureFiles(courseId, boardData, &takenUp);
    for (int k = 0; k < pictures.size(); ++k) {
        // A picture the board names that is gone was removed with its stroke: nothing to tell.
        if (!pictures.at(k).isEmpty() && QFileInfo(pictures.at(k)).isFile())
            copyAs(pictures.at(k), folder, numbered(name, k + 1, pictures.size()), failures);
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
            copyAs(clips.list->filePath(j), folder, numbered(name + clips.kind, j + 1, count), failures);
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

int KxEvaluationExporter::exportTo(const QString& exportPath, const Sources& sources, QString* failure)
{
    const ExportFolder top(exportPath + QLatin1Char('/') + safeName(sources.recordName));
    if (!top.usable())
        return -2;
    int result = -1;
    Failures failures;

    const int recordings = sources.memoirs ? sources.memoirs->totalCount() : 0;
    for (int i = 0; i < recordings; ++i) {
        copyAs(sources.memoirs->filePath(i), top.path(), numbered(QStringLiteral("实录"), i + 1, recordings),
            &failures);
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
            record->videoRecord(), record->audioRecord(), true, &failures);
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
                page->videoRecord(), page->audioRecord(), false, &failures);
        }
    }
    if (pagesExported)
        result = 0;
    else
        pages.removeIfMadeAndEmpty();

    // The lesson as a whole: the overall evaluation's own clips and those of its items.
    const ExportFolder whole(top.path() + QStringLiteral("/整节课"));
    bool wholeExported = false;
    if (const KXOverallEvaluationModel* overall = sources.overall) {
        wholeExported |= exportItem(sources.courseId, whole.path(), QStringLiteral("整节课"), QString(),
            overall->videoRecord(), overall->audioRecord(), true, &failures);
        const QList<QObject*> items = overall->bigItems();
        for (int i = 0; i < items.size(); ++i) {
            const auto* item = qobject_cast<const KXOverallEvaluationBigItem*>(items.at(i));
            if (!item)
                continue;
            const QString name = safeName(QStringLiteral("%1_%2").arg(i + 1).arg(item->name()));
            wholeExported |= exportItem(sources.courseId, whole.path(), name, item->boardData(),
                item->videoRecord(), item->audioRecord(), true, &failures);
        }
    }
    if (wholeExported)
        result = 0;
    else
        whole.removeIfMadeAndEmpty();

    if (result == -1)
        top.removeIfMadeAndEmpty();
    if (!failures.isEmpty()) {
        if (failure)
            *failure = QStringLiteral("有 %1 个文件没有导出: %2")
                           .arg(failures.size())
                           .arg(failures.join(QStringLiteral(", ")));
        return -3;
    }
    return result;
}
