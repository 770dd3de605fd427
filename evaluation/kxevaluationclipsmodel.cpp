#include "evaluation/kxevaluationclipsmodel.h"

#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"

#include <algorithm>

bool KxEvaluationClipsModel::Clip::operator==(const Clip& other) const
{
    return url == other.url && begintick == other.begintick && videolength == other.videolength
        && markNumber == other.markNumber && markTick == other.markTick && segment == other.segment;
}

KxEvaluationClipsModel::KxEvaluationClipsModel(KXEvaluationModel* evaluation)
    : QAbstractListModel(evaluation)
    , m_evaluation(evaluation)
{
    const auto changed = [this] { refreshLater(); };
    connect(evaluation, &QAbstractItemModel::rowsInserted, this, changed);
    connect(evaluation, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(evaluation, &QAbstractItemModel::rowsMoved, this, changed);
    connect(evaluation, &QAbstractItemModel::modelReset, this, changed);
    connect(evaluation, &QAbstractItemModel::layoutChanged, this, changed);
    // The lesson's own list lives as long as the evaluation: watched once.
    watchList(evaluation->overallEvaluationModel()->videoRecord());
    rebuild();
}

void KxEvaluationClipsModel::registerTypes()
{
    qRegisterMetaType<KxEvaluationClipsModel*>("KxEvaluationClipsModel*");
}

int KxEvaluationClipsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_clips.size();
}

QVariant KxEvaluationClipsModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= m_clips.size())
        return {};
    const Clip& clip = m_clips.at(index.row());
    switch (role) {
    case UrlRole:
        return clip.url;
    case BeginTickRole:
        return clip.begintick;
    case VideoLengthRole:
        return clip.videolength;
    case MarkNumberRole:
        return clip.markNumber;
    case MarkTickRole:
        return clip.markTick;
    case SegmentRole:
        return clip.segment;
    default:
        return {};
    }
}

QHash<int, QByteArray> KxEvaluationClipsModel::roleNames() const
{
    return { { UrlRole, "url" }, { BeginTickRole, "begintick" }, { VideoLengthRole, "videolength" },
        { MarkNumberRole, "markNumber" }, { MarkTickRole, "markTick" }, { SegmentRole, "segment" } };
}

void KxEvaluationClipsModel::watchList(KxAVRecordModel* list)
{
    const auto changed = [this] { refreshLater(); };
    connect(list, &QAbstractItemModel::rowsInserted, this, changed);
    connect(list, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(list, &QAbstractItemModel::modelReset, this, changed);
    connect(list, &QAbstractItemModel::dataChanged, this, changed);
}

void KxEvaluationClipsModel::refreshLater()
{
    // One pass over the time line for everything one step of the page changed: renumbering the
    // marks after an early insert tells of each of thousands of records.
    if (m_refreshDue)
        return;
    m_refreshDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshDue = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void KxEvaluationClipsModel::gather(const KxAVRecordModel* list, const KXRecord* record, QVector<Clip>* clips)
{
    const QVector<KxAVClip> kept = list->clips();
    for (int i = 0; i < kept.size(); ++i) {
        Clip clip;
        clip.url = list->filePath(i);
        clip.begintick = kept.at(i).begintick;
        clip.videolength = kept.at(i).videolength;
        if (record) {
            const bool mark = record->nodetype() == KXRecord::Record;
            clip.markNumber = mark ? record->recordNum() : 0;
            clip.markTick = record->timeTick();
            clip.segment = mark ? QString() : record->segment();
        }
        clips->append(clip);
    }
}

void KxEvaluationClipsModel::rebuild()
{
    QVector<Clip> clips;
    for (int row = 0; row < m_evaluation->rowCount(); ++row) {
        const KXRecord* record = m_evaluation->recordAt(row);
        gather(record->videoRecord(), record, &clips);
    }
    gather(m_evaluation->overallEvaluationModel()->videoRecord(), nullptr, &clips);
    // In the order they were recorded; clips of one second keep the time line's order.
    std::stable_sort(
        clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.begintick < b.begintick; });
    if (clips == m_clips)
        return;
    beginResetModel();
    m_clips = clips;
    endResetModel();
}
