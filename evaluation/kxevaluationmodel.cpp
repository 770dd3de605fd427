#include "evaluation/kxevaluationmodel.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxreportaccess.h"
#include "evaluation/kxactivity.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxevaluationexporter.h"
#include "evaluation/kxfailurewords.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordsnapshot.h"
#include "evaluation/kxrecordstore.h"
#include "evaluation/kxrecordwriter.h"
#include "evaluation/kxreportbrowser.h"
#include "evaluation/kxreportjson.h"
#include "evaluation/kxrunningchanges.h"
#include "evaluation/kxrunningsave.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "evaluation/kxtextmutidatanotesmodel.h"
#include "evaluation/kxtimelinevalues.h"
#include "evaluation/kxwebviewer.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxevaluationattribute.h"
#include "lessons/kxmaterialconfig.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxseatsmodel.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kRecordRole = Qt::UserRole + 1; // 257
constexpr int kClockInterval = 1000;

template <class T> T* keep(T* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

bool isMark(const KXRecord& record)
{
    return record.nodetype() == KXRecord::Record;
}
} // namespace

KXEvaluationModel::KXEvaluationModel(QUuid courseId, int creatorId)
    : QAbstractListModel(nullptr)
    , m_courseId(courseId)
    , m_kept(std::make_unique<KxTimeLineValues>())
{
    m_seatsModel = keep(new KXSeatsModel(this));
    m_seatsStatisticalModel = keep(new KXSeatsTrackStatisticalModel(this));
    m_teacherMovingPointsModel = keep(new KXTeacherMovingPointsModel(this));
    m_coursewareModel = keep(new KXCoursewareModel(courseId, this));
    m_overallEvaluationModel = keep(new KXOverallEvaluationModel(courseId, this));
    m_clipsModel = keep(new KxEvaluationClipsModel(this));
    // The records tell the kept values of every change; the clip list shows some of them.
    m_kept->setChangeHook([this](KXRecord& record) {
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
    QQmlEngine::setObjectOwnership(&m_filter, QQmlEngine::CppOwnership);
    KxEvaluationClock::Steps steps;
    steps.start = [this] {
        start(0);
        return true;
    };
    steps.finish = [this] { return finish(); };
    steps.keep = [this] { return interrupt(); };
    steps.cancel = [this] { cancel(); };
    m_clock = keep(new KxEvaluationClock(std::move(steps), this));
    connect(this, &KXEvaluationModel::keptForLater, m_clock, [this](bool kept) {
        if (kept)
            m_clock->keptForLater();
    });
    m_conversions = keep(new KxConversionQueue(m_coursewareModel, courseId, this));
    m_session = keep(new KxRecordingSession(this, KxDirHelper::videoDir(courseId), this));
    connect(m_session, &KxRecordingSession::recoveryNoticeChanged, this,
        &KXEvaluationModel::recoveryNoticeChanged);

    m_timer = new QTimer();
    m_timer->setInterval(kClockInterval);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &KXEvaluationModel::onTimer);

    m_store = std::make_unique<KxRecordStore>(courseId);
    m_runningSave = m_store->running();
    connect(m_runningSave, &KxRunningSave::written, this, &KXEvaluationModel::onRunningWritten);
    // A change is written within 2 s of it, the 10 s clock below stays as the floor.
    m_changes = new KxRunningChanges(this,
        { m_overallEvaluationModel, m_coursewareModel, m_seatsModel, m_teacherMovingPointsModel,
            m_memoirModel, m_evaluationAttribute },
        this);
    connect(m_changes, &KxRunningChanges::changed, m_runningSave, &KxRunningSave::changed);
    connect(m_runningSave, &KxRunningSave::due, this, &KXEvaluationModel::onRunningTimer);
    m_runningTimer = new QTimer(this);
    m_runningTimer->setInterval(runningSaveIntervalMs);
    connect(m_runningTimer, &QTimer::timeout, this, &KXEvaluationModel::onRunningTimer);
    const QJsonObject running = readRunning();
    if (!running.isEmpty()) {
        m_interrupted = true;
        m_interruptedTickCount = running.value(QStringLiteral("evaluationRecord"))
                                     .toObject()
                                     .value(QStringLiteral("tickCount"))
                                     .toInt();
    }
}

KXEvaluationModel::~KXEvaluationModel()
{
    KxClipWatch::unwatch(m_courseId, this);
    delete m_session;
    m_session = nullptr;
    m_runningTimer->stop();
    // A running write ends before anything it was taken from goes; the file it leaves is whole.
    m_store.reset();
    m_timer->stop();
    disconnect(m_timer, nullptr, this, nullptr);
    delete m_timer;
    m_kept->setChangeHook({});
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
    // The filter and then the records go with the members.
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
    return parent.isValid() ? 0 : m_records.size();
}

QVariant KXEvaluationModel::data(const QModelIndex& index, int role) const
{
    if (role != kRecordRole || index.row() < 0 || index.row() >= m_records.size())
        return {};
    return QVariant::fromValue<QObject*>(m_records.at(index.row()).data());
}

QHash<int, QByteArray> KXEvaluationModel::roleNames() const
{
    return { { kRecordRole, "record" } };
}

KXRecord* KXEvaluationModel::recordAt(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row).data() : nullptr;
}

QObject* KXEvaluationModel::currentRecord() const
{
    return m_currentRecord.data();
}

// ---- Properties ----

void KXEvaluationModel::setCurrentRecord(QObject* record)
{
    m_currentRecord = record;
    emit currentRecordChanged(record);
}

void KXEvaluationModel::setTotalCount(int count)
{
    if (m_totalCount == count)
        return;
    m_totalCount = count;
    emit totalCountChanged(count);
}

void KXEvaluationModel::setCurrentIndex(int index)
{
    if (m_currentIndex == index)
        return;
    m_currentIndex = index;
    emit currentIndexChanged(index);
}

KxWebViewer* KXEvaluationModel::webViewer()
{
    return KxWebViewer::instance();
}

QJsonObject KXEvaluationModel::getReportJson(QVariant course_var)
{
    return KxReportJson::build(*this, course_var);
}

bool KXEvaluationModel::openReportFromWeb(QVariant course_var, QString report_html)
{
    const QPointer<KXEvaluationModel> self(this);
    const auto tell = [self](bool opened, const QString& reason) {
        if (self)
            emit self->reportBrowserFinished(opened, reason);
    };
    const QString refused = KxReportBrowser::refusal(report_html);
    if (!refused.isEmpty()) {
        logLine("KXEvaluationModel::openReportFromWeb",
            QStringLiteral("%1: %2").arg(refused, KxReportAccess::withoutKey(report_html)));
        tell(false, refused);
        return false;
    }
    const QJsonObject report = getReportJson(course_var);
    if (!KxDirHelper::saveJson(
            QStringLiteral("index"), QJsonDocument(report), KxDirHelper::reportJsonDir())) {
        logLine("KXEvaluationModel::openReportFromWeb", QStringLiteral("保存到文件失败"));
        tell(false, QStringLiteral("报告数据保存失败"));
        return false;
    }
    return KxReportBrowser::open(report_html, tell);
}

int KXEvaluationModel::exportVideoAndImage(QString export_path)
{
    KxEvaluationExporter::Sources sources;
    sources.courseId = m_courseId;
    sources.recordName = m_evaluationAttribute->name();
    sources.memoirs = m_memoirModel;
    sources.coursewares = m_coursewareModel;
    sources.overall = m_overallEvaluationModel;
    for (const RecordPtr& record : qAsConst(m_records))
        sources.records.append(record.data());
    QString failure;
    const int result = KxEvaluationExporter::exportTo(export_path, sources, &failure);
    if (failure != m_exportFailure) {
        m_exportFailure = failure;
        emit exportFailureChanged();
    }
    return result;
}

void KXEvaluationModel::setFilterCount(int count)
{
    if (m_filterCount == count)
        return;
    m_filterCount = count;
    emit filterCountChanged(count);
}

void KXEvaluationModel::setRecordCount(int count)
{
    if (m_recordCount == count)
        return;
    m_recordCount = count;
    emit recordCountChanged(count);
}

void KXEvaluationModel::setFilter(QObject* filter)
{
    if (auto* other = qobject_cast<KXNodeFilter*>(filter))
        m_filter.copyValuesFrom(*other);
    emit filterChanged(filter);
}

void KXEvaluationModel::setTickCount(int tickCount)
{
    if (m_tickCount == tickCount)
        return;
    m_tickCount = tickCount;
    emit tickCountChanged(tickCount);
}

void KXEvaluationModel::setCourseId(QUuid course_id)
{
    m_courseId = course_id;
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
    logLine("KXEvaluationModel::start",
        QStringLiteral("%1. type:%2, tickcount:%3, itemguid:%4")
            .arg(QStringLiteral("开始评课"))
            .arg(type)
            .arg(tickcount)
            .arg(m_courseId.toString()));
    loadSettings();
    // Only the first start of a model resumes: a later one must not go back to the last write.
    const QJsonObject running = m_interrupted ? readRunning() : QJsonObject();
    if (m_interrupted) {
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
        restoreParts(running, false);
        updateSeatsStatisticalModel();
    }
    m_session->recover(running.value(QStringLiteral("recording")).toObject());
    if (type == 0) {
        if (running.isEmpty())
            setTickCount(0);
        m_timer->start();
    } else {
        // A fixed lesson time has no clock, also when an earlier start left one running.
        m_timer->stop();
        setTickCount(tickcount);
    }
    m_coursewaresListed = true;
    m_runningSave->begin(KxDirHelper::recordDir(m_courseId), running);
    KxClipWatch::watch(m_courseId, this);
    m_runningAccount = signedInAccount();
    m_runningTimer->start();
    onRunningTimer();
}

void KXEvaluationModel::listCoursewares()
{
    const QJsonObject running = m_interrupted ? readRunning() : QJsonObject();
    if (!running.isEmpty()) {
        m_coursewareModel->FromJson(running.value(QStringLiteral("coursewares")).toArray());
    } else {
        const QJsonDocument document = materialContentSpec();
        // A missing configuration is logged by the start, which reads it again.
        if (!document.isObject())
            return;
        m_coursewareModel->load(
            KxDirHelper::materialDir(m_courseId), KxMaterialConfig(document.object()).originalCoursewares());
    }
    m_coursewaresListed = true;
}

QJsonDocument KXEvaluationModel::materialContentSpec() const
{
    QJsonDocument document;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.GetMaterialContentSpec(m_evaluationAttribute->creatorId(), m_courseId, &document);
    return document;
}

void KXEvaluationModel::loadSettings()
{
    const QJsonDocument document = materialContentSpec();
    qDebug() << "KXEvaluationModel::loadSettings" << m_courseId;
    qDebug() << "KXEvaluationModel::loadSettings" << document.toJson(QJsonDocument::Compact);
    if (!document.isObject()) {
        logLine("KXEvaluationModel::loadSettings", QStringLiteral("读取到的主配置不是一个QJsonObject"));
        return;
    }
    const KxMaterialConfig config(document.object());

    const QDateTime now = QDateTime::currentDateTime();
    m_evaluationAttribute->setEvaluationDatetime(now);
    m_evaluationAttribute->setName(
        QStringLiteral("%1 - %2%3")
            .arg(now.toString(QStringLiteral("yyyy/MM/dd hh:mm")), KxAccountDetails::instance()->realName(),
                QStringLiteral("的评课记录")));
    m_evaluationAttribute->FromJson(config.courseDetails());
    m_evaluationAttribute->LoadHistories();

    const QString materialDir = KxDirHelper::materialDir(m_courseId);
    const QString tag = QStringLiteral("KXEvaluationModel::loadSettings");
    m_overallEvaluationModel->load(
        config.documentPath(materialDir, KxMaterialConfig::evaluationIndicatorKey, tag));
    m_seatsModel->load(config.documentPath(materialDir, KxMaterialConfig::seatsTableKey, tag));
    // Pages converted before the clock started stay with their decks.
    if (!m_coursewaresListed)
        m_coursewareModel->load(materialDir, config.originalCoursewares());
    m_activityIndicator->LoadFromFile(
        config.documentPath(materialDir, KxMaterialConfig::activityIndicatorKey, tag));
}

void KXEvaluationModel::ClearRecords()
{
    setRecordCount(0);
    setTotalCount(0);
    // Nothing is listed any more: the page's "N / M" reads 0 / 0, not the last count.
    setFilterCount(0);
    m_filter.apply({});
    setCurrentIndex(-1);
    setCurrentRecord(nullptr);
    if (m_records.isEmpty())
        return;
    // The records die after the removal has been announced, not while a handler may look.
    m_kept->clear();
    const QVector<RecordPtr> leaving = std::exchange(m_records, {});
    beginRemoveRows(QModelIndex(), 0, leaving.size() - 1);
    endRemoveRows();
}

void KXEvaluationModel::emptySubModels(bool withStatistics)
{
    m_teacherMovingPointsModel->clear();
    m_seatsModel->clear();
    if (withStatistics)
        m_seatsStatisticalModel->clear();
    m_overallEvaluationModel->reset();
    m_coursewareModel->Clear();
    m_coursewaresListed = false;
    m_memoirModel->Clear();
}

void KXEvaluationModel::cancel()
{
    logLine("KXEvaluationModel::cancel", QStringLiteral("取消了评课."));
    dropKeep();
    // The recording goes with the evaluation it was made for.
    m_session->discard();
    m_runningTimer->stop();
    m_runningDue = false;
    dropRunning();
    m_timer->stop();
    setTickCount(0);
    ClearRecords();
    emptySubModels(false);
}

bool KXEvaluationModel::finish()
{
    logLine("KXEvaluationModel::finish", QStringLiteral("结束了评课."));
    // A clip on its way is listed with its file in place before the record names it.
    m_session->keepNow();
    // A keepForLater that runs stopped the clock for its write; the finish overtakes it.
    const bool clockRan = m_timer->isActive() || (m_saving && m_keepClockRan);
    const bool runningRan = m_runningTimer->isActive() || m_saving;
    dropKeep();
    m_timer->stop();
    m_runningTimer->stop();
    m_runningDue = false;
    // A running write that still runs ends first: nothing of it lands after the record file.
    m_runningSave->wait();
    m_filter.reset();
    reDealFilter();
    const QString failure = KxFailureWords::withCause(writeRecord(true), KxDirHelper::recordDir(m_courseId));
    checkRecordMutiData();
    setFinishFailure(failure);
    if (!failure.isEmpty()) {
        // Nothing is lost and nothing is marked finished without its record: the evaluation goes
        // on as before, written to its running record file, until a finish succeeds.
        if (clockRan)
            m_timer->start();
        if (runningRan)
            m_runningTimer->start();
        return false;
    }
    // The record just kept is the lesson's record now, and it has changes to upload.
    m_session->recordFinished();
    KxClipWatch::unwatch(m_courseId, this);
    setClipWriting(false, QString());
    m_earlierRead = false;
    emit earlierRecordChanged();
    emit recordChanged();
    return true;
}

QString KXEvaluationModel::earlierRecord() const
{
    if (!m_earlierRead) {
        m_earlierRecord = m_store->finishedSummary();
        m_earlierRead = true;
    }
    return m_earlierRecord;
}

QString KXEvaluationModel::earlierRecordNotice() const
{
    const QString earlier = earlierRecord();
    if (earlier.isEmpty())
        return QString();
    if (m_interrupted)
        return QStringLiteral("本课已有一份评课记录 (%1)。点 继续 接着中断的评课; 它结束时替换这份记录。")
            .arg(earlier);
    return QStringLiteral(
        "本课已经评过课, 有一份评课记录 (%1)。点 查看 看这份记录; 点 重新评课 开始新的评课: "
        "新的评课点 结束 时才替换这份记录, 在那之前 (放弃 也一样) 这份记录不变。")
        .arg(earlier);
}

QString KXEvaluationModel::finishQuestion(QString summary) const
{
    const QString earlier = earlierRecord();
    const QString unkept = m_session->finishNote();
    if (earlier.isEmpty())
        return QStringLiteral("结束后本次评课 (%1) 保存为本课的评课记录, 计时停止, 不能再接着评。")
                   .arg(summary)
            + unkept;
    return QStringLiteral("结束后本次评课 (%1) 保存为本课的评课记录, 替换本课之前的评课记录 (%2), "
                          "之前的记录不能恢复; 计时停止, 不能再接着评。")
               .arg(summary, earlier)
        + unkept;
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
    if (!m_recordLoaded) {
        // Saving now would replace a record that could not be read with an empty one.
        logLine("KXEvaluationModel::finishPreview", QStringLiteral("没有读取到记录文件, 不保存预览编辑."));
    } else {
        if (!course)
            logLine("KXEvaluationModel::finishPreview", QStringLiteral("没有课程对象, 不保存名称历史."));
        else if (course->creatorId() == signedInAccount())
            m_evaluationAttribute->SaveHistories();
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        helper.UpdateCourseInfo(m_evaluationAttribute);
        ++m_previewEditCount;
        saveAll();
        checkRecordMutiData();
        helper.SetNeedUpload(m_courseId, true);
        emit recordChanged();
    }
    ClearRecords();
    emptySubModels(true);
}

// ---- Time line ----

KXEvaluationModel::RecordPtr KXEvaluationModel::newRecord() const
{
    RecordPtr record(new KXRecord(m_courseId));
    QQmlEngine::setObjectOwnership(record.data(), QQmlEngine::CppOwnership);
    return record;
}

int KXEvaluationModel::markRowForward(int from) const
{
    for (int row = qMax(from, 0); row < m_records.size(); ++row)
        if (isMark(*m_records.at(row)))
            return row;
    return -1;
}

int KXEvaluationModel::markRowBackward(int from) const
{
    for (int row = qMin(from, m_records.size() - 1); row >= 0; --row)
        if (isMark(*m_records.at(row)))
            return row;
    return -1;
}

void KXEvaluationModel::add()
{
    const RecordPtr record = newRecord();
    record->setTimeTick(m_tickCount);
    setRecordCount(m_recordCount + 1);
    record->setRecordNum(m_recordCount);
    const int row = m_records.size();
    beginInsertRows(QModelIndex(), row, row);
    m_records.append(record);
    m_kept->insert(row, record.data());
    endInsertRows();
    setTotalCount(m_records.size());
    // The new mark is listed as the filter says, and counted with what is listed; the rows before
    // it stay as they are.
    if (m_filter.admit(*record))
        setFilterCount(m_filterCount + 1);
    setCurrentIndex(m_records.size() - 1);
    setCurrentRecord(record.data());
}

void KXEvaluationModel::remove(QVariant index)
{
    const int row = index.toInt();
    if (row < 0 || row >= m_records.size())
        return;
    // Held until the end, so that handlers of the signals below may still read the record.
    const RecordPtr record = m_records.at(row);
    const bool wasMark = isMark(*record);
    const bool passed = record->nodefilter();

    const KXSeatsTrack& track = record->activity().track();
    if (track.studentNumberA() > 0)
        m_seatsModel->removeActionOnSeat(track.studentNumberA());
    if (track.studentNumberB() > 0)
        m_seatsModel->removeActionOnSeat(track.studentNumberB());

    beginRemoveRows(QModelIndex(), row, row);
    m_records.remove(row);
    m_kept->remove(row);
    endRemoveRows();
    m_filter.dropped(m_records, row, *record);

    setTotalCount(m_records.size());
    if (passed)
        setFilterCount(m_filterCount - 1);

    if (row < m_currentIndex) {
        setCurrentIndex(m_currentIndex - 1);
        setCurrentRecord(recordAt(m_currentIndex));
    } else if (row == m_currentIndex) {
        int next = markRowForward(row);
        if (next < 0)
            next = markRowBackward(row - 1);
        if (next >= 0) {
            moveTo(next);
        } else {
            setCurrentIndex(-1);
            setCurrentRecord(nullptr);
        }
    }

    if (wasMark) {
        setRecordCount(m_recordCount - 1);
        for (int i = row; i < m_records.size(); ++i) {
            KXRecord& later = *m_records.at(i);
            if (isMark(later))
                later.setRecordNum(later.recordNum() - 1);
        }
    }
}

void KXEvaluationModel::moveTo(int index)
{
    if (index < 0 || index >= m_records.size())
        return;
    setCurrentIndex(index);
    setCurrentRecord(m_records.at(index).data());
}

void KXEvaluationModel::setRecordMutiData(QString guidflag, QString data)
{
    for (const RecordPtr& record : qAsConst(m_records)) {
        if (record->guidFlag() == guidflag) {
            record->setMutidata(data);
            return;
        }
    }
}

void KXEvaluationModel::insertSegment(QString name)
{
    auto* current = qobject_cast<KXRecord*>(m_currentRecord.data());
    if (!current)
        return;
    // QML may have written currentIndex or currentRecord; the segment goes before the record
    // itself, and only a record of this time line has a place.
    int row = m_currentIndex;
    if (row < 0 || row >= m_records.size() || m_records.at(row).data() != current) {
        row = -1;
        for (int i = 0; i < m_records.size(); ++i)
            if (m_records.at(i).data() == current)
                row = i;
        if (row < 0)
            return;
        setCurrentIndex(row);
    }
    const bool passes = placeSegment(name, current->timeTick(), row);
    moveTo(row + 1);
    if (passes)
        setFilterCount(m_filterCount + 1);
}

bool KXEvaluationModel::placeSegment(const QString& name, int tick, int row)
{
    const RecordPtr segment = newRecord();
    segment->setSegment(name);
    segment->setNodetype(KXRecord::Link);
    segment->setTimeTick(tick);
    const bool passes = m_filter.accepts(*segment);
    segment->setNodefilter(passes);

    beginInsertRows(QModelIndex(), row, row);
    m_records.insert(row, segment);
    m_kept->insert(row, segment.data());
    endInsertRows();
    setTotalCount(m_records.size());
    return passes;
}

long KXEvaluationModel::insertSegmentAt(QString name, int tick)
{
    if (tick > m_tickCount)
        return -2;
    if (tick < 0)
        return -1;
    // After the segments of that second, before its marks: the segment opens what happens then.
    int row = 0;
    while (row < m_records.size()) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() > tick || (record.timeTick() == tick && isMark(record)))
            break;
        ++row;
    }
    const bool passes = placeSegment(name, tick, row);
    // The current record stays current; its row moved down when the segment went before it.
    if (m_currentIndex >= row)
        moveTo(m_currentIndex + 1);
    if (passes)
        setFilterCount(m_filterCount + 1);
    return 1;
}

void KXEvaluationModel::updateSegment(int index, QString name)
{
    if (KXRecord* record = recordAt(index))
        record->setSegment(name);
}

void KXEvaluationModel::reDealFilter()
{
    // Counted first and announced when done (after 0, as the count starts anew): a long lesson has
    // thousands of rows, and every step of the teacher passes here.
    setFilterCount(0);
    setFilterCount(m_filter.apply(m_records));
}

QObject* KXEvaluationModel::getRecordByTimetick(int timeTick)
{
    for (int row = m_records.size() - 1; row >= 0; --row) {
        KXRecord* record = m_records.at(row).data();
        if (isMark(*record) && record->timeTick() == timeTick) {
            QQmlEngine::setObjectOwnership(record, QQmlEngine::CppOwnership);
            return record;
        }
    }
    return nullptr;
}

QObject* KXEvaluationModel::getRecordByIndex(int index)
{
    for (int row = m_records.size() - 1; row >= 0; --row) {
        KXRecord* record = m_records.at(row).data();
        if (record->timeTick() == index) {
            QQmlEngine::setObjectOwnership(record, QQmlEngine::CppOwnership);
            return record;
        }
    }
    return nullptr;
}

void KXEvaluationModel::checkRecordMutiData()
{
    for (const RecordPtr& record : qAsConst(m_records)) {
        if (!record->mutidata().contains(QLatin1String("\"count\":0,"))) {
            record->setIsMedia(true);
            continue;
        }
        record->setIsMedia(false);
        if (record->videoRecord()->rowCount() > 0) {
            record->setIsMedia(true);
            continue;
        }
        record->setIsMedia(false);
        record->setIsMedia(record->audioRecord()->rowCount() > 0);
    }
}

int KXEvaluationModel::getItemIndexByTimetick(int timeTick, int type)
{
    for (int row = 0; row < m_records.size(); ++row) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() == timeTick && record.nodetype() == type)
            return row;
    }
    return -1;
}

QVariant KXEvaluationModel::getRecordNames(int index)
{
    QJsonArray names;
    const KXRecord* chosen = recordAt(index);
    if (!chosen)
        return QVariant(names);
    for (const RecordPtr& record : qAsConst(m_records)) {
        if (record->timeTick() != chosen->timeTick() || record->nodetype() != chosen->nodetype())
            continue;
        if (isMark(*record))
            names.append(record->activity().type());
        else
            names.append(QJsonObject { { QStringLiteral("name"), record->segment() } });
    }
    return QVariant(names);
}

void KXEvaluationModel::moveToNextRecord(bool next)
{
    const int row = next ? markRowForward(m_currentIndex + 1) : markRowBackward(m_currentIndex - 1);
    if (row >= 0)
        moveTo(row);
}

long KXEvaluationModel::insertRecord(int tick)
{
    if (tick > m_tickCount)
        return -2;
    int num = 1;
    int pos = -1;
    for (int row = 0; row < m_records.size(); ++row) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() < tick) {
            if (isMark(record))
                ++num;
        } else if (record.timeTick() > tick) {
            pos = row;
            break;
        } else if (isMark(record)) {
            return -1;
        }
    }
    const RecordPtr record = newRecord();
    record->setTimeTick(tick);
    setRecordCount(m_recordCount + 1);
    record->setRecordNum(num);
    if (pos >= 0) {
        for (int row = pos; row < m_records.size(); ++row) {
            KXRecord& later = *m_records.at(row);
            if (isMark(later))
                later.setRecordNum(later.recordNum() + 1);
        }
        beginInsertRows(QModelIndex(), pos, pos);
        m_records.insert(pos, record);
        m_kept->insert(pos, record.data());
        endInsertRows();
        moveTo(pos);
    } else {
        const int row = m_records.size();
        beginInsertRows(QModelIndex(), row, row);
        m_records.append(record);
        m_kept->insert(row, record.data());
        endInsertRows();
        moveTo(row);
    }
    setTotalCount(m_records.size());
    reDealFilter();
    return 1;
}

long KXEvaluationModel::updateTickTime(int index, int ticktime)
{
    if (index < 0 || index >= m_records.size())
        return -2;
    if (ticktime > m_tickCount)
        return -1;
    const RecordPtr moved = m_records.at(index);
    const int oldTick = moved->timeTick();
    if (ticktime == oldTick)
        return 0;
    const bool movedIsMark = isMark(*moved);

    int target = -1;
    for (int row = 0; row < m_records.size(); ++row) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() < ticktime)
            continue;
        if (record.timeTick() > ticktime) {
            target = row;
            break;
        }
        if (isMark(record)) {
            if (movedIsMark)
                return -3;
            target = row;
            break;
        }
    }
    if (target < 0)
        target = m_records.size() - 1;
    else if (oldTick < ticktime)
        target -= 1;

    moved->setTimeTick(ticktime);
    if (target != index) {
        // Announced as a change of every row below, not as a move.
        m_records.move(index, target);
        m_kept->move(index, target);
        if (movedIsMark) {
            int before = 0;
            for (int row = 0; row < target; ++row)
                if (isMark(*m_records.at(row)))
                    ++before;
            moved->setRecordNum(before + 1);
            const int first = target > index ? index : target + 1;
            const int last = target > index ? target - 1 : index;
            const int step = target > index ? -1 : 1;
            for (int row = first; row <= last; ++row) {
                KXRecord& other = *m_records.at(row);
                if (isMark(other))
                    other.setRecordNum(other.recordNum() + step);
            }
        }
        if (index == m_currentIndex)
            moveTo(target);
        else if (target > index && m_currentIndex > index && m_currentIndex <= target)
            moveTo(m_currentIndex - 1);
        else if (target < index && m_currentIndex >= target && m_currentIndex < index)
            moveTo(m_currentIndex + 1);
    }
    reDealFilter();
    if (m_totalCount > 0)
        emit dataChanged(this->index(0), this->index(m_totalCount - 1));
    return 1;
}

// ---- Seat statistics ----

void KXEvaluationModel::updateSeatsStatisticalModel()
{
    m_seatsStatisticalModel->setItems(KXSeatsTrackStatisticalModel::collect(m_records, m_seatsModel));
}

// ---- Record file ----

bool KXEvaluationModel::saveAll()
{
    return writeRecord(false).isEmpty();
}

QString KXEvaluationModel::writeRecord(bool endsRunning)
{
    return m_store->writeFinished(
        recordSnapshot(QString()), endsRunning, m_evaluationAttribute->courseName());
}

bool KXEvaluationModel::runningWritable() const
{
    // The board data files and the material configuration are the signed-in account's: after
    // another account signed in, the evaluation is not written into that account's folders. A
    // clip kept after the evaluation was left is still written.
    return (m_runningTimer->isActive() || m_session->awaitsWrite()) && !m_runningSave->folder().isEmpty()
        && signedInAccount() == m_runningAccount;
}

bool KXEvaluationModel::saveRunning()
{
    if (!runningWritable())
        return false;
    // This write takes the place of one that a tick during a running write left due.
    m_runningDue = false;
    // The writes that run are announced first, each with what it held.
    while (m_runningSave->busy())
        m_runningSave->wait();
    m_clipsInWrite = m_clipsKept;
    m_recordingInWrite = m_session->generation();
    return m_runningSave->writeNow(runningSnapshot());
}

void KXEvaluationModel::saveRunningSoon()
{
    onRunningTimer();
}

void KXEvaluationModel::onRunningTimer()
{
    if (!runningWritable())
        return;
    // While a write runs, the next one waits for it and then takes the evaluation as it is then.
    if (m_runningSave->busy()) {
        m_runningDue = true;
        return;
    }
    writeRunningLater();
}

bool KXEvaluationModel::writeRunningLater()
{
    const int kept = m_clipsKept;
    const quint64 recording = m_session->generation();
    if (!m_runningSave->writeLater(runningSnapshot()))
        return false;
    m_clipsInWrite = kept;
    m_recordingInWrite = recording;
    return true;
}

void KXEvaluationModel::clipKept()
{
    // Without a running record to write (a preview, another account signed in) there is no
    // write to wait for.
    if (!runningWritable())
        return;
    ++m_clipsKept;
    setClipWriting(true, m_clipFailure);
    onRunningTimer();
}

bool KXEvaluationModel::clipReleased(const QString& clip)
{
    return m_runningSave->release(clip);
}

void KXEvaluationModel::clipsWritten(bool written)
{
    if (!m_clipWriting)
        return;
    if (!written)
        setClipWriting(true, KxFailureWords::withCause(m_runningSave->failure(), m_runningSave->folder()));
    else if (m_clipsInWrite >= m_clipsKept)
        setClipWriting(false, QString());
}

void KXEvaluationModel::setClipWriting(bool writing, const QString& failure)
{
    if (writing == m_clipWriting && failure == m_clipFailure)
        return;
    m_clipWriting = writing;
    m_clipFailure = failure;
    emit clipWritingChanged();
}

void KXEvaluationModel::noteRecording(QString path, int begintick, QObject* record)
{
    const auto* mark = qobject_cast<KXRecord*>(record);
    const bool onTimeLine = mark && isMark(*mark)
        && std::any_of(
            m_records.cbegin(), m_records.cend(), [mark](const RecordPtr& r) { return r.data() == mark; });
    m_session->noteExternal(path, begintick, onTimeLine ? mark->guid() : QUuid());
}

QUuid KXEvaluationModel::currentMark() const
{
    const auto* current = qobject_cast<const KXRecord*>(m_currentRecord.data());
    if (!current || !isMark(*current))
        return QUuid();
    for (const RecordPtr& record : m_records)
        if (record.data() == current)
            return current->guid();
    return QUuid();
}

KxAVRecordModel* KXEvaluationModel::clipsOf(const QUuid& mark)
{
    for (const RecordPtr& record : qAsConst(m_records)) {
        if (!mark.isNull() && record->guid() == mark && isMark(*record))
            return record->videoRecord();
    }
    return m_overallEvaluationModel->videoRecord();
}

void KXEvaluationModel::setRunningFailure(const QString& failure)
{
    if (m_runningFailure == failure)
        return;
    m_runningFailure = failure;
    emit runningFailureChanged();
}

void KXEvaluationModel::onRunningWritten(bool written)
{
    if (!written)
        logLine("KXEvaluationModel::saveRunning", QStringLiteral("保存到文件失败"));
    clipsWritten(written);
    const QString failure
        = written ? QString() : KxFailureWords::withCause(m_runningSave->failure(), m_runningSave->folder());
    setRunningFailure(written
            ? QString()
            : QStringLiteral("评课进度没有保存下来: %1。程序意外退出会丢失最后一次保存之后的内容; "
                             "评课每 10 秒再试。")
                  .arg(failure));
    m_session->written(m_recordingInWrite, written, failure);
    emit runningSaved(written);
    if (m_keepWriting) {
        endKeep(written);
        return;
    }
    if (m_keepDue) {
        startKeepWrite();
        return;
    }
    if (m_runningDue) {
        m_runningDue = false;
        onRunningTimer();
    }
}

bool KXEvaluationModel::interrupt()
{
    m_session->keepNow();
    if (!saveRunning())
        return false;
    logLine(
        "KXEvaluationModel::interrupt", QStringLiteral("评课中断, 下次继续. tickcount:%1").arg(m_tickCount));
    m_runningTimer->stop();
    m_timer->stop();
    return true;
}

bool KXEvaluationModel::keepForLater()
{
    if (m_saving || !runningWritable())
        return false;
    // This write takes the place of one that a tick during a running write left due.
    m_runningDue = false;
    m_keepClockRan = m_timer->isActive();
    m_timer->stop();
    m_runningTimer->stop();
    m_savingFailure.clear();
    m_saving = true;
    emit savingChanged();
    if (m_runningSave->busy())
        m_keepDue = true;
    else
        startKeepWrite();
    return true;
}

void KXEvaluationModel::dropKeep()
{
    // The evaluation ends otherwise: the write that runs ends with it, unannounced as a keep.
    m_keepDue = false;
    m_keepWriting = false;
    if (m_saving) {
        m_saving = false;
        emit savingChanged();
    }
}

void KXEvaluationModel::startKeepWrite()
{
    m_keepDue = false;
    m_keepWriting = writeRunningLater();
    if (!m_keepWriting)
        endKeep(false);
}

void KXEvaluationModel::endKeep(bool kept)
{
    m_keepWriting = false;
    m_keepDue = false;
    if (kept) {
        logLine("KXEvaluationModel::interrupt",
            QStringLiteral("评课中断, 下次继续. tickcount:%1").arg(m_tickCount));
    } else {
        // Nothing is left behind half-kept: the evaluation runs on as it did.
        if (m_keepClockRan)
            m_timer->start();
        m_runningTimer->start();
        const QString reason = KxFailureWords::withCause(m_runningSave->failure(), m_runningSave->folder());
        m_savingFailure = QStringLiteral("评课没有保存下来%1。评课还在进行, 处理后请再试。")
                              .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    }
    m_saving = false;
    emit savingChanged();
    emit keptForLater(kept);
}

QJsonObject KXEvaluationModel::readRunning() const
{
    return m_store->takeRunning();
}

void KXEvaluationModel::dropRunning()
{
    KxClipWatch::unwatch(m_courseId, this);
    // The clips kept since the last write are named by this evaluation alone as well.
    const QSet<QString> named
        = m_runningSave->folder().isEmpty() ? QSet<QString>() : KxRecordFolder::clipsOf(runningSnapshot());
    m_runningSave->end(QJsonObject(), named);
    setClipWriting(false, QString());
}

KxRecordSnapshot KXEvaluationModel::timeLineSnapshot(const QString& recordDir) const
{
    KxRecordSnapshot snapshot;
    snapshot.recordDir = recordDir;
    snapshot.tickCount = m_tickCount;
    snapshot.previewEditCount = m_previewEditCount;
    auto values = std::make_shared<QVector<KxRecordValues>>();
    values->reserve(m_records.size());
    for (const RecordPtr& record : m_records)
        values->append(KxRecordValues::of(*record));
    // Filled whole before the rows point into it.
    snapshot.records.reserve(m_records.size());
    for (int row = 0; row < m_records.size(); ++row)
        snapshot.records.append(KxRecordRow { &values->at(row), m_records.at(row)->recordNum() });
    snapshot.keep = std::move(values);
    return snapshot;
}

KxRecordSnapshot KXEvaluationModel::recordSnapshot(const QString& recordDir) const
{
    KxRecordSnapshot snapshot = timeLineSnapshot(recordDir);
    addParts(snapshot);
    // A clip not kept yet is named by the finished record too.
    const QJsonObject recording = m_session->recordNote();
    if (!recording.isEmpty())
        snapshot.parts.insert(QStringLiteral("recording"), recording);
    return snapshot;
}

KxRecordSnapshot KXEvaluationModel::runningSnapshot()
{
    KxRecordSnapshot snapshot;
    snapshot.recordDir = m_runningSave->folder();
    snapshot.tickCount = m_tickCount;
    snapshot.previewEditCount = m_previewEditCount;
    m_kept->snapshot(&snapshot.records, &snapshot.keep);
    addParts(snapshot);
    const QJsonObject recording = m_session->toJson();
    if (!recording.isEmpty())
        snapshot.parts.insert(QStringLiteral("recording"), recording);
    return snapshot;
}

void KXEvaluationModel::addParts(KxRecordSnapshot& snapshot) const
{
    QJsonObject& top = snapshot.parts;
    top.insert(QStringLiteral("courseProfile"), m_evaluationAttribute->ToJson());
    top.insert(QStringLiteral("coursewares"), m_coursewareModel->ToJson(&snapshot.boards));
    top.insert(QStringLiteral("videoRecord"), m_memoirModel->ToJson());
    top.insert(QStringLiteral("overallEvaluation"), m_overallEvaluationModel->toJson(&snapshot.boards));
    top.insert(QStringLiteral("teacherMovingPoints"), m_teacherMovingPointsModel->toJson());
    top.insert(QStringLiteral("seats"), m_seatsModel->toJson());

    const QJsonDocument spec = materialContentSpec();
    if (spec.isObject()) {
        const KxMaterialConfig config(spec.object());
        for (const QString& key : { KxMaterialConfig::activityIndicatorKey,
                 KxMaterialConfig::evaluationIndicatorKey, KxMaterialConfig::seatsTableKey })
            top.insert(key, config.entry(key));
    }
}

QJsonObject KXEvaluationModel::recordsToJson()
{
    return m_store->writer()
        .writeBoards(timeLineSnapshot(KxDirHelper::recordDir(m_courseId)))
        .document.value(QStringLiteral("evaluationRecord"))
        .toObject();
}

bool KXEvaluationModel::FromRecord(QJsonDocument document)
{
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
        m_evaluationAttribute->GetCourseInfo(&scratch);
    }
    m_evaluationAttribute->LoadHistories();
    restoreParts(top, true);
    // A document without a time line is no record of ours; a preview of it must not save.
    m_recordLoaded = top.value(QStringLiteral("evaluationRecord")).isObject();
    return true;
}

void KXEvaluationModel::restoreParts(const QJsonObject& top, bool withActivityIndicator)
{
    // A resumed evaluation's coursewares were listed from this same record before the start,
    // and may have been converted since.
    if (!m_coursewaresListed)
        m_coursewareModel->FromJson(top.value(QStringLiteral("coursewares")).toArray());
    m_seatsModel->fromJson(top.value(QStringLiteral("seats")).toObject());
    if (withActivityIndicator) {
        const KxMaterialConfig copied(top);
        m_activityIndicator->LoadFromFile(copied.documentPath(KxDirHelper::materialDir(m_courseId),
            KxMaterialConfig::activityIndicatorKey, QStringLiteral("KXEvaluationModel::FromRecord")));
    }
    m_memoirModel->FromJson(top.value(QStringLiteral("videoRecord")).toArray());
    m_overallEvaluationModel->fromJson(top.value(QStringLiteral("overallEvaluation")).toObject());
    m_teacherMovingPointsModel->fromJson(top.value(QStringLiteral("teacherMovingPoints")).toArray());
    recordsFromJson(top.value(QStringLiteral("evaluationRecord")).toObject());
}

void KXEvaluationModel::recordsFromJson(const QJsonObject& object)
{
    setTickCount(object.value(QStringLiteral("tickCount")).toInt());
    m_previewEditCount = object.value(QStringLiteral("previewEditCount")).toInt();
    if (!m_records.isEmpty())
        ClearRecords();
    const QJsonArray items = object.value(QStringLiteral("records")).toArray();
    if (items.isEmpty())
        return;

    QSet<QUuid> seen;
    const QString boardDir = KxDirHelper::mutidataDir(m_courseId);
    beginInsertRows(QModelIndex(), 0, items.size() - 1);
    for (const QJsonValue& value : items) {
        const RecordPtr record = newRecord();
        const QJsonObject reference = KxRecordValues::readInto(value.toObject(), *record);
        // Every record writes its board data under its id: a missing or repeated id gets a new one.
        if (record->guid().isNull() || seen.contains(record->guid()))
            record->setGuid(QUuid::createUuid());
        seen.insert(record->guid());
        QString board;
        KXBoardDataSerializationHelper::fromJson(m_courseId, reference, &board, record->videoRecord(),
            record->audioRecord(), record->textRecord());
        record->setMutidata(board);
        // What was read from the record's file is what a save would write again: it names that file.
        const QString name = KXBoardDataSerializationHelper::nameIn(reference);
        if (!name.isEmpty() && QFileInfo(boardDir + name).isFile())
            m_store->writer().remember(record->guid(),
                KxBoardValues::of(
                    record->mutidata(), record->videoRecord(), record->audioRecord(), record->textRecord())
                    .content(),
                name);

        if (isMark(*record)) {
            setRecordCount(m_recordCount + 1);
            record->setRecordNum(m_recordCount);
        }
        m_records.append(record);
        m_kept->insert(m_records.size() - 1, record.data());
    }
    endInsertRows();
    setTotalCount(m_records.size());
    reDealFilter();
    setCurrentIndex(m_records.size() - 1);
    setCurrentRecord(m_records.last().data());
}
