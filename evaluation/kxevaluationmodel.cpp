/*
 * Runs one lesson evaluation from start to finish, cancellation or interruption, and shows its
 * time line to QML as a list model. The constructor wires the helpers together: the marks hold the
 * rows and report changes back through the View calls, the clock drives the lifecycle through
 * callbacks, and the schedule looks after the running record file. JSON comes in by restoring the
 * parts and then the rows through recordsFromJson(); it goes out as a snapshot handed to the
 * store. start() resumes an interrupted evaluation while m_interrupted is set, and FromRecord()
 * must have accepted a document before finishPreview() will save it.
 */
#include "evaluation/kxevaluationmodel.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxactivity.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxearlierrecord.h"
#include "evaluation/kxevaluationboard.h"
#include "evaluation/kxevaluationexporter.h"
#include "evaluation/kxevaluationrecordparts.h"
#include "evaluation/kxevaluationreportfigures.h"
#include "evaluation/kxfailurewords.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordsnapshot.h"
#include "evaluation/kxrecordstore.h"
#include "evaluation/kxrecordwriter.h"
#include "evaluation/kxrunningchanges.h"
#include "evaluation/kxrunningsave.h"
#include "evaluation/kxrunningschedule.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "evaluation/kxtimelinevalues.h"
#include "evaluation/kxwebviewer.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxevaluationattribute.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxseatsmodel.h"

#include <QJsonArray>
#include <QQmlEngine>

#include <algorithm>

namespace {
// The one role data() answers; delegates reach it under the name "record" given by roleNames().
constexpr int kRecordRole = Qt::UserRole + 1; // 257

// Without an explicit owner, an object without a parent that an invokable returns to QML can be
// collected by the JavaScript engine while C++ still holds it. Null passes straight through, so a
// lookup that found nothing can be wrapped without a test.
template <class T> T* keep(T* object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// Asked anew on every call and not stored, so a check of the creator goes by the account signed in
// at that moment.
int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}
} // namespace

// The order follows the dependencies: the marks take the seats, the board takes the marks, the
// parts take the models, the marks and the store, and the schedule comes last because it takes the
// running save, the clock and the session. Moving a line up can hand a helper a pointer that is
// not set yet.
KXEvaluationModel::KXEvaluationModel(QUuid courseId, int creatorId)
    : QAbstractListModel(nullptr)
    , m_courseId(courseId)
{
    m_seatsModel = keep(new KXSeatsModel(this));
    m_marks = std::make_unique<KxEvaluationMarks>(
        static_cast<KxEvaluationMarks::View*>(this), courseId, m_seatsModel);
    m_board = std::make_unique<KxEvaluationBoard>(m_marks.get());
    m_seatsStatisticalModel = keep(new KXSeatsTrackStatisticalModel(this));
    m_teacherMovingPointsModel = keep(new KXTeacherMovingPointsModel(this));
    m_coursewareModel = keep(new KXCoursewareModel(courseId, this));
    m_overallEvaluationModel = keep(new KXOverallEvaluationModel(courseId, this));
    m_clipsModel = keep(new KxEvaluationClipsModel(this));
    // The records tell the kept values of every change; the clip list shows some of them.
    m_marks->values().setChangeHook([this](KXRecord& record) {
        // The hook uses m_changes, which is created further down. That holds because the time line
        // has no records while the constructor runs, so there is no record to change before then.
        m_clipsModel->recordChanged(record);
        m_changes->note();
    });
    m_evaluationAttribute = keep(new KXEvaluationAttribute(this));
    m_evaluationAttribute->setId(courseId);
    m_evaluationAttribute->setCreatorId(creatorId);
    m_memoirModel = keep(new KxMemoirModel(this, courseId));
    m_activityIndicator = keep(new KxActivityIndicator(this));
    m_reportDataGenerator = keep(new KXReportDataGenerator(this, this));
    m_imagemodel = keep(new KxImageMode(this, courseId));
    m_figures = new KxEvaluationReportFigures(this);
    connect(m_figures, &KxEvaluationReportFigures::browserFinished, this,
        &KXEvaluationModel::reportBrowserFinished);
    KxEvaluationClock::Steps steps;
    // The clock calls back into the model through these steps. Starting from the clock is the
    // ticking kind, start(0), and reports success unconditionally, while finish passes on whether
    // the record was written.
    steps.start = [this] {
        start(0);
        return true;
    };
    steps.finish = [this] { return finish(); };
    steps.keep = [this] { return interrupt(); };
    steps.cancel = [this] { cancel(); };
    steps.tick = [this] { onTimer(); };
    m_clock = keep(new KxEvaluationClock(std::move(steps), this));
    connect(this, &KXEvaluationModel::keptForLater, m_clock, [this](bool kept) {
        // Just a successful keep is passed to the clock; when keeping failed, it is not told that
        // the evaluation was put by.
        if (kept)
            m_clock->keptForLater();
    });
    m_conversions = keep(new KxConversionQueue(m_coursewareModel, courseId, this));
    m_session = keep(new KxRecordingSession(this, KxDirHelper::videoDir(courseId), this));
    connect(m_session, &KxRecordingSession::recoveryNoticeChanged, this,
        &KXEvaluationModel::recoveryNoticeChanged);

    m_store = std::make_unique<KxRecordStore>(courseId);
    // A pointer obtained from the store and not deleted separately in the destructor: it is not to
    // be used once m_store has been reset.
    m_runningSave = m_store->running();
    m_earlier = std::make_unique<KxEarlierRecord>(m_store.get());
    KxEvaluationRecordParts::Models parts;
    parts.attribute = m_evaluationAttribute;
    parts.coursewares = m_coursewareModel;
    parts.memoirs = m_memoirModel;
    parts.overall = m_overallEvaluationModel;
    parts.teacherPoints = m_teacherMovingPointsModel;
    parts.seats = m_seatsModel;
    parts.statistics = m_seatsStatisticalModel;
    parts.activityIndicator = m_activityIndicator;
    m_parts = std::make_unique<KxEvaluationRecordParts>(courseId, parts, m_marks.get(), m_store.get());
    // A change is written within 2 s of it, the 10 s clock below stays as the floor.
    m_changes = new KxRunningChanges(this,
        { m_overallEvaluationModel, m_coursewareModel, m_seatsModel, m_teacherMovingPointsModel,
            m_memoirModel, m_evaluationAttribute },
        this);
    connect(m_changes, &KxRunningChanges::changed, m_runningSave, &KxRunningSave::changed);
    m_schedule = new KxRunningSchedule(
        static_cast<KxRunningSchedule::Host*>(this), courseId, m_runningSave, m_clock, m_session, this);
    connect(m_schedule, &KxRunningSchedule::runningFailureChanged, this,
        &KXEvaluationModel::runningFailureChanged);
    connect(m_schedule, &KxRunningSchedule::savingChanged, this, &KXEvaluationModel::savingChanged);
    connect(m_schedule, &KxRunningSchedule::clipWritingChanged, this, &KXEvaluationModel::clipWritingChanged);
    connect(m_schedule, &KxRunningSchedule::keptForLater, this, &KXEvaluationModel::keptForLater);
    connect(m_schedule, &KxRunningSchedule::runningSaved, this, &KXEvaluationModel::runningSaved);
    // Here the running record is merely looked at: its tick count is published for an interrupted
    // evaluation, while the rows and m_tickCount wait for start(). With a stored tickCount of 300,
    // m_interruptedTickCount becomes 300; a missing value reads as 0.
    const QJsonObject running = readRunning();
    if (!running.isEmpty()) {
        m_interrupted = true;
        m_interruptedTickCount = running.value(QStringLiteral("evaluationRecord"))
                                     .toObject()
                                     .value(QStringLiteral("tickCount"))
                                     .toInt();
    }
}

// The helpers are children of this object, yet they are deleted by hand. Left to QObject's
// destructor they would go after the members, when the marks and the store they work with no
// longer exist. The clock stops first so that no tick arrives during the teardown.
KXEvaluationModel::~KXEvaluationModel()
{
    m_clock->stopTicking();
    // No clip is watched and nothing is written from here on.
    delete m_schedule;
    // Set to null before the session is deleted: recordingNoted() and writeRecordNow() test this
    // pointer, so a call to either from here on does nothing instead of using a deleted schedule.
    m_schedule = nullptr;
    delete m_session;
    m_session = nullptr;
    // A running write ends before anything it was taken from goes; the file it leaves is whole.
    m_store.reset();
    // The hook reaches m_clipsModel and m_changes through this. It is removed before the clip list
    // is deleted, so a record that changes during the rest of the teardown no longer leads there.
    m_marks->values().setChangeHook({});
    delete m_conversions;
    delete m_clock;
    delete m_clipsModel;
    delete m_imagemodel;
    delete m_reportDataGenerator;
    delete m_activityIndicator;
    delete m_memoirModel;
    delete m_evaluationAttribute;
    delete m_overallEvaluationModel;
    delete m_coursewareModel;
    delete m_teacherMovingPointsModel;
    delete m_seatsStatisticalModel;
    delete m_seatsModel;
    // The time line goes with the members.
}

void KXEvaluationModel::registerTypes()
{
    // In the order the QML interface expects. Each creatable type also gets its pointer and list
    // property types from the QML registration.
    KXSeatsTrack::registerTypes();
    KXActivity::registerTypes();
    KXRecord::registerTypes();
    KXCoursewareModel::registerTypes();
    KxEvaluationClock::registerTypes();
    KxConversionQueue::registerTypes();
    KXSeatsModel::registerTypes();
    KXSeatsTrackStatisticalModel::registerTypes();
    KXTeacherMovingPointsModel::registerTypes();
    KXEvaluationAttribute::registerTypes();
    KXOverallEvaluationModel::registerTypes();
    KXReportDataGenerator::registerTypes();
    KxMemoirModel::registerTypes();
    KxAVRecordModel::registerTypes();
    // Registering the pointer type lets it travel as a property or signal argument; by itself it
    // does not make the type creatable in QML.
    qRegisterMetaType<KxActivityIndicator*>("KxActivityIndicator*");
    KxImageMode::registerTypes();
    qRegisterMetaType<KxAccountDetails*>("KxAccountDetails*");
    qRegisterMetaType<KxWebViewer*>("KxWebViewer*");
    KxEvaluationClipsModel::registerTypes();
    qRegisterMetaType<KxRecordingSession*>("KxRecordingSession*");
}

// ---- List model ----

int KXEvaluationModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent gives 0, as Qt expects of list models;
    // otherwise a view could take every row for a parent of the whole list.
    return parent.isValid() ? 0 : m_marks->records().size();
}

QVariant KXEvaluationModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which recordAt() gives null, so no separate range check is
    // needed.
    KXRecord* record = m_marks->recordAt(index.row());
    if (role != kRecordRole || !record)
        return {};
    return QVariant::fromValue<QObject*>(record);
}

QHash<int, QByteArray> KXEvaluationModel::roleNames() const
{
    return { { kRecordRole, "record" } };
}

// Both rows are inclusive, so a single changed row arrives as first equal to last. No roles are
// named, which tells views that any of them may have changed.
void KXEvaluationModel::rowsChanged(int first, int last)
{
    emit dataChanged(index(first), index(last));
}

// The marks say which value changed, not what it is now; it is read back here, so the signal
// carries the state at the time it is emitted. A new enumerator needs a case of its own, or its
// changes stay unannounced.
void KXEvaluationModel::valueChanged(KxEvaluationMarks::Value value)
{
    using Value = KxEvaluationMarks::Value;
    switch (value) {
    case Value::CurrentIndex:
        emit currentIndexChanged(m_marks->currentIndex());
        break;
    case Value::CurrentRecord:
        emit currentRecordChanged(m_marks->currentRecord());
        break;
    case Value::TotalCount:
        emit totalCountChanged(m_marks->totalCount());
        break;
    case Value::FilterCount:
        emit filterCountChanged(m_marks->filterCount());
        break;
    case Value::RecordCount:
        emit recordCountChanged(m_marks->recordCount());
        break;
    }
}

// ---- Properties ----

KxWebViewer* KXEvaluationModel::webViewer()
{
    return KxWebViewer::instance();
}

QJsonObject KXEvaluationModel::getReportJson(QVariant course_var)
{
    return m_figures->reportJson(course_var);
}

bool KXEvaluationModel::openReportFromWeb(QVariant course_var, QString report_html)
{
    return m_figures->openInBrowser(course_var, report_html);
}

int KXEvaluationModel::exportVideoAndImage(QString export_path)
{
    // The sources are plain pointers into the live models and records, gathered for this one call;
    // the rows must not be removed while the export runs.
    KxEvaluationExporter::Sources sources;
    sources.courseId = m_courseId;
    sources.recordName = m_evaluationAttribute->name();
    sources.memoirs = m_memoirModel;
    sources.coursewares = m_coursewareModel;
    sources.overall = m_overallEvaluationModel;
    for (const RecordPtr& record : records())
        sources.records.append(record.data());
    // Starts out empty, so an export that sets no text also clears the message an earlier export
    // left behind. The signal goes out just when the text differs.
    QString failure;
    const int result = KxEvaluationExporter::exportTo(export_path, sources, &failure);
    if (failure != m_exportFailure) {
        m_exportFailure = failure;
        emit exportFailureChanged();
    }
    return result;
}

// The values are copied into the filter the marks already own, and the object passed in is not
// kept. Null or an object of another type copies nothing, but the signal is emitted all the same.
void KXEvaluationModel::setFilter(QObject* filter)
{
    if (auto* other = qobject_cast<KXNodeFilter*>(filter))
        m_marks->filter().copyValuesFrom(*other);
    emit filterChanged(filter);
}

// An unchanged count emits nothing, so callers may set it freely, as start() and cancel() do with
// 0.
void KXEvaluationModel::setTickCount(int tickCount)
{
    if (m_tickCount == tickCount)
        return;
    m_tickCount = tickCount;
    emit tickCountChanged(tickCount);
}

// The marks and the parts hold the lesson id too and are set along with it; otherwise new records
// would be made for the previous lesson.
void KXEvaluationModel::setCourseId(QUuid course_id)
{
    m_courseId = course_id;
    m_marks->setCourseId(course_id);
    m_parts->setLesson(course_id);
    emit courseIdChanged(course_id);
}

void KXEvaluationModel::setCreatorId(int creator_id)
{
    if (m_creatorId == creator_id)
        return;
    m_creatorId = creator_id;
    emit creatorIdChanged(creator_id);
}

void KXEvaluationModel::onTimer()
{
    setTickCount(m_tickCount + 1);
}

// ---- Lifecycle ----

void KXEvaluationModel::start(int type, int tickcount)
{
    // Type 0 is an evaluation timed by the clock, and tickcount is then ignored; with any other
    // type the lesson has the fixed length tickcount.
    logLine("KXEvaluationModel::start",
        QStringLiteral("%1. type:%2, tickcount:%3, itemguid:%4")
            .arg(QStringLiteral("开始评课"))
            .arg(type)
            .arg(tickcount)
            .arg(m_courseId.toString()));
    // Loaded before the restore below, so that what an interrupted evaluation brings back is
    // applied last.
    loadSettings();
    // Only the first start of a model resumes: a later one must not go back to the last write.
    const QJsonObject running = m_interrupted ? readRunning() : QJsonObject();
    if (m_interrupted) {
        // Cleared after the running record was read above. From here on a further start() and
        // listCoursewares() work with an empty object instead of the interrupted evaluation.
        m_interrupted = false;
        emit interruptedChanged(false);
    }
    if (!running.isEmpty()) {
        logLine("KXEvaluationModel::start",
            QStringLiteral("继续被中断的评课, tickcount:%1")
                .arg(running.value(QStringLiteral("evaluationRecord"))
                         .toObject()
                         .value(QStringLiteral("tickCount"))
                         .toInt()));
        // The parts come before the rows, because recordsFromJson() builds the records through
        // m_parts. The seat statistics come last, when both are in place.
        m_parts->restore(running, false);
        recordsFromJson(running.value(QStringLiteral("evaluationRecord")).toObject());
        updateSeatsStatisticalModel();
    }
    // Called on a fresh start too, then with an empty object. It follows the restore because
    // clipsOf() can find a mark by its id once that mark is on the time line.
    m_session->recover(running.value(QStringLiteral("recording")).toObject());
    if (type == 0) {
        // A resumed evaluation keeps the count recordsFromJson() has set: interrupted at 754, the
        // next tick makes it 755. A fresh one begins at 0.
        if (running.isEmpty())
            setTickCount(0);
        m_clock->startTicking();
    } else {
        // A fixed lesson time has no clock, also when an earlier start left one running.
        m_clock->stopTicking();
        setTickCount(tickcount);
    }
    m_parts->setCoursewaresListed(true);
    // Comes before the schedule begins: runningSnapshot() takes its folder from m_runningSave, so
    // the folder has to be known before a first save is due.
    m_runningSave->begin(KxDirHelper::recordDir(m_courseId), running);
    m_schedule->begin();
}

void KXEvaluationModel::listCoursewares()
{
    // Before start(), an interrupted evaluation has its running record passed along; in other
    // cases the object is empty.
    m_parts->listCoursewares(m_interrupted ? readRunning() : QJsonObject());
}

void KXEvaluationModel::loadSettings()
{
    m_parts->loadSettings();
}

void KXEvaluationModel::cancel()
{
    logLine("KXEvaluationModel::cancel", QStringLiteral("取消了评课."));
    // The recording goes with the evaluation it was made for.
    m_session->discard();
    m_schedule->drop();
    // The clock stops before the count returns to 0, since a further tick would count on from
    // there.
    m_clock->stopTicking();
    setTickCount(0);
    ClearRecords();
    m_parts->empty(false);
}

bool KXEvaluationModel::finish()
{
    // The order matters: the clip is kept, the running writes are halted, the record file is
    // written, and just then does the result decide whether the schedule resumes or finishes. The
    // return value reaches the clock through its finish step.
    logLine("KXEvaluationModel::finish", QStringLiteral("结束了评课."));
    // A clip on its way is listed with its file in place before the record names it.
    m_session->keepNow();
    // A running write that still runs ends first: nothing of it lands after the record file.
    const KxRunningSchedule::Halt halted = m_schedule->halt();
    // The reset changes the filter's values alone; reDealFilter() then applies them to the rows,
    // so the marks' state agrees with the filter before the record is written.
    m_marks->filter().reset();
    reDealFilter();
    // An empty text means success from here on, so withCause() has to leave an empty failure
    // empty.
    const QString failure = KxFailureWords::withCause(writeRecord(true), KxDirHelper::recordDir(m_courseId));
    checkRecordMutiData();
    // Called on success as well: the empty text then removes the message of an earlier attempt
    // that failed.
    setFinishFailure(failure);
    if (!failure.isEmpty()) {
        // Nothing is lost and nothing is marked finished without its record: the evaluation goes
        // on as before, written to its running record file, until a finish succeeds.
        m_schedule->resume(halted);
        return false;
    }
    // The record just kept is the lesson's record now, and it has changes to upload.
    m_session->recordFinished();
    m_schedule->finished();
    // Forgotten before the signal goes out, because a reader that answers the signal by calling
    // earlierRecord() would otherwise be given the summary of the record just replaced.
    m_earlier->forget();
    emit earlierRecordChanged();
    emit recordChanged();
    return true;
}

QString KXEvaluationModel::earlierRecord() const
{
    return m_earlier->summary();
}

QString KXEvaluationModel::earlierRecordNotice() const
{
    return m_earlier->notice(m_interrupted);
}

QString KXEvaluationModel::finishQuestion(QString summary) const
{
    return m_earlier->finishQuestion(summary) + m_session->finishNote();
}

void KXEvaluationModel::setFinishFailure(const QString& failure)
{
    if (m_finishFailure == failure)
        return;
    m_finishFailure = failure;
    emit finishFailureChanged(failure);
}

void KXEvaluationModel::finishPreview(QVariant course_item)
{
    auto* course = qobject_cast<KxCourseDetails*>(course_item.value<QObject*>());
    logLine("KXEvaluationModel::finishPreview", QStringLiteral("完成了预览编辑."));
    // The course object decides who the creator is, and m_creatorId stands in without one. A
    // creator of 0 or less counts as unknown and does not prevent saving: with account 7 signed
    // in, creators 7 and 0 pass the check below, while 12 is turned away.
    const int creator = course ? course->creatorId() : m_creatorId;
    if (!m_recordLoaded) {
        // Saving now would replace a record that could not be read with an empty one.
        logLine("KXEvaluationModel::finishPreview", QStringLiteral("没有读取到记录文件, 不保存预览编辑."));
    } else if (creator > 0 && creator != signedInAccount()) {
        // A colleague's shared copy is only looked at: its rows and record are the owner's, and
        // marking it unsent would hold it back from the owner's later edits for good.
        logLine("KXEvaluationModel::finishPreview", QStringLiteral("同事分享的课程, 不保存预览编辑."));
    } else {
        // A narrower test than the one above: with account 7 signed in, a course with creatorId 0
        // has its record saved but leaves the name histories alone.
        if (!course)
            logLine("KXEvaluationModel::finishPreview", QStringLiteral("没有课程对象, 不保存名称历史."));
        else if (course->creatorId() == signedInAccount())
            m_evaluationAttribute->SaveHistories();
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        helper.UpdateCourseInfo(m_evaluationAttribute);
        // Raised before saveAll(), because the snapshot takes the count with it: a record loaded
        // with 2 is written with 3.
        ++m_previewEditCount;
        saveAll();
        checkRecordMutiData();
        helper.SetNeedUpload(m_courseId, true);
        emit recordChanged();
    }
    // Reached by all three branches, so the preview's rows and parts are emptied even when nothing
    // was saved.
    ClearRecords();
    m_parts->empty(true);
}

// ---- Time line ----

void KXEvaluationModel::setRecordMutiData(QString guidflag, QString data)
{
    m_board->setRecordData(guidflag, data);
}

QObject* KXEvaluationModel::getRecordByTimetick(int timeTick)
{
    // Segments at this second are passed over, and null comes back when no mark is there.
    return keep(m_marks->markAtTick(timeTick));
}

// The argument is a lesson tick, not a row: 30 gives the last record at second 30, wherever it
// stands in the list. Unlike getRecordByTimetick() it also finds segments.
QObject* KXEvaluationModel::getRecordByIndex(int index)
{
    return keep(m_marks->recordAtTick(index));
}

void KXEvaluationModel::checkRecordMutiData()
{
    m_board->checkMedia();
}

// ---- Seat statistics ----

void KXEvaluationModel::updateSeatsStatisticalModel()
{
    m_figures->updateSeatStatistics();
}

// ---- Record file ----

bool KXEvaluationModel::saveAll()
{
    // Keeps the running record going, unlike the write in finish(), and reduces the failure text
    // to a yes or no.
    return writeRecord(false).isEmpty();
}

// Gives the failure text, empty on success. finish() passes true, as its record takes the place of
// the running one; saving a preview passes false.
QString KXEvaluationModel::writeRecord(bool endsRunning)
{
    return m_store->writeFinished(
        recordSnapshot(QString()), endsRunning, m_evaluationAttribute->courseName());
}

void KXEvaluationModel::noteRecording(QString path, int begintick, QObject* record)
{
    // The cast gives null for anything but a KXRecord, and holdsMark() is asked before guid() is
    // read, so it has to answer false for null. A segment or a record no longer on the time line
    // is noted under the null id.
    const auto* mark = qobject_cast<KXRecord*>(record);
    m_session->noteExternal(path, begintick, m_marks->holdsMark(mark) ? mark->guid() : QUuid());
}

// An id that no mark carries, for example because the mark was removed after its clip began, leads
// to the clips of the overall evaluation, so the caller has a list to put the clip in.
KxAVRecordModel* KXEvaluationModel::clipsOf(const QUuid& mark)
{
    if (KXRecord* record = m_marks->mark(mark))
        return record->videoRecord();
    return m_overallEvaluationModel->videoRecord();
}

void KXEvaluationModel::recordingNoted()
{
    if (m_schedule)
        m_schedule->saveSoon();
}

// False also means that there is no schedule any more, as during the destructor, not just that the
// write failed.
bool KXEvaluationModel::writeRecordNow()
{
    return m_schedule && m_schedule->saveNow();
}

QJsonObject KXEvaluationModel::readRunning() const
{
    return m_store->takeRunning();
}

// Used for the finished record: the rows are gathered through m_parts at the time of the call,
// then the other models are added. The "recording" entry is left out when the session has nothing
// to note.
KxRecordSnapshot KXEvaluationModel::recordSnapshot(const QString& recordDir) const
{
    KxRecordSnapshot snapshot = m_parts->timeLine(recordDir, m_tickCount, m_previewEditCount);
    m_parts->addTo(snapshot);
    // A clip not kept yet is named by the finished record too.
    const QJsonObject recording = m_session->recordNote();
    if (!recording.isEmpty())
        snapshot.parts.insert(QStringLiteral("recording"), recording);
    return snapshot;
}

// The counterpart for the running record. Its rows come from the values the marks keep up to date,
// not from timeLine(), so a change that bypassed those values would be absent from the running
// file.
KxRecordSnapshot KXEvaluationModel::runningSnapshot()
{
    KxRecordSnapshot snapshot;
    snapshot.recordDir = m_runningSave->folder();
    snapshot.tickCount = m_tickCount;
    snapshot.previewEditCount = m_previewEditCount;
    m_marks->values().snapshot(&snapshot.records, &snapshot.keep);
    m_parts->addTo(snapshot);
    const QJsonObject recording = m_session->toJson();
    // start() looks under this same key when it resumes and passes the object to the session's
    // recover(); the two names must stay equal.
    if (!recording.isEmpty())
        snapshot.parts.insert(QStringLiteral("recording"), recording);
    return snapshot;
}

// Returns the evaluationRecord object alone, the part of the document that recordsFromJson()
// reads, and not the surrounding parts.
QJsonObject KXEvaluationModel::recordsToJson()
{
    return m_store->writer()
        .writeBoards(m_parts->timeLine(KxDirHelper::recordDir(m_courseId), m_tickCount, m_previewEditCount))
        .document.value(QStringLiteral("evaluationRecord"))
        .toObject();
}

bool KXEvaluationModel::FromRecord(QJsonDocument document)
{
    // Cleared before anything is checked, so a document refused below also stops finishPreview()
    // from saving. The return value is weaker than this flag: an empty object {} returns true but
    // leaves the flag false.
    m_recordLoaded = false;
    if (!document.isObject()) {
        logLine("KXEvaluationModel::FromRecord", QStringLiteral("读取到的记录文件不是一个QJsonObject"));
        return false;
    }
    const QJsonObject top = document.object();
    {
        // The descriptive fields come from the lesson's row, not from the file.
        KXEvaluationAttribute scratch(this);
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        helper.GetCourseInfo(&scratch, m_courseId);
        // The scratch object lives on the stack although it has a parent; it is destroyed at the
        // end of this block, which takes it off the parent's list of children, so it is not
        // deleted twice.
        m_evaluationAttribute->GetCourseInfo(&scratch);
    }
    m_evaluationAttribute->LoadHistories();
    // The parts are restored before the rows, as in start(), because the records are read through
    // m_parts.
    m_parts->restore(top, true);
    recordsFromJson(top.value(QStringLiteral("evaluationRecord")).toObject());
    // A document without a time line is no record of ours; a preview of it must not save.
    m_recordLoaded = top.value(QStringLiteral("evaluationRecord")).isObject();
    return true;
}

// Missing keys are tolerated: the counts fall back to 0 and a missing records array counts as
// empty. The tick count is set even when there are no rows to read.
void KXEvaluationModel::recordsFromJson(const QJsonObject& object)
{
    setTickCount(object.value(QStringLiteral("tickCount")).toInt());
    m_previewEditCount = object.value(QStringLiteral("previewEditCount")).toInt();
    // append() adds to what is there: with 5 rows on the time line and 3 in the document, 8 would
    // remain without this.
    if (!records().isEmpty())
        ClearRecords();
    const QJsonArray items = object.value(QStringLiteral("records")).toArray();
    // With nothing to append the time line stays empty and without a current record.
    if (items.isEmpty())
        return;

    // The marks number the rows and make the last one current: a segment followed by two marks
    // gets recordNum 0, 1 and 2, and row 2 becomes current.
    m_marks->append(m_parts->readRecords(items));
}
