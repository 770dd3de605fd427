/*
 * Holds the clips of one item as list rows, each tied by name to a file in the lesson's video or
 * audio folder. Clips come in as a copied file, as a bare name or from JSON, and go out through
 * removal or clearing. Names are stored and saved without their folder, which is put in front only
 * when a path is needed. Edits that take effect end in changed(), called after any row insertion
 * or removal has closed, so a listener that reads the list back finds it complete.
 */
#include "evaluation/kxavrecordmodel.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxcliptakeover.h"
#include "evaluation/kxclipwatch.h"
#include "lessons/kxlessonpath.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

KxAVRecordModel::KxAVRecordModel(QObject* parent, const QUuid& courseId, int audio)
    : QAbstractListModel(parent)
    , m_courseId(courseId)
    , m_audio(audio)
{
}

void KxAVRecordModel::registerTypes()
{
    qRegisterMetaType<KxAVRecordModel*>("KxAVRecordModel*");
}

QString KxAVRecordModel::folder() const
{
    return m_audio ? KxDirHelper::audioDir(m_courseId) : KxDirHelper::videoDir(m_courseId);
}

int KxAVRecordModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_clips.size();
}

QVariant KxAVRecordModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_clips.size())
        return {};
    const KxAVClip& clip = m_clips.at(row);
    switch (role) {
    case UrlRole:
        // Views get the full path here, while toJson writes the bare name, so a saved list holds
        // no absolute path.
        return filePath(row);
    case BeginTickRole:
        return clip.begintick;
    case VideoLengthRole:
        return clip.videolength;
    case XPosRole:
        return clip.xpos;
    case YPosRole:
        return clip.ypos;
    default:
        return {};
    }
}

QHash<int, QByteArray> KxAVRecordModel::roleNames() const
{
    return { { UrlRole, "url" }, { BeginTickRole, "begintick" }, { VideoLengthRole, "videolength" },
        { XPosRole, "xpos" }, { YPosRole, "ypos" } };
}

long KxAVRecordModel::addAVRecord(
    QString filepath, int begintick, int length, double x, double y, double y_offset)
{
    const QFileInfo source(filepath);
    if (!source.isFile())
        return -1;
    const QString name = source.fileName();
    if (!KxClipTakeover::copyNew(filepath, folder() + name))
        return -1;
    // Must follow the successful copy: after a failed one the caller gets -1 and still needs its
    // source file.
    KxClipTakeover::releaseSource(filepath);

    beginInsertRows(QModelIndex(), m_clips.size(), m_clips.size());
    // The last value is the marker's base, not its present height: y 120 with y_offset 30 stores
    // ypos 120 and yoffset 150.
    m_clips.append({ name, begintick, length, x, y, y + y_offset });
    endInsertRows();
    changed();
    // What cannot be recorded again reaches the running record now, not with the next tick.
    KxClipWatch::kept(m_courseId);
    return 0;
}

void KxAVRecordModel::listClip(const QString& name, int begintick, int length)
{
    // Neither the file nor a second row of the same name is checked for here; the marker starts at
    // 0, 0 with base 0.
    beginInsertRows(QModelIndex(), m_clips.size(), m_clips.size());
    m_clips.append({ name, begintick, length, 0, 0, 0 });
    endInsertRows();
    changed();
}

long KxAVRecordModel::changeRecordPos(int index, double x, double y, double y_offset)
{
    if (index >= 0 && index < m_clips.size()) {
        KxAVClip& clip = m_clips[index];
        clip.xpos = x;
        clip.ypos = y;
        clip.yoffset = y + y_offset;
        changed();
    }
    return 0;
}

void KxAVRecordModel::changeAllYPoint(double y)
{
    if (m_clips.isEmpty())
        return;
    // Counted from the stored base and not from the previous ypos, so repeated calls do not add
    // up: with yoffset 150, shifts of -40 and then -60 give 110 and then 90.
    for (KxAVClip& clip : m_clips)
        clip.ypos = clip.yoffset + y;
    changed();
    emit dataChanged(index(0), index(m_clips.size() - 1));
}

long KxAVRecordModel::removeRecord(int index)
{
    if (index < 0 || index >= m_clips.size())
        return 0;
    // While a record on disk may name the file, the record writes remove it once none does.
    const QString clip = QLatin1String(m_audio ? "audio/" : "video/") + m_clips.at(index).url;
    // The file comes before the row, because filePath(index) reads the name from the row that
    // removeAt drops.
    if (!KxClipWatch::released(m_courseId, clip))
        QFile::remove(filePath(index));
    beginRemoveRows(QModelIndex(), index, index);
    m_clips.removeAt(index);
    endRemoveRows();
    changed();
    return 0;
}

QString KxAVRecordModel::filePath(int index) const
{
    if (index < 0 || index >= m_clips.size())
        return QString();
    return folder() + m_clips.at(index).url;
}

QJsonValue KxAVRecordModel::ToJson() const
{
    return toJson(m_clips);
}

QJsonValue KxAVRecordModel::toJson(const QVector<KxAVClip>& clips)
{
    QJsonArray array;
    for (const KxAVClip& clip : clips) {
        array.append(QJsonObject { { QStringLiteral("url"), clip.url },
            { QStringLiteral("begintick"), clip.begintick },
            { QStringLiteral("videolength"), clip.videolength }, { QStringLiteral("xpos"), clip.xpos },
            { QStringLiteral("ypos"), clip.ypos }, { QStringLiteral("yoffset"), clip.yoffset } });
    }
    return array;
}

void KxAVRecordModel::FromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return;
    // From here the old rows are gone, even when the array turns out empty or all its names are
    // refused.
    Clear();
    const QString lessonFolder = folder();
    for (const QJsonValue& element : value.toArray()) {
        const QJsonObject object = element.toObject();
        KxAVClip clip;
        clip.url = object.value(QStringLiteral("url")).toString();
        if (KxLessonPath::join(
                lessonFolder, QString(), clip.url, { QString() }, QStringLiteral("KxAVRecordModel::FromJson"))
                .isEmpty())
            continue;
        // A missing field or one of another type reads as 0, so such a clip is still listed.
        clip.begintick = object.value(QStringLiteral("begintick")).toInt();
        clip.videolength = object.value(QStringLiteral("videolength")).toInt();
        clip.xpos = object.value(QStringLiteral("xpos")).toDouble();
        clip.ypos = object.value(QStringLiteral("ypos")).toDouble();
        clip.yoffset = object.value(QStringLiteral("yoffset")).toDouble();
        beginInsertRows(QModelIndex(), m_clips.size(), m_clips.size());
        m_clips.append(clip);
        endInsertRows();
    }
    // One notice covers all the loaded rows, and it is also sent when no clip was taken over.
    changed();
    if (!m_clips.isEmpty())
        emit dataChanged(index(0), index(m_clips.size() - 1));
}

void KxAVRecordModel::Clear()
{
    if (m_clips.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_clips.size() - 1);
    m_clips.clear();
    endRemoveRows();
    changed();
}

void KxAVRecordModel::changed()
{
    if (m_listener)
        m_listener->partChanged();
}
