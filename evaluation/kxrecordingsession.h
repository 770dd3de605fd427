#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

class KxAVRecordModel;
class KxAVRecorder;
class KxMediaforgeManger;

// The camera recording of one running evaluation, from 开始录像 until its clip is kept in the
// lesson's video folder: start, stop, keep, let go, throw away, and the recovery of a recording
// that a kill cut off. One recording (or one clip not yet kept) at a time.
//
// The clip's owner is fixed when the recording starts: the current mark then, else the lesson as
// a whole (and the lesson as a whole when that mark is gone by the stop). The file never leaves
// the temporary capture folder before the running record on disk names both the recording and
// the clip it becomes; it then goes into the video folder by one rename, and only then is the
// clip listed (a listed clip always has its file). So at every moment a kill leaves a running
// record from which the next 继续 finds the clip:
//
//   after 停止录像, before the recorder's rewrite ends: the recording (fragmented or plain) is
//     named, and recovered as a kill during the recording is;
//   the clip named, its write not yet on disk: the same;
//   the write on disk, before the rename: the recording names its clip-to-be; the file is
//     renamed and listed then;
//   after the rename, before the next write: the clip's file is in the video folder, which the
//     recording names: it is listed.
//
// A clip that cannot be kept (nothing playable, no room for its rewrite, no video folder) is
// held with the reason: the running record keeps naming it, the page offers it (keepAgain,
// letGo) and a resumed evaluation tries it again.
//
// Leaving never waits for a keep: the page that goes (keepNow), the evaluation's end (结束) and
// the session's own end hand nothing to the GUI thread. While the session lives its keep goes on
// as before and its steps still reach the records: the running record of an evaluation kept for
// later (the host writes it for the session alone, see awaitsWrite), or, after 结束, the finished
// record (KxFinishedClip), which names a clip still on its way or held until it is listed under
// its mark there or let go. A session that goes leaves its last step to end on the worker; the
// record names the recording at every step, so the next 继续 (or, after 结束, the next session
// of the lesson, which offers the clip again) finds it. The recorder's rewrite, the recovery's
// copy, the rename and the finished record's writes run on one worker thread for every session
// of the program, so that the steps of a session that went end before a later session of the
// lesson touches the same files; everything else runs on the GUI thread.
class KxRecordingSession : public QObject {
    Q_OBJECT
    // Whether the camera records now, and the lesson second it began at.
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(int beginTick READ beginTick NOTIFY changed)
    // Whether a stopped or recovered recording is on its way to a clip (worker, or a write to
    // wait for); nothing else may start meanwhile.
    Q_PROPERTY(bool keeping READ keeping NOTIFY changed)
    // Whether a clip that could not be kept is offered (keepAgain, letGo), and why it was not; also
    // one that the lesson's finished record names.
    Q_PROPERTY(bool held READ held NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // What the page says of the last recording (kept with its length, on its way, not kept and
    // why); empty while it records and before the first.
    Q_PROPERTY(QString words READ words NOTIFY changed)
    // Whether 开始录像 may be pressed: nothing recording, keeping or held.
    Q_PROPERTY(bool idle READ idle NOTIFY changed)
    // What became of a recording that a kill cut off, told after 继续; empty when there was none.
    Q_PROPERTY(QString recoveryNotice READ recoveryNotice NOTIFY recoveryNoticeChanged)
public:
    // What the session needs of its evaluation (the evaluation model).
    class Host {
    public:
        virtual int lessonTick() const = 0;
        // The id of the current mark, or the null id when no mark is current.
        virtual QUuid currentMark() const = 0;
        // The clip list of the mark `mark`, or the lesson's own for the null id or a mark that
        // is no longer on the time line.
        virtual KxAVRecordModel* clipsOf(const QUuid& mark) = 0;
        // The running record should be written soon: the session's note changed. Also after the
        // evaluation was left (kept for later) while awaitsWrite() holds.
        virtual void recordingNoted() = 0;
        // Writes the running record now, on this thread; whether it was written.
        virtual bool writeRecordNow() = 0;
        // The session listed a clip in the lesson's finished record on disk (it has changes to
        // upload).
        virtual void finishedRecordChanged() = 0;

    protected:
        ~Host() = default;
    };

    // `videoFolder` is the lesson's video folder (ending in "/"), inside its record folder. Host
    // is borrowed: it outlives the session. A clip that the lesson's finished record names but
    // does not list (see KxFinishedClip) is offered from the start (held), when its file is here.
    KxRecordingSession(Host* host, const QString& videoFolder, QObject* parent = nullptr);
    // Returns at once: a step that runs on the worker ends there, its outcome on disk only. A
    // recording still running is left to the capture manager, which finishes its file when it
    // goes (the next 继续 recovers it).
    ~KxRecordingSession() override;
    // The program ends (its event loop is about to quit; called then): a recording stops and its
    // keep is finished here, on this thread, the records written on the way, so that the clip is
    // in its place when the program has gone. Nothing waits for a frame any more.
    void keepBeforeTheEnd();

    bool recording() const { return m_step == Step::Recording; }
    int beginTick() const { return m_beginTick; }
    bool keeping() const;
    bool held() const { return m_step == Step::Held; }
    QString failure() const { return m_step == Step::Held ? m_reason : QString(); }
    QString words() const;
    bool idle() const { return m_step == Step::Idle; }
    QString recoveryNotice() const { return m_recoveryNotice; }

    // Starts recording the first camera of `capture` (the capture manager) into a new
    // temporary file, for the current mark. False, with words saying so, when the session is
    // not idle or the camera did not start.
    Q_INVOKABLE bool start(QObject* capture);
    // Stops the recording; its clip is kept on the worker (keeping, then words). False when
    // none records.
    Q_INVOKABLE bool stop();
    // Stops the recording (if one runs), for the page that goes (保留并返回, 保存并关闭, 结束, the
    // program's end): its clip is kept as after stop(), on the worker, and the record written
    // next names it. Returns at once; whether nothing is left to keep (idle).
    Q_INVOKABLE bool keepNow();
    // Tries to keep the held clip again.
    Q_INVOKABLE bool keepAgain();
    // Lets the held clip go: its file is removed (and its note in the finished record).
    Q_INVOKABLE bool letGo();
    // The evaluation is thrown away: the recording stops and its file goes, with a clip not kept.
    // A clip that the finished record names stays, for that record.
    void discard();
    // The evaluation's finished record was written (结束), naming toJson() as it was then: a clip
    // still on its way or held is kept into that record from now on, and listed here too. One
    // that an earlier record named is named in this one now.
    void recordFinished();
    // Whether the running record has yet to hold the session's last note: the host writes it for
    // the session also after the evaluation was left.
    bool awaitsWrite() const { return !m_inRecord && m_generation > m_writtenAt; }
    // What 结束 is to say of a clip not kept yet (held or on its way); empty when there is none.
    QString finishNote() const;

    // A recording into `path` (a file of the temporary capture folder) that someone else runs,
    // begun at `beginTick` for `mark`, or with an empty path, no such recording any more.
    void noteExternal(const QString& path, int beginTick, const QUuid& mark);

    // The running record's (and the finished record's) "recording" object; empty when nothing is
    // recorded or being kept, and for a clip whose note the finished record holds (the session
    // writes it there itself).
    QJsonObject toJson() const;
    // The finished record's "recording" object: the note of a clip not kept yet, also one whose
    // note the finished record holds already; empty when there is none.
    QJsonObject recordNote() const;
    // Counts every change of toJson(); the host passes the count a write held to written().
    quint64 generation() const { return m_generation; }
    // The outcome of a running write whose snapshot was taken at `generation`; `failure` says
    // why it failed.
    void written(quint64 generation, bool ok, const QString& failure);
    // Recovers the recording that a resumed running record names (its "recording" object), on
    // the worker; recoveryNotice follows. Nothing for an empty object.
    void recover(const QJsonObject& note);

    // The steps after 停止录像 at which a test may stop (kill) the program; none by default.
    // Stopped: the rewrite has ended; Named: the recording's clip-to-be is named, its write
    // handed over; Written: that write is on disk; Renamed: the file is in the video folder and
    // listed, the next write not yet on disk (after 结束: not yet listed in the finished record).
    enum class KeepStep { Stopped, Named, Written, Renamed };
    static void setKeepGateForTesting(std::function<void(KeepStep)> gate);

    // The temporary capture folder of the camera's recordings.
    static QString captureFolder();

signals:
    void changed();
    void recoveryNoticeChanged();

private:
    enum class Step { Idle, Recording, Preparing, Listed, Moving, Held };
    // What the worker made of the recording: its length, or why it is no clip. InPlace: the clip
    // named is in the video folder already (renamed before a kill or a failed listing).
    struct Prepared {
        enum Outcome { Ready, InPlace, Missing, Unplayable, Failed } outcome = Failed;
        int seconds = 0;
        QString reason;
    };
    // What the worker's jobs hand back to the session: cleared by the session's end, after
    // which nothing reaches it.
    struct Link;

    static Prepared prepare(
        const QString& path, const QString& clipPath, KxAVRecorder* recorder, bool stopped);
    static QString moveInto(const QString& from, const QString& to);
    // Runs `work` on the worker and `then` back on this thread, unless a later step overtook it.
    void run(std::function<void()> work, std::function<void()> then);
    // The same, `then` always (while the session lives).
    void post(std::function<void()> work, std::function<void()> then);
    void offerFinished();
    void writeNote();
    void listInRecord();
    void listedInRecord(const QString& failure);
    void prepareThenList(std::unique_ptr<KxAVRecorder> recorder, bool stopped);
    void prepared(const Prepared& result);
    void startMove();
    void moved(const QString& failure);
    void hold(const QString& reason);
    void finishWith(const QString& words);
    void noted();
    void setRecoveryNotice(const QString& notice);
    QString tempPath() const;
    // Takes the clip's row out of its list, should a record list it without its file.
    void unlist();
    // The row of the clip in its list, or -1.
    int listedRow(KxAVRecordModel* clips) const;

    Host* m_host; // borrowed
    const QString m_videoFolder;
    const QString m_recordDir;
    std::shared_ptr<Link> m_link;
    QPointer<KxMediaforgeManger> m_capture;
    Step m_step = Step::Idle;
    // The recording: its file's name in the capture folder, its lesson second, its mark, its
    // clip's name in the video folder once listed, and its length then.
    QString m_file;
    int m_beginTick = 0;
    QUuid m_mark;
    QString m_clip;
    int m_seconds = 0;
    // Whether the keep is a recovery at 继续 (told through recoveryNotice).
    bool m_recovering = false;
    // Whether the note lives in the finished record (after 结束, or found there at the start),
    // and whether the clip is also listed in the host's lists then (not for one found there).
    bool m_inRecord = false;
    bool m_listHere = true;
    QString m_reason;
    QString m_writeFailure;
    QString m_result;
    QString m_recoveryNotice;
    quint64 m_generation = 0;
    quint64 m_listedAt = 0;
    // The latest generation a running write that succeeded held.
    quint64 m_writtenAt = 0;
    // Worker results come back with the token of their step: one that discard overtook is dropped.
    quint64 m_token = 0;
    // While keepBeforeTheEnd runs: the steps run on this thread, one after the other.
    bool m_inline = false;
};
