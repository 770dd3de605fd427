#pragma once

#include "evaluation/kxclipwatch.h"
#include "evaluation/kxrecordsnapshot.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class KxEvaluationClock;
class KxRecordingSession;
class KxRunningSave;
class QTimer;

// When a started evaluation's running record file is written, and what the page is told of the
// writes: every intervalMs, within 2 s of each change of what it holds (KxRunningSave::due), at
// once for each kept clip and each change of the camera recording, and as save-for-later
// (keepForLater), which stops the lesson clock for its write. Why the last write failed stays
// told until one succeeds. The writes themselves run in KxRunningSave. From begin() until the
// evaluation is finished, dropped or left, it is the lesson's clip watcher.
// GUI thread only.
class KxRunningSchedule : public QObject, private KxClipWatch::Watcher {
    Q_OBJECT
public:
    // How often a started evaluation is written to its running record file.
    static constexpr int intervalMs = 10000;

    // The evaluation that is written.
    class Host {
    public:
        // The evaluation as it stands now, for the file in KxRunningSave's folder.
        virtual KxRecordSnapshot runningSnapshot() = 0;
        // The lesson time, for the log.
        virtual int lessonTick() const = 0;

    protected:
        ~Host() = default;
    };

    // Writes `lesson`'s running record through `save`; `clock` is the lesson clock that
    // keepForLater stops, `session` the camera recording told of each write's outcome. Host and
    // the three are borrowed and outlive this.
    KxRunningSchedule(Host* host, QUuid lesson, KxRunningSave* save, KxEvaluationClock* clock,
        KxRecordingSession* session, QObject* parent);
    // Lets go of the lesson's clips.
    ~KxRunningSchedule() override;

    // After KxRunningSave::begin: the lesson's clips are watched, the evaluation belongs to the
    // account signed in now, and the writes start with one right away.
    void begin();
    // Whether the writes run (from begin until they are stopped, dropped or ended).
    bool running() const;
    // Whether the running record file may be written now: begun, running, and the same account
    // signed in.
    bool writable() const;

    // Writes the running record now on this thread, after the writes that run; false when it may
    // not be written or was not.
    bool saveNow();
    // A write on the worker now, or right after the one that runs.
    void saveSoon();
    // See KXEvaluationModel::keepForLater.
    bool keepForLater();
    // saveNow, then the writes and the lesson clock stop: the evaluation stays as it was left.
    bool interrupt();

    // What ran when the writes were halted, so that resume() can bring it back.
    struct Halt {
        bool clock = false;
        bool writes = false;
    };
    // Stops the writes and the lesson clock (a keepForLater that runs is overtaken) and waits for
    // the write that runs.
    Halt halt();
    void resume(const Halt& halt);
    // The evaluation was finished: its clips are no longer watched, none waits for a write.
    void finished();
    // The evaluation was thrown away: the writes stop, and the running record file goes with every
    // clip file only it named.
    void drop();

    bool clipWriting() const { return m_clipWriting; }
    QString clipFailure() const { return m_clipFailure; }
    bool saving() const { return m_saving; }
    QString savingFailure() const { return m_savingFailure; }
    QString runningFailure() const { return m_runningFailure; }

signals:
    void runningFailureChanged();
    void savingChanged();
    void clipWritingChanged();
    // The outcome of keepForLater.
    void keptForLater(bool kept);
    // The outcome of each write.
    void runningSaved(bool saved);

private:
    void onTimer();
    void onWritten(bool written);
    // KxClipWatch::Watcher: a clip kept is written at once; a released clip's file is left to the
    // running record's writes.
    void clipKept() override;
    bool clipReleased(const QString& clip) override;
    // Starts a running write on the worker; false when one runs or none is begun.
    bool writeLater();
    // After a write: whether it held every clip kept so far.
    void clipsWritten(bool written);
    void setClipWriting(bool writing, const QString& failure);
    void setRunningFailure(const QString& failure);
    // The last write's failure with its cause.
    QString failureWords() const;
    // keepForLater's write on the worker, and its end.
    void startKeepWrite();
    void endKeep(bool kept);
    // Forgets a keepForLater that a finish or a cancel overtakes.
    void dropKeep();

    Host* m_host; // borrowed
    QUuid m_lesson;
    KxRunningSave* m_save; // borrowed
    KxEvaluationClock* m_clock; // borrowed
    KxRecordingSession* m_session; // borrowed
    // Child: runs from begin until the writes stop.
    QTimer* m_timer = nullptr;
    // A tick came while a write still ran: the next write follows that one.
    bool m_due = false;
    // The account whose folders the started evaluation is written into (fixed at begin, whoever
    // signs in later).
    int m_account = 0;
    // The session's generation that the write that runs (or ran last) holds.
    quint64 m_recordingInWrite = 0;
    // Clips kept so far, and how many of them the write that runs (or ran last) holds.
    int m_clipsKept = 0;
    int m_clipsInWrite = 0;
    bool m_clipWriting = false;
    QString m_clipFailure;
    QString m_runningFailure;
    // keepForLater's write: due after the write that runs, or running; whether the clock ran.
    bool m_keepDue = false;
    bool m_keepWriting = false;
    bool m_keepClockRan = false;
    bool m_saving = false;
    QString m_savingFailure;
};
