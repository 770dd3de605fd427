#pragma once

#include "evaluation/kxrecordsnapshot.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>

class KxRecordWriter;

// The running record file of a started evaluation, written from snapshots that the GUI thread
// takes. writeLater() makes and writes the file on a worker thread of its own, so that the page
// never waits for the disk; at most one write runs at a time. Each write replaces the file whole
// (a kill leaves the previous one or the new one) and, once the new file is in place, removes the
// board data files that only the previous running write named. A board data file that the
// finished record of the folder (data.json) names is never removed. The clip files it is told of
// (release) and those the previous running write named go the same way, once neither the file
// in place nor the finished record names them. wait(), writeNow(), mark()
// and end() first let a running write end, so nothing of it lands after them. Told of each
// change (changed()), it asks for a write (due()) soon enough for the change to be on disk
// within 2 s, one for all the changes of those moments. Lives on the GUI thread.
class KxRunningSave : public QObject {
    Q_OBJECT
public:
    KxRunningSave(QSharedPointer<KxRecordWriter> writer, QObject* parent);
    // Waits for a write that runs; its outcome is not announced.
    ~KxRunningSave() override;

    // Begins (or goes on with) the running record of the record folder `recordDir` (ending in
    // "/"); `resumed` is the running record file the evaluation went on from, whose board data
    // files go once a new write no longer names them, or an empty object. The board data files
    // that neither the finished record nor the running record names (left by killed writes) go.
    void begin(const QString& recordDir, const QJsonObject& resumed);
    // The clip at `clip` (relative to the folder) is no longer the evaluation's: its file goes
    // once no record on disk names it. False (nothing taken) when none is begun.
    bool release(const QString& clip);
    // The record folder of the begun running record; empty when none is begun.
    QString folder() const { return m_folder; }
    // Whether a write runs on the worker thread.
    bool busy() const { return m_busy; }
    // How long after a change that no write holds yet due() comes: the changes of those moments
    // go into one write, which has the rest of the 2 s in which a change is to be on disk.
    static constexpr int changeDelayMs = 500;
    // What the running record holds changed: due() follows within changeDelayMs, unless a write
    // begins before then (it holds the change). Nothing while none is begun.
    void changed();
    // Why the last write that written() announced failed, in the teacher's words; empty after
    // one that succeeded.
    QString failure() const { return m_failure; }
    // Starts the write of the snapshot on the worker thread; false (nothing started) when one
    // runs already or none is begun. Its outcome follows as written().
    bool writeLater(KxRecordSnapshot snapshot);
    // Writes the snapshot on the calling thread, after a write that runs has ended. Whether the
    // file was written; written() follows at once.
    bool writeNow(const KxRecordSnapshot& snapshot);
    // Lets a write that runs end and announces its outcome.
    void wait();
    // Before `record` is committed as the finished record: writes it as the running record
    // file, with `digest` (KxRecordFolder::digest of the bytes about to be committed) under
    // "finishing", so that a kill after the commit leaves a running record that the next reader
    // knows to be replaced. Every board data file `record` names is on disk; `clips` are the
    // clips it names. False (the running record as it was) when none is begun or the file was
    // not written.
    bool mark(const QJsonObject& record, const QString& digest, const QSet<QString>& clips);
    // After `written` (the final record, now on disk, naming `clips`) took the running record's
    // place, or, with an empty `written`, after the evaluation was thrown away (`clips` are then
    // those it named): lets a running write end, removes the running record file and then the
    // board data files and clips that the finished record does not name. Nothing is begun
    // afterwards.
    void end(const QJsonObject& written, const QSet<QString>& clips);

    // Called on the worker thread before each of its writes, so that a test can hold a write
    // while the page goes on; none by default.
    static void setWriteGateForTesting(std::function<void()> gate);
    // The record that mark() named is on disk now; a test may stop the program here
    // (FinishStep::Committed).
    void committed();

    // The steps of a finish at which a test may stop (kill) the program: the running record
    // names the record about to be committed; the record is on disk, the lesson not yet marked
    // finished; and the record took its place, before end() removes the running record.
    enum class FinishStep { Marked, Committed, Replaced };
    // Called on the GUI thread at each FinishStep; none by default.
    static void setFinishGateForTesting(std::function<void(FinishStep)> gate);

signals:
    // The outcome of a write: whether the running record file now holds its snapshot.
    void written(bool written);
    // A write is due for the changes since the last one (see changed()).
    void due();

private:
    // Why it failed, or empty; `clips` gets the clips the file names once it is in place.
    QString writeHere(const KxRecordSnapshot& snapshot, QSet<QString>* clips);
    // Takes the outcome of a finished worker write in and announces it; nothing while it runs.
    void collect();
    // Removes the board data files the last running write named and neither `written` nor the
    // finished record does.
    void dropSuperseded(const QJsonObject& written);
    // The running record in place names `now` (`finished`: the finished record took its place):
    // the clips that were named before or released, and are named by neither, go.
    void settleClips(const QSet<QString>& now, bool finished);

    QSharedPointer<KxRecordWriter> m_writer;
    QString m_folder;
    bool m_busy = false;
    // Shared with the worker: its outcome, once there.
    QMutex m_mutex;
    bool m_done = false;
    QString m_outcome;
    QSet<QString> m_outcomeClips;
    QString m_failure;
    // The board data files the last running write named; the worker's while a write runs.
    QSet<QString> m_boards;
    // Those the finished record of the folder names, read at begin(); never removed.
    QSet<QString> m_finished;
    // The clips the running record on disk names, those the finished record names (read at
    // begin()), and those released since the last write.
    QSet<QString> m_clips;
    QSet<QString> m_finishedClips;
    QSet<QString> m_released;
    // Whether the finished record could be read (or there is none): while it cannot, no board
    // data file is removed.
    bool m_finishedKnown = true;
    QThreadPool m_pool;
    // Runs from the first change that no write holds until due() or a write begins.
    QTimer m_changes;
};
