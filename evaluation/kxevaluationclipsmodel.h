#pragma once

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QVector>

class KXEvaluationModel;
class KXRecord;
class KxAVRecordModel;

// Every video clip an evaluation keeps: those of the records on its time line, each with the mark
// (or segment) it belongs to, and those of the lesson as a whole (the overall evaluation's), in
// the order they begin. The camera pane lists them, so a clip stays listed whichever record is
// current, after new marks and after the evaluation came back from its record file. The rows
// follow the evaluation by themselves: records added, moved, renumbered or removed, clips added or
// removed, a record read.
//
// What a step of the page costs follows the clips it touches, not the length of the lesson: a new
// record without clips (打点) and a change of a record that has none leave the list alone, and a
// clip kept to a record is inserted at its place. Anything else that touches a listed clip reads
// the clips anew, once for all that one step changed.
//
// Roles: 257 "url" (the clip's full path), 258 "begintick" (the lesson second it began at), 259
// "videolength" (its length in seconds, as its clip list keeps it), 260 "markNumber" (the mark's
// number; 0 for a segment and for the lesson), 261 "markTick" (the record's second; -1 for the
// lesson), 262 "segment" (a segment's name; empty otherwise).
// GUI thread only; owned by the evaluation model, which it watches and must not outlive.
class KxEvaluationClipsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        UrlRole = Qt::UserRole + 1,
        BeginTickRole,
        VideoLengthRole,
        MarkNumberRole,
        MarkTickRole,
        SegmentRole
    };

    explicit KxEvaluationClipsModel(KXEvaluationModel* evaluation);

    // The metatype "KxEvaluationClipsModel*".
    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Reads the clips anew once the event loop runs; calls before then make no more passes.
    void refreshLater();
    // `record`, on the evaluation's time line, changed (its clips, its number, its second, its
    // name): looked at once the event loop runs, when it has or had clips listed.
    void recordChanged(KXRecord& record);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Clip {
        QString url;
        int begintick = 0;
        int videolength = 0;
        int markNumber = 0;
        int markTick = -1;
        QString segment;
        // Not compared: the record the clip is listed with (not owned; null for the lesson).
        const KXRecord* owner = nullptr;
        bool operator==(const Clip& other) const;
    };

    // Reads the clips anew and resets the rows when what they show changed.
    void rebuild();
    // The records told of since the last pass: their clips inserted where only new ones came,
    // else read anew.
    void updateChanged();
    // Whether the clips in `now` past those listed could be inserted at their place.
    bool insertNew(const QVector<Clip>& now, int listed);
    // The records among rows first..last of the evaluation have clips listed, or cannot be read.
    bool touchesListed(int first, int last) const;
    void listedFrom(const QVector<Clip>& clips);
    // Refreshes whenever the list's rows or their values change.
    void watchList(KxAVRecordModel* list);
    static void gather(const KxAVRecordModel* list, const KXRecord* record, QVector<Clip>* clips);

    KXEvaluationModel* m_evaluation; // the parent
    QVector<Clip> m_clips;
    // The records with clips in m_clips.
    QSet<const KXRecord*> m_owners;
    // Told of by recordChanged since the last pass; guarded, a record may go before it.
    QVector<QPointer<KXRecord>> m_changed;
    QSet<const KXRecord*> m_changedSet;
    bool m_refreshDue = false;
    bool m_updateDue = false;
};
