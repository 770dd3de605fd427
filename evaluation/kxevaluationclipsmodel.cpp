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
    // Rows that come or go without clips (a new mark, a segment) change nothing listed; the marks
    // they renumber tell recordChanged.
    connect(
        evaluation, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            if (touchesListed(first, last))
                refreshLater();
        });
    connect(evaluation, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex&, int first, int last) {
            if (touchesListed(first, last))
                refreshLater();
        });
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

bool KxEvaluationClipsModel::touchesListed(int first, int last) const
{
    for (int row = first; row <= last; ++row) {
        const KXRecord* record = m_evaluation->recordAt(row);
        // Rows already gone from the list (an emptied time line) are read anew.
        if (!record || m_owners.contains(record) || record->videoRecord()->rowCount() > 0)
            return true;
    }
    return false;
}

void KxEvaluationClipsModel::recordChanged(KXRecord& record)
{
    if (m_refreshDue || m_changedSet.contains(&record))
        return;
    // Thousands of records renumbered or moved on one step: those without clips cost a look each.
    if (!m_owners.contains(&record) && record.videoRecord()->rowCount() == 0)
        return;
    m_changed.append(&record);
    m_changedSet.insert(&record);
    if (m_updateDue)
        return;
    m_updateDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updateDue = false;
            updateChanged();
        },
        Qt::QueuedConnection);
}

void KxEvaluationClipsModel::updateChanged()
{
    const QVector<QPointer<KXRecord>> changed = std::exchange(m_changed, {});
    m_changedSet.clear();
    if (m_refreshDue)
        return;
    for (const QPointer<KXRecord>& record : changed) {
        // A record that went was announced as a removed row.
        if (!record)
            continue;
        QVector<Clip> now;
        gather(record->videoRecord(), record, &now);
        int listed = 0;
        bool same = true;
        for (const Clip& clip : qAsConst(m_clips)) {
            if (clip.owner != record.data())
                continue;
            same = same && listed < now.size() && clip == now.at(listed);
            ++listed;
        }
        if (same && listed == now.size())
            continue;
        if (!same || !insertNew(now, listed)) {
            rebuild();
            return;
        }
    }
}

bool KxEvaluationClipsModel::insertNew(const QVector<Clip>& now, int listed)
{
    // Clips of one second are ordered by the time line's rows: such a tie is read anew.
    for (int i = listed; i < now.size(); ++i) {
        for (const Clip& clip : qAsConst(m_clips)) {
            if (clip.begintick == now.at(i).begintick)
                return false;
        }
    }
    for (int i = listed; i < now.size(); ++i) {
        const auto at = std::upper_bound(m_clips.begin(), m_clips.end(), now.at(i).begintick,
            [](int tick, const Clip& clip) { return tick < clip.begintick; });
        const int row = int(at - m_clips.begin());
        beginInsertRows(QModelIndex(), row, row);
        m_clips.insert(row, now.at(i));
        endInsertRows();
        m_owners.insert(now.at(i).owner);
    }
    return true;
}

void KxEvaluationClipsModel::listedFrom(const QVector<Clip>& clips)
{
    m_owners.clear();
    for (const Clip& clip : clips) {
        if (clip.owner)
            m_owners.insert(clip.owner);
    }
}

void KxEvaluationClipsModel::gather(const KxAVRecordModel* list, const KXRecord* record, QVector<Clip>* clips)
{
    const QVector<KxAVClip> kept = list->clips();
    for (int i = 0; i < kept.size(); ++i) {
        Clip clip;
        clip.url = list->filePath(i);
        clip.begintick = kept.at(i).begintick;
        clip.videolength = kept.at(i).videolength;
        clip.owner = record;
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
    // Every record is read here: what was told of before is in.
    m_changed.clear();
    m_changedSet.clear();
    listedFrom(clips);
    if (clips == m_clips) {
        m_clips = clips;
        return;
    }
    beginResetModel();
    m_clips = clips;
    endResetModel();
}
