/*
 * Keeps one lesson's imported video clips as a flat Qt list model and moves them to and from JSON.
 * A clip stores just its file name; full paths are put together with folder() each time they are
 * read, so the saved form does not depend on where the lesson folder lies. addMemoir and FromJson
 * both go through append(), which tells attached views about the row, and then set the total.
 * rowCount() follows the list itself, while m_totalCount is a separate, announced number that must
 * be set after the list changes.
 */
#include "evaluation/kxmemoirmodel.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxcliptakeover.h"
#include "evaluation/kxfiledialog.h"
#include "lessons/kxlessonpath.h"

#include <QFileInfo>
#include <QJsonObject>

KxMemoirModel::KxMemoirModel(QObject* parent, const QUuid& courseId)
    : QAbstractListModel(parent)
    , m_courseId(courseId)
{
}

void KxMemoirModel::registerTypes()
{
    qRegisterMetaType<KxMemoirModel*>("KxMemoirModel*");
}

QString KxMemoirModel::folder() const
{
    return KxDirHelper::memoirDir(m_courseId);
}

int KxMemoirModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows exist under the invalid root index alone, so a valid parent reports no
    // children.
    return parent.isValid() ? 0 : m_clips.size();
}

QVariant KxMemoirModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1 and ends here too.
    if (row < 0 || row >= m_clips.size())
        return {};
    const KxMemoirClip& clip = m_clips.at(row);
    switch (role) {
    case UrlRole:
        return folder() + clip.url;
    case BeginTickRole:
        return clip.begintick;
    case VideoLengthRole:
        return clip.videolength;
    default:
        return {};
    }
}

QHash<int, QByteArray> KxMemoirModel::roleNames() const
{
    return { { UrlRole, "url" }, { BeginTickRole, "begintick" }, { VideoLengthRole, "videolength" } };
}

void KxMemoirModel::setTotalCount(int count)
{
    if (count == m_totalCount)
        return;
    m_totalCount = count;
    emit totalCountChanged(m_totalCount);
}

void KxMemoirModel::append(const KxMemoirClip& clip)
{
    // First and last new row are both the old size: with 3 clips listed, the new one becomes row
    // 3. This has to precede the append itself.
    beginInsertRows(QModelIndex(), m_clips.size(), m_clips.size());
    m_clips.append(clip);
    endInsertRows();
}

long KxMemoirModel::addMemoir(QString filepath, int begintick, int length, bool removesrc)
{
    const QFileInfo source(filepath);
    if (!source.isFile())
        return -1;
    const QString target = folder();
    // A clip of the same name already listed plays another file; the import gets its own name.
    const QString name = KxClipTakeover::freeName(target, source.fileName());
    // The copy comes before any change to the list, so a failure leaves the list and the source as
    // they were.
    if (!KxClipTakeover::copyNew(filepath, target + name))
        return -1;
    if (removesrc)
        KxClipTakeover::releaseSource(filepath);
    append({ name, begintick, length });
    setTotalCount(m_clips.size());
    return 0;
}

long KxMemoirModel::addMemoir(QString filepath, int begintick, int length)
{
    return addMemoir(filepath, begintick, length, true);
}

QVariant KxMemoirModel::getMemoir(int index)
{
    if (index < 0 || index >= m_clips.size())
        return QString();
    const KxMemoirClip& clip = m_clips.at(index);
    // The length is called "videolen" here, but "videolength" in roleNames() and ToJson(); readers
    // depend on the respective spelling.
    return QJsonObject { { QStringLiteral("url"), folder() + clip.url },
        { QStringLiteral("begintick"), clip.begintick }, { QStringLiteral("videolen"), clip.videolength } };
}

QString KxMemoirModel::getImportMemoir()
{
    return KxFileDialog::getOpenFileName(
        QStringLiteral("请选择您要导入的视频"), QString(), tr("Videos (*.mp4 *.avi *.flv)"));
}

QString KxMemoirModel::filePath(int index) const
{
    // totalCount can be written from outside and may differ from the list size, so both bounds are
    // checked.
    if (index < 0 || index >= m_totalCount || index >= m_clips.size())
        return QString();
    return folder() + m_clips.at(index).url;
}

QJsonArray KxMemoirModel::ToJson() const
{
    QJsonArray array;
    for (const KxMemoirClip& clip : m_clips) {
        array.append(QJsonObject { { QStringLiteral("url"), clip.url },
            { QStringLiteral("begintick"), clip.begintick },
            { QStringLiteral("videolength"), clip.videolength } });
    }
    return array;
}

void KxMemoirModel::FromJson(const QJsonArray& array)
{
    // An empty list is skipped because its last row would be -1, no valid range for
    // beginRemoveRows.
    if (!m_clips.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_clips.size() - 1);
        m_clips.clear();
        endRemoveRows();
    }
    const QString target = folder();
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QString name = object.value(QStringLiteral("url")).toString();
        // The joined path is used just as a test of the name; the clip keeps the bare name.
        if (KxLessonPath::join(
                target, QString(), name, { QString() }, QStringLiteral("KxMemoirModel::FromJson"))
                .isEmpty())
            continue;
        append({ name, object.value(QStringLiteral("begintick")).toInt(),
            object.value(QStringLiteral("videolength")).toInt() });
    }
    // Set once, after all rows are in. Replacing 2 clips by 2 others emits no totalCountChanged;
    // views learn of that through the row signals.
    setTotalCount(m_clips.size());
}

void KxMemoirModel::Clear()
{
    if (m_clips.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_clips.size() - 1);
    m_clips.clear();
    endRemoveRows();
    setTotalCount(0);
}
