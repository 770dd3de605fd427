#pragma once

#include <QAbstractListModel>
#include <QMetaObject>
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
        bool operator==(const Clip& other) const;
    };

    // Reads the clips anew and resets the rows when what they show changed.
    void rebuild();
    // Refreshes whenever the list's rows or their values change.
    void watchList(KxAVRecordModel* list);
    static void gather(const KxAVRecordModel* list, const KXRecord* record, QVector<Clip>* clips);

    KXEvaluationModel* m_evaluation; // the parent
    QVector<Clip> m_clips;
    bool m_refreshDue = false;
};
