/*
 * Keeps the list of coursewares and swaps entries as they gain pages. load() lists the material
 * files without pages, addCourseware() puts a new entry built from a picture folder in place of
 * the old one, and ToJson() and FromJson() carry the list to and from the record. A courseware's
 * id is also the name of its picture folder, which is how the pictures are found again after
 * loading. Entries are fully set up before coursewaresChanged goes out, because a listener such as
 * the conversion queue reads URLs and pages right away.
 */
#include "evaluation/kxcoursewaremodel.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewarepage.h"
#include "lessons/kxlessonpath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

namespace {
// Shared by all models: a courseware's number identifies it in setBoardData.
int coursewareCounter = 0;

const QString coursewaresFolder = QStringLiteral("coursewares");
const QString originalCoursewaresFolder = QStringLiteral("originalCoursewares");

// The sort key of a picture: "幻灯片12.JPG" gives 12. A name that leaves no plain number gives 0 and
// so sorts before slide 1.
int slideNumber(const QFileInfo& picture)
{
    QString base = picture.baseName();
    base.remove(QStringLiteral("幻灯片"));
    bool ok = false;
    const int number = base.toInt(&ok, 10);
    return ok ? number : 0;
}
} // namespace

KXCoursewareModel::KXCoursewareModel(const QUuid& courseId, QObject* parent)
    : QObject(parent)
    , m_courseId(courseId)
{
}

void KXCoursewareModel::registerTypes()
{
    qRegisterMetaType<KXCoursewareModel*>("KXCoursewareModel*");
}

// The number the next courseware will get, not the last one given: after Clear() and two new
// coursewares it is 2.
int KXCoursewareModel::counter()
{
    return coursewareCounter;
}

QList<QObject*> KXCoursewareModel::coursewares() const
{
    // A QList<KXCourseware*> does not convert to the QList<QObject*> the property needs, so the
    // pointers are copied one by one.
    QList<QObject*> list;
    for (KXCourseware* courseware : m_coursewares)
        list.append(courseware);
    return list;
}

KXCourseware* KXCoursewareModel::makeCourseware()
{
    // The model is the parent, so coursewares still listed go when the model does.
    auto* courseware = new KXCourseware(this);
    courseware->setNumber(coursewareCounter++);
    return courseware;
}

QUrl KXCoursewareModel::createCoursewareDirectoryUrl(QUuid courseId)
{
    // toString() keeps the braces, so the folder is named "{...}"; addCourseware() reads the
    // courseware's id back from that name.
    const QString folder
        = KxDirHelper::coursewaresDir(courseId) + QUuid::createUuid().toString() + QDir::separator();
    // Checked before the folder is made: mkdir would follow a planted coursewares/ as well.
    const QString link = KxDirHelper::linkBelowDataDir(folder);
    if (!link.isEmpty()) {
        logLine("KXCoursewareModel::createCoursewareDirectoryUrl",
            QStringLiteral("文件夹是一个链接, 不往里放图片: %1").arg(link));
        return QUrl();
    }
    KxDirHelper::ensureDir(folder);
    return QUrl::fromLocalFile(folder);
}

bool KXCoursewareModel::existsCourseware(QUrl path)
{
    const QString fileName = path.fileName(QUrl::PrettyDecoded);
    for (KXCourseware* courseware : qAsConst(m_coursewares)) {
        // The name alone is enough: a/x.pptx and b/x.pptx count as the same courseware.
        if (courseware->url() == path || courseware->name() == fileName) {
            logLine("KXCoursewareModel::existsCourseware",
                QStringLiteral("PPT courseName is repeat or url is repeat"));
            return true;
        }
    }
    return false;
}

void KXCoursewareModel::addCourseware(QUrl coursewareUrl, QUrl picDirUrl)
{
    const QDir pictureDir(picDirUrl.toLocalFile());
    // Files only: a folder that happens to be named "x.JPG" is no page.
    QFileInfoList pictures = pictureDir.entryInfoList({ QStringLiteral("*.JPG") }, QDir::Files);
    // Returning before the list is touched keeps an existing entry of that URL and sends no
    // signal; the conversion queue tells from the missing pages that this failed.
    if (pictures.isEmpty()) {
        logLine("KXCoursewareModel::addCourseware", QStringLiteral("转换课件为图片后，图片个数为0."));
        return;
    }

    const QString fileName = coursewareUrl.fileName(QUrl::FullyDecoded);
    // The loop runs over a copy, so removeOne() on the member cannot disturb the iteration.
    const QList<KXCourseware*> current = m_coursewares;
    for (KXCourseware* courseware : current) {
        if (courseware->url() == coursewareUrl) {
            m_coursewares.removeOne(courseware);
            courseware->deleteLater();
            break;
        }
        // An equal name under another URL is only traced; both coursewares stay listed.
        if (courseware->name() == fileName)
            qDebug() << "重复导入了";
    }

    // The replacement gets a new number, so setBoardData() calls that still use the replaced
    // courseware's number no longer reach it.
    KXCourseware* courseware = makeCourseware();
    // ToJson() builds the pages' path from this id, so it must match the folder that holds the
    // pictures. A folder name that is no UUID gives a null id.
    courseware->setId(QUuid(pictureDir.dirName()));
    courseware->setUrl(coursewareUrl);
    courseware->setName(fileName);

    // Slide 2 before slide 10; equal numbers keep the listing's name order.
    std::stable_sort(pictures.begin(), pictures.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return slideNumber(a) < slideNumber(b); });
    QList<QObject*> pages;
    for (const QFileInfo& picture : qAsConst(pictures)) {
        auto* page = new KXCoursewarePage(m_courseId, courseware);
        page->setUrl(QUrl::fromLocalFile(picture.absoluteFilePath()));
        pages.append(page);
    }
    // Pages are set before the courseware is listed and announced; the conversion queue would
    // otherwise take it for a deck still to be converted.
    courseware->setPages(pages);
    m_coursewares.append(courseware);
    emit coursewaresChanged();
}

void KXCoursewareModel::setBoardData(int coursewareNumber, int pageIndex, QString boardData)
{
    for (KXCourseware* courseware : qAsConst(m_coursewares)) {
        if (courseware->number() != coursewareNumber)
            continue;
        const QList<QObject*> pages = courseware->pages();
        // An index outside the pages is ignored. The cast relies on the pages being
        // KXCoursewarePage objects, as addCourseware() and FromJson() make them.
        if (pageIndex >= 0 && pageIndex < pages.size())
            static_cast<KXCoursewarePage*>(pages.at(pageIndex))->setBoardData(boardData);
        return;
    }
}

void KXCoursewareModel::deleteCourse()
{
    if (m_coursewares.isEmpty())
        return;
    // Taken out before the signal, so listeners no longer find it in the list, and deleted only
    // afterwards, so pointers they still hold stay valid while they react.
    KXCourseware* first = m_coursewares.takeFirst();
    emit coursewaresChanged();
    first->deleteLater();
}

void KXCoursewareModel::load(const QString& materialDir, const QJsonArray& coursewares)
{
    static const char* tag = "KXCoursewareModel::load";
    Clear();
    if (coursewares.isEmpty()) {
        logLine(tag, QStringLiteral("没有原始课件需要处理"));
        return;
    }
    for (const QJsonValue& element : coursewares) {
        const QJsonObject object = element.toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        const QString path = object.value(QStringLiteral("path")).toString();
        // These entries get neither id nor pages; both come with the courseware that
        // addCourseware() puts in their place after conversion.
        KXCourseware* courseware = makeCourseware();
        courseware->setName(name);
        courseware->setPath(path);
        // An entry that leaves the material folder is listed without a file.
        const QString file
            = KxLessonPath::join(materialDir, path, name, { originalCoursewaresFolder }, QLatin1String(tag));
        // Without a file the URL stays empty, and the conversion queue passes over such an entry.
        if (!file.isEmpty())
            courseware->setUrl(QUrl::fromLocalFile(QDir::toNativeSeparators(file)));
        m_coursewares.append(courseware);
    }
    emit coursewaresChanged();
}

QJsonArray KXCoursewareModel::ToJson(QVector<KxBoardFile>* boards) const
{
    QJsonArray array;
    for (KXCourseware* courseware : m_coursewares) {
        // The record holds a path relative to the record folder, "coursewares/{id}", shared by the
        // pages of one courseware; FromJson() joins it with the record folder again.
        const QString folder = coursewaresFolder + QLatin1Char('/') + courseware->id().toString();
        QJsonArray pages;
        for (QObject* object : courseware->pages()) {
            auto* page = static_cast<KXCoursewarePage*>(object);
            // Only the picture's file name is taken from its URL; its folder is assumed to be the
            // one named after the id.
            pages.append(QJsonObject { { QStringLiteral("name"), page->url().fileName(QUrl::FullyDecoded) },
                { QStringLiteral("path"), folder },
                { QStringLiteral("boardData"),
                    KXBoardDataSerializationHelper::toNewFile(m_courseId, page->boardData(),
                        page->videoRecord(), page->audioRecord(), page->textRecord(), boards) } });
        }
        array.append(QJsonObject { { QStringLiteral("id"), courseware->id().toString() },
            { QStringLiteral("name"), courseware->name() }, { QStringLiteral("path"), courseware->path() },
            { QStringLiteral("pages"), pages } });
    }
    return array;
}

void KXCoursewareModel::FromJson(const QJsonArray& coursewares)
{
    static const char* tag = "KXCoursewareModel::FromJson";
    Clear();
    if (coursewares.isEmpty())
        return;
    const QString recordDir = KxDirHelper::recordDir(m_courseId);
    for (const QJsonValue& element : coursewares) {
        const QJsonObject object = element.toObject();
        KXCourseware* courseware = makeCourseware();
        courseware->setId(QUuid(object.value(QStringLiteral("id")).toString()));
        courseware->setName(object.value(QStringLiteral("name")).toString());
        courseware->setPath(object.value(QStringLiteral("path")).toString());
        // The copy always lies in originalCoursewares/; "path" only says that there is one.
        if (!courseware->path().isEmpty()) {
            const QString file = KxLessonPath::join(KxDirHelper::originalCoursewaresDir(m_courseId),
                QString(), courseware->name(), { QString() }, QLatin1String(tag));
            if (!file.isEmpty())
                courseware->setUrl(QUrl::fromLocalFile(file));
        }
        QList<QObject*> pages;
        for (const QJsonValue& pageValue : object.value(QStringLiteral("pages")).toArray()) {
            const QJsonObject pageObject = pageValue.toObject();
            // The page must exist before its board data is read: the helper fills the page's own
            // video, audio and text lists through the pointers and hands back only the board data
            // as a string.
            auto* page = new KXCoursewarePage(m_courseId, courseware);
            // A page whose picture would lie outside the lesson keeps its board data, not the file.
            const QString picture
                = KxLessonPath::join(recordDir, pageObject.value(QStringLiteral("path")).toString(),
                    pageObject.value(QStringLiteral("name")).toString(),
                    { coursewaresFolder + QStringLiteral("/{id}") }, QLatin1String(tag));
            if (!picture.isEmpty())
                page->setUrl(QUrl::fromLocalFile(QDir::toNativeSeparators(picture)));
            QString boardData;
            KXBoardDataSerializationHelper::fromJson(m_courseId,
                pageObject.value(QStringLiteral("boardData")).toObject(), &boardData, page->videoRecord(),
                page->audioRecord(), page->textRecord());
            page->setBoardData(boardData);
            pages.append(page);
        }
        courseware->setPages(pages);
        m_coursewares.append(courseware);
    }
    // One signal after the whole list is built, so listeners do not see it half filled.
    emit coursewaresChanged();
}

// Sends no signal; load() and FromJson() announce the list once they have filled it. Pages are
// children of their courseware and go with it.
void KXCoursewareModel::Clear()
{
    for (KXCourseware* courseware : qAsConst(m_coursewares))
        courseware->deleteLater();
    m_coursewares.clear();
    // Numbers start again at 0 for the next courseware of any model, so a number taken before this
    // call must not be used after it.
    coursewareCounter = 0;
}
