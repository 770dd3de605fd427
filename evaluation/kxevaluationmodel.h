#pragma once

#include "evaluation/kxevaluationmarks.h"
#include "evaluation/kxnodefilter.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrunningschedule.h"

#include <QAbstractListModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <memory>

// Complete types, so that the properties' pointer types reach QML registered.
#include "evaluation/kxconversionqueue.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxevaluationclipsmodel.h"
#include "evaluation/kxevaluationclock.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecordingsession.h"
#include "evaluation/kxreportdatagenerator.h"
#include "evaluation/kxseatstrackstatisticalmodel.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "evaluation/kxwebviewer.h"
#include "lessons/kxevaluationattribute.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxseatsmodel.h"

class KXRecord;
class KxEarlierRecord;
class KxEvaluationBoard;
class KxEvaluationRecordParts;
class KxEvaluationReportFigures;
class KxRecordStore;
class KxRunningChanges;
class KxRunningSave;
struct KxRecordSnapshot;

// The live model of one evaluation of one lesson: the marks and segments of its time line (one
// row per record, role 257 "record"; kept by KxEvaluationMarks, whose invariants hold after every
// operation), the lesson time in whole seconds on a 1000 ms clock, the record filter, and every
// sub-model the evaluation pages work with. The lesson object makes a new one for every
// evaluation or preview, owns it and publishes it as "evaluationModel". add appends at the
// standing lesson time.
// GUI thread only.
class KXEvaluationModel : public QAbstractListModel,
                          private KxEvaluationMarks::View,
                          private KxRunningSchedule::Host,
                          private KxRecordingSession::Host {
    Q_OBJECT
    Q_PROPERTY(QUuid courseId READ courseId WRITE setCourseId NOTIFY courseIdChanged)
    Q_PROPERTY(QObject* currentRecord READ currentRecord WRITE setCurrentRecord NOTIFY currentRecordChanged)
    Q_PROPERTY(int totalCount READ totalCount WRITE setTotalCount NOTIFY totalCountChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(KXSeatsModel* seatsModel READ seatsModel CONSTANT)
    Q_PROPERTY(KXSeatsTrackStatisticalModel* seatsStatisticalModel READ seatsStatisticalModel CONSTANT)
    Q_PROPERTY(KXTeacherMovingPointsModel* teacherMovingPointsModel READ teacherMovingPointsModel CONSTANT)
    Q_PROPERTY(KXCoursewareModel* coursewareModel READ coursewareModel CONSTANT)
    Q_PROPERTY(KXOverallEvaluationModel* overallEvaluationModel READ overallEvaluationModel CONSTANT)
    Q_PROPERTY(KxEvaluationClipsModel* clipsModel READ clipsModel CONSTANT)
    Q_PROPERTY(KXReportDataGenerator* reportDataGenerator READ reportDataGenerator CONSTANT)
    Q_PROPERTY(KXEvaluationAttribute* evaluationAttribute READ evaluationAttribute CONSTANT)
    Q_PROPERTY(int filterCount READ filterCount WRITE setFilterCount NOTIFY filterCountChanged)
    Q_PROPERTY(int recordCount READ recordCount WRITE setRecordCount NOTIFY recordCountChanged)
    Q_PROPERTY(QObject* filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int tickCount READ tickCount WRITE setTickCount NOTIFY tickCountChanged)
    Q_PROPERTY(KxMemoirModel* memoirModel READ memoirModel CONSTANT)
    Q_PROPERTY(KxActivityIndicator* activityIndicator READ activityIndicator CONSTANT)
    Q_PROPERTY(KxImageMode* imagemodel READ imagemodel CONSTANT)
    // Where the evaluation stands for the page (start, finish, keep and cancel go through it),
    // and the decks' conversion into pictures.
    Q_PROPERTY(KxEvaluationClock* clock READ clock CONSTANT)
    Q_PROPERTY(KxConversionQueue* conversions READ conversions CONSTANT)
    Q_PROPERTY(int creatorId READ creatorId WRITE setCreatorId NOTIFY creatorIdChanged)
    Q_PROPERTY(bool interrupted READ interrupted NOTIFY interruptedChanged)
    Q_PROPERTY(int interruptedTickCount READ interruptedTickCount NOTIFY interruptedChanged)
    Q_PROPERTY(QString finishFailure READ finishFailure NOTIFY finishFailureChanged)
    Q_PROPERTY(QString earlierRecord READ earlierRecord NOTIFY earlierRecordChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString savingFailure READ savingFailure NOTIFY savingChanged)
    Q_PROPERTY(QString earlierRecordNotice READ earlierRecordNotice NOTIFY earlierRecordChanged)
    Q_PROPERTY(bool clipWriting READ clipWriting NOTIFY clipWritingChanged)
    Q_PROPERTY(QString clipFailure READ clipFailure NOTIFY clipWritingChanged)
    Q_PROPERTY(QString recoveryNotice READ recoveryNotice NOTIFY recoveryNoticeChanged)
    // The camera recording and its clips (the camera pane binds it and calls it).
    Q_PROPERTY(KxRecordingSession* recordingSession READ recordingSession CONSTANT)
    Q_PROPERTY(QString runningFailure READ runningFailure NOTIFY runningFailureChanged)
    Q_PROPERTY(QString exportFailure READ exportFailure NOTIFY exportFailureChanged)
public:
    using RecordPtr = QSharedPointer<KXRecord>;

    // The model of the lesson courseId; creatorId is the lesson's creator, handed to the lesson
    // fields (the model's own creatorId property starts at -1).
    KXEvaluationModel(QUuid courseId, int creatorId);
    ~KXEvaluationModel() override;

    // The QML types and metatypes of the evaluation, the lesson fields' type among them.
    static void registerTypes();

    // Rows of a valid parent are 0: the list has no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUuid courseId() const { return m_courseId; }
    QObject* currentRecord() const { return m_marks->currentRecord(); }
    int totalCount() const { return m_marks->totalCount(); }
    int currentIndex() const { return m_marks->currentIndex(); }
    KXSeatsModel* seatsModel() const { return m_seatsModel; }
    KXSeatsTrackStatisticalModel* seatsStatisticalModel() const { return m_seatsStatisticalModel; }
    KXTeacherMovingPointsModel* teacherMovingPointsModel() const { return m_teacherMovingPointsModel; }
    KXCoursewareModel* coursewareModel() const { return m_coursewareModel; }
    KXOverallEvaluationModel* overallEvaluationModel() const { return m_overallEvaluationModel; }
    // Every video clip of the records and of the lesson as a whole, for the camera pane.
    KxEvaluationClipsModel* clipsModel() const { return m_clipsModel; }
    KXReportDataGenerator* reportDataGenerator() const { return m_reportDataGenerator; }
    KXEvaluationAttribute* evaluationAttribute() const { return m_evaluationAttribute; }
    int filterCount() const { return m_marks->filterCount(); }
    int recordCount() const { return m_marks->recordCount(); }
    QObject* filter() { return &m_marks->filter(); }
    const KXNodeFilter& nodeFilter() const { return m_marks->filter(); }
    int tickCount() const { return m_tickCount; }
    KxMemoirModel* memoirModel() const { return m_memoirModel; }
    KxActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    KxImageMode* imagemodel() const { return m_imagemodel; }
    KxEvaluationClock* clock() const { return m_clock; }
    KxConversionQueue* conversions() const { return m_conversions; }
    int creatorId() const { return m_creatorId; }
    int previewEditCount() const { return m_previewEditCount; }
    // Whether the lesson holds an evaluation that was still running when the program last ended
    // (found when the model is made); the next start resumes it. Its lesson time, or 0.
    bool interrupted() const { return m_interrupted; }
    int interruptedTickCount() const { return m_interrupted ? m_interruptedTickCount : 0; }
    // Why the last finish could not keep the evaluation (what could not be written, where), for
    // the page; empty after a finish that kept it.
    QString finishFailure() const { return m_finishFailure; }
    // The lesson's finished record on disk, which this evaluation's finish replaces, in the
    // teacher's words ("16 个标记, 时长 07:38"); empty when the lesson has none. Read once, when
    // first asked for, and again after a finish.
    QString earlierRecord() const;
    // What the page says of it before an evaluation starts, and what it offers (查看, 重新评课, or
    // 继续 an interrupted evaluation); empty when the lesson has no finished record.
    QString earlierRecordNotice() const;
    // What became of the camera recording that a kill cut off, told when the evaluation goes on
    // (继续): recovered as a clip of its mark with its length, or removed because nothing of it
    // played; empty when the evaluation had no recording running.
    QString recoveryNotice() const { return m_session->recoveryNotice(); }
    KxRecordingSession* recordingSession() const { return m_session; }
    // Why the last write of the running record failed, with its cause, until one succeeds: a
    // kill meanwhile loses what the evaluation gained since the last good write. Empty while
    // the writes succeed.
    QString runningFailure() const { return m_schedule->runningFailure(); }
    // The question before 结束, for an evaluation that holds `summary`: what the finish keeps, and
    // which earlier record it replaces.
    Q_INVOKABLE QString finishQuestion(QString summary) const;
    // How often a started evaluation is written to its running record file.
    static constexpr int runningSaveIntervalMs = KxRunningSchedule::intervalMs;

    // The time line in row order, for readers in the program (report data, statistics).
    const QVector<RecordPtr>& records() const { return m_marks->records(); }
    // The record of row, or null for a row outside the list.
    KXRecord* recordAt(int row) const { return m_marks->recordAt(row); }

    // Time-line editing. add appends a mark at tickCount; insertRecord places a mark at a second
    // (1 done, -1 a mark has that second, -2 the second is beyond tickCount); updateTickTime moves
    // a record (1 moved, 0 same second, -1 beyond tickCount, -2 no such row, -3 onto another mark).
    Q_INVOKABLE void add() { m_marks->add(m_tickCount); }
    // Keeps the removed record alive until every signal of the removal has been delivered.
    Q_INVOKABLE void remove(QVariant index) { m_marks->remove(index.toInt()); }
    Q_INVOKABLE void moveTo(int index) { m_marks->moveTo(index); }
    // Type 0: the clock runs from 0; any other type fixes the time at tickcount, without clock.
    // An interrupted evaluation is resumed instead of begun anew: its time line and sub-models
    // come back from the running record file, and with type 0 the clock goes on from its time.
    // From here until finish or cancel the evaluation is written to that file every
    // runningSaveIntervalMs, and within 2 s of each change of what it holds (see KxRunningChanges).
    // The lesson's coursewares are listed once per evaluation: by listCoursewares, else by the
    // first start; a later start keeps the list and the pages converted for it.
    Q_INVOKABLE void start(int type = 0, int tickcount = 0);
    // Lists the lesson's coursewares ahead of start, so that their slides can be turned into
    // pictures before the clock runs: those of an interrupted evaluation from its running
    // record (with the pages converted then), else the decks of the material configuration
    // (without pages). Called by the lesson object when it makes the model for an evaluation.
    void listCoursewares();
    // Throws the evaluation away, its running record file with it.
    Q_INVOKABLE void cancel();
    // Writes the record file; once it is written the lesson is marked finished and then the
    // running record file goes. False when the record could not be written (finishFailure says why): the
    // evaluation then goes on as it was before, its running record file with it, and a later
    // finish tries again.
    Q_INVOKABLE bool finish();
    // Writes a started evaluation to its running record file now, after a write of the 10 s
    // clock that still runs. False when none is started or the file was not written. The writes
    // of the clock itself run on a worker thread (see KxRunningSave): the page goes on meanwhile.
    Q_INVOKABLE bool saveRunning() { return m_schedule->saveNow(); }
    // Starts a write of a started evaluation's running record file on the worker thread now, as a
    // tick of the 10 s clock does (after the write that runs, when one does). A kept clip starts
    // one by itself (see clipWriting).
    Q_INVOKABLE void saveRunningSoon() { m_schedule->saveSoon(); }
    // A camera recording into `path` (a temporary capture file) that the caller runs itself,
    // begun at `begintick` for `record` (a mark of the time line; null or anything else: the
    // lesson as a whole), or, with an empty path, ended. The running record names it from its
    // next write on, which starts now, so that a start resumed after a kill recovers the cut
    // file. The page records through recordingSession instead.
    Q_INVOKABLE void noteRecording(QString path, int begintick, QObject* record);
    // Leaves a started evaluation as an interrupted one: writes it to its running record file,
    // then stops its clock and the writing, so that it stays as it was left (as after the program
    // ended) until the lesson's next model resumes it. False, with the evaluation running on, when
    // none is started or the file was not written.
    Q_INVOKABLE bool interrupt() { return m_schedule->interrupt(); }
    // interrupt() for the page (保存并关闭, 保留并返回), with the write on the worker thread, after
    // the one that runs: the clock and the 10 s writes stop at once, so that the write holds the
    // evaluation as it was left; `saving` is true until it has ended, and keptForLater follows.
    // Kept, the evaluation stays as interrupt() leaves it; not kept, its clock and writes go on
    // and savingFailure says why. False, with nothing started, when none is started, the
    // account changed or such a write runs already.
    Q_INVOKABLE bool keepForLater() { return m_schedule->keepForLater(); }
    // Whether a clip kept during the running evaluation is not yet in the running record file on
    // disk (a kill now would lose it): from the keep until a write that holds it has ended. The
    // page says the clip is kept only once this is false. clipFailure says why the last write
    // since the keep failed (the 10 s writes try again); empty while none did.
    bool clipWriting() const { return m_schedule->clipWriting(); }
    QString clipFailure() const { return m_schedule->clipFailure(); }
    // Whether a write of keepForLater runs, and why the last one failed (empty after one that
    // kept the evaluation).
    bool saving() const { return m_schedule->saving(); }
    QString savingFailure() const { return m_schedule->savingFailure(); }
    Q_INVOKABLE void finishPreview(QVariant course_item);
    Q_INVOKABLE void setRecordMutiData(QString guidflag, QString data);
    // A segment before the current record, at its second; nothing without a current record.
    Q_INVOKABLE void insertSegment(QString name) { m_marks->insertSegment(name); }
    // A segment starting at a second of the lesson, the clock's own or one the teacher typed: in
    // time order, after the segments of that second and before its marks. 1 done, -1 the second
    // is before the lesson (below 0), -2 it is beyond tickCount.
    Q_INVOKABLE long insertSegmentAt(QString name, int tick)
    {
        return m_marks->insertSegmentAt(name, tick, m_tickCount);
    }
    Q_INVOKABLE void updateSegment(int index, QString name) { m_marks->updateSegment(index, name); }
    Q_INVOKABLE void reDealFilter() { m_marks->reDealFilter(); }
    Q_INVOKABLE QObject* getRecordByTimetick(int timeTick);
    Q_INVOKABLE QObject* getRecordByIndex(int index);
    // Refreshes every record's media flag from its board data and clips.
    Q_INVOKABLE void checkRecordMutiData();
    Q_INVOKABLE int getItemIndexByTimetick(int timeTick, int type)
    {
        return m_marks->rowAtTick(timeTick, type);
    }
    Q_INVOKABLE QVariant getRecordNames(int index) { return m_marks->namesAt(index); }
    Q_INVOKABLE void moveToNextRecord(bool next) { m_marks->moveToNextRecord(next); }
    Q_INVOKABLE long insertRecord(int tick) { return m_marks->insertRecord(tick, m_tickCount); }
    Q_INVOKABLE long updateTickTime(int index, int ticktime)
    {
        return m_marks->updateTickTime(index, ticktime, m_tickCount);
    }
    // Rebuilds the seat statistics from every mark of the time line (the filter plays no part);
    // a time line without student, group or class end points empties them.
    Q_INVOKABLE void updateSeatsStatisticalModel();

    // Applies the lesson's material configuration stored with its record row.
    void loadSettings();
    // Writes the record file record/data.json. False (and a log line) when it was not written,
    // or when a board data file it names was not: the record file on disk then stays as it was.
    bool saveAll();
    // Fills a new model from a parsed record file. False when the document is not an object
    // (one log line; the model stays empty).
    bool FromRecord(QJsonDocument document);
    // Whether the last FromRecord read a record; a preview that did not refuses to save.
    bool recordLoaded() const { return m_recordLoaded; }
    QJsonObject recordsToJson();
    void recordsFromJson(const QJsonObject& object);
    // Empties the time line and its counters.
    void ClearRecords() { m_marks->clear(); }
    // The record file of a running evaluation, beside data.json.
    static QString runningFileName() { return KxRecordFolder::runningFileName(); }

    // The program's one report-page bridge (not owned by the model).
    Q_INVOKABLE KxWebViewer* webViewer();
    // The report JSON for the lesson object in course_var, its fields read from that object; an
    // empty object when it holds none. Writes the overall evaluation's board data anew.
    Q_INVOKABLE QJsonObject getReportJson(QVariant course_var);
    // Writes the report JSON as index.json into the user's report data folder and shows
    // report_html in an outside browser (see KxReportBrowser). False, with nothing started, when
    // the address is no report address or the file cannot be written.
    // Whether the browser opened the page follows as reportBrowserFinished, for every call.
    Q_INVOKABLE bool openReportFromWeb(QVariant course_var, QString report_html);
    // Copies the recordings, clips and pictures into export_path (see KxEvaluationExporter): 0
    // when something was exported and nothing failed, -1 when there was nothing, -2 when the
    // folder cannot be made, -3 when files were not exported (exportFailure says which and why).
    Q_INVOKABLE int exportVideoAndImage(QString export_path);
    // Why the last export left files out; empty after one that did not.
    QString exportFailure() const { return m_exportFailure; }

public slots:
    // Stores and emits on every call.
    void setCurrentRecord(QObject* record) { m_marks->setCurrentRecord(record); }
    void setTotalCount(int count) { m_marks->setTotalCount(count); }
    void setCurrentIndex(int index) { m_marks->setCurrentIndex(index); }
    void setFilterCount(int count) { m_marks->setFilterCount(count); }
    void setRecordCount(int count) { m_marks->setRecordCount(count); }
    // Copies the filter's three values (no filter signals) and emits filterChanged on every call.
    void setFilter(QObject* filter);
    void setTickCount(int tickCount);
    // Stores and emits on every call.
    void setCourseId(QUuid course_id);
    void setCreatorId(int creator_id);

signals:
    void currentRecordChanged(QObject* record);
    void totalCountChanged(int count);
    void currentIndexChanged(int index);
    // Declared for the interface; the model never emits it.
    void seatsChanged();
    void filterCountChanged(int count);
    void recordCountChanged(int count);
    void filterChanged(QObject* filter);
    void tickCountChanged(int tickCount);
    void courseIdChanged(QUuid courseId);
    void creatorIdChanged(int creatorId);
    void interruptedChanged(bool interrupted);
    void finishFailureChanged(QString finishFailure);
    // The lesson's record changed for good (a finish wrote it, a preview's edit was saved): the
    // lesson has changes to upload.
    void recordChanged();
    void earlierRecordChanged();
    void recoveryNoticeChanged();
    void runningFailureChanged();
    void exportFailureChanged();
    void savingChanged();
    void clipWritingChanged();
    // The outcome of keepForLater: whether the running record file holds the evaluation as it
    // was left.
    void keptForLater(bool kept);
    // The outcome of each write of the running record file: whether the file now holds the
    // evaluation as it stood when the write began (a failure is logged as well).
    void runningSaved(bool saved);
    // The outcome of one openReportFromWeb: whether the page was opened, and if not, why. Emitted
    // at once when the call returns false, else once the browser has been watched.
    void reportBrowserFinished(bool opened, QString reason);

private slots:
    // A second of the lesson time passed: the clock's tick.
    void onTimer();

private:
    // KxEvaluationMarks::View: the time line's rows and values, announced as this model's.
    void beginInsert(int first, int last) override { beginInsertRows(QModelIndex(), first, last); }
    void endInsert() override { endInsertRows(); }
    void beginRemove(int first, int last) override { beginRemoveRows(QModelIndex(), first, last); }
    void endRemove() override { endRemoveRows(); }
    void rowsChanged(int first, int last) override;
    void valueChanged(KxEvaluationMarks::Value value) override;
    // The evaluation as plain values for a record file in recordDir, copied from every record,
    // with the parts (their board data files listed, not written).
    KxRecordSnapshot recordSnapshot(const QString& recordDir) const;
    // The same for the running record file, from the kept values of the time line: what it costs
    // the GUI thread follows what changed since the last one, not the length of the time line.
    KxRecordSnapshot runningSnapshot() override;
    // Writes the board data files and then data.json (see KxRecordStore::writeFinished), which
    // takes the running record's place when `endsRunning`. Why it was not written, or empty.
    QString writeRecord(bool endsRunning);
    void setFinishFailure(const QString& failure);
    // The running record file of the lesson, or an empty object when there is none to resume
    // (one that the finished record replaced goes here; see KxRecordFolder::takeRunning).
    QJsonObject readRunning() const;
    // KxRecordingSession::Host and KxRunningSchedule::Host.
    int lessonTick() const override { return m_tickCount; }
    QUuid currentMark() const override { return m_marks->currentMark(); }
    KxAVRecordModel* clipsOf(const QUuid& mark) override;
    void recordingNoted() override;
    bool writeRecordNow() override;
    void finishedRecordChanged() override { emit recordChanged(); }

    QUuid m_courseId;
    int m_tickCount = 0;
    int m_creatorId = -1;
    // Children of the model, deleted in the destructor in the reverse order of creation.
    KXSeatsModel* m_seatsModel = nullptr;
    KXSeatsTrackStatisticalModel* m_seatsStatisticalModel = nullptr;
    KXCoursewareModel* m_coursewareModel = nullptr;
    KxMemoirModel* m_memoirModel = nullptr;
    KXEvaluationAttribute* m_evaluationAttribute = nullptr;
    KXTeacherMovingPointsModel* m_teacherMovingPointsModel = nullptr;
    KXOverallEvaluationModel* m_overallEvaluationModel = nullptr;
    // Watches the records and the overall evaluation: made after them, deleted first.
    KxEvaluationClipsModel* m_clipsModel = nullptr;
    KxActivityIndicator* m_activityIndicator = nullptr;
    KXReportDataGenerator* m_reportDataGenerator = nullptr;
    KxImageMode* m_imagemodel = nullptr;
    KxEvaluationReportFigures* m_figures = nullptr;
    KxEvaluationClock* m_clock = nullptr;
    KxConversionQueue* m_conversions = nullptr;
    int m_previewEditCount = 0;
    bool m_recordLoaded = false;
    bool m_interrupted = false;
    int m_interruptedTickCount = 0;
    QString m_finishFailure;
    // Child of the model, deleted right after m_schedule: its worker may still move a clip.
    KxRecordingSession* m_session = nullptr;
    QString m_exportFailure;
    // Child of the model, deleted first: when the running record is written.
    KxRunningSchedule* m_schedule = nullptr;
    // Reads and writes the record files; deleted first in the destructor.
    std::unique_ptr<KxRecordStore> m_store;
    // Borrowed from m_store: the running record's writes.
    KxRunningSave* m_runningSave = nullptr;
    // Child of the model: tells m_runningSave of each change to write.
    KxRunningChanges* m_changes = nullptr;
    // The time line; made right after the seats, which it borrows.
    std::unique_ptr<KxEvaluationMarks> m_marks;
    // Borrows m_marks.
    std::unique_ptr<KxEvaluationBoard> m_board;
    // Borrows the sub-models, m_marks and m_store.
    std::unique_ptr<KxEvaluationRecordParts> m_parts;
    // Borrows m_store.
    std::unique_ptr<KxEarlierRecord> m_earlier;
};
