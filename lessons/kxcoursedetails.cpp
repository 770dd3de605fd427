/*
 * Keeps the state of one lesson for QML: setters store a value and emit its change signal, and the
 * database methods build a KxCourseDBHelper for the account signed in at that moment. Cloud
 * registration and upload are passed on to m_upload, and opening material or records to m_opening.
 * One transfer at a time runs through StartTransfer and ends in finishTransfer, which frees the
 * slot before it calls the handler. Evaluate and Preview create the evaluation model this lesson
 * holds, while the context property "evaluationModel" and its guarded pointer are shared by all
 * lessons, so a lesson may hold a model that is not the published one.
 */
#include "lessons/kxcoursedetails.h"

#include "account/kxaccountdetails.h"
#include "account/kxlessonlabels.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxqmlcontext.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcourserecordprofilemodel.h"
#include "lessons/kxlessonevaluations.h"
#include "platform/synch/synch.h"
#include "storage/kxcloudbase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlEngine>

// These values are compared as text. uploadState starts at kUnKnown and uploadStatus at kNormal;
// setNeedUpload leaves kUploading and kDownloadIng in place, and Preview goes on only at
// kDownloadComplete.
const QString KxCourseDetails::kUnKnown = QStringLiteral("kUnKnown");
const QString KxCourseDetails::kNeedUpload = QStringLiteral("kNeedUpload");
const QString KxCourseDetails::kDontNeedUpload = QStringLiteral("kDontNeedUpload");
const QString KxCourseDetails::kUploading = QStringLiteral("kUploading");
const QString KxCourseDetails::kUploadSuccess = QStringLiteral("kUploadSuccess");
const QString KxCourseDetails::kUploadFailed = QStringLiteral("kUploadFailed");
const QString KxCourseDetails::kDownloadIng = QStringLiteral("kDownloadIng");
const QString KxCourseDetails::kDownloadComplete = QStringLiteral("kDownloadComplete");
const QString KxCourseDetails::kDownloadFail = QStringLiteral("kDownloadFail");
const QString KxCourseDetails::kNormal = QStringLiteral("kNormal");
const QString KxCourseDetails::kUploadNameRepeat = QStringLiteral("kUploadNameRepeat");

namespace {

// The model that "evaluationModel" names; guarded, so a model deleted elsewhere reads as null.
QPointer<QObject>& published()
{
    // One slot for all lessons, created on first use. Comparing it with a lesson's own model tells
    // whether that model is the one QML shows.
    static QPointer<QObject> model;
    return model;
}

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}
} // namespace

KxCourseDetails::KxCourseDetails(QObject* parent)
    : KXEvaluationAttribute(parent)
    , m_uploadState(kUnKnown)
    , m_uploadStatus(kNormal)
    , m_upload(std::make_unique<KxLessonUpload>(*this))
    , m_opening(std::make_unique<KxLessonOpening>(*this))
{
}

KxCourseDetails::~KxCourseDetails()
{
    if (m_transfer) {
        // No event loop runs here: the transfer's late finished must never reach this object, so
        // the connections go before the stop, and the handler also checks a guarded pointer.
        QObject::disconnect(m_transfer.get(), nullptr, this, nullptr);
        m_transfer->stop();
        m_transfer.reset();
        // The handler is dropped without being called, so whoever started the transfer hears
        // nothing when the lesson is destroyed first.
        m_onTransferFinished = nullptr;
    }
    // The field is emptied before the property is cleared, so code that QML runs in response finds
    // no model here.
    QObject* model = std::exchange(m_evaluationModel, nullptr);
    RetireEvaluationModel(model);
    // The model has no parent and is marked CppOwnership, so nothing else frees it. If the records
    // were never asked for this deletes null, which does nothing.
    delete std::exchange(m_recordProfileModel, nullptr);
}

void KxCourseDetails::registerTypes()
{
    // Registration by name lets these pointers be carried in queued signals and found by their
    // type name.
    qRegisterMetaType<KxCourseDetails*>("KxCourseDetails*");
    qRegisterMetaType<KxCourseRecordProfileModel*>("KxCourseRecordProfileModel*");
}

void KxCourseDetails::setIsFavorite(bool isFavorite)
{
    // Returning on an equal value keeps QML bindings from looping. The field is stored before the
    // signal, so a handler that reads the property gets the new value; the setters below follow
    // the same order.
    if (m_isFavorite == isFavorite)
        return;
    m_isFavorite = isFavorite;
    emit isFavoriteChanged(isFavorite);
}

void KxCourseDetails::setDeletedInCloud(bool deletedInCloud)
{
    // The note is set before the flag, so a handler of deletedInCloudChanged already sees the
    // matching text, and it is set again even if the flag was already true. Clearing happens only
    // when the flag was set: with the flag false and some other note present, a call with false
    // leaves that note alone.
    if (deletedInCloud)
        setCloudNote(KxCloudBase::deletedInCloudNote());
    else if (m_deletedInCloud)
        setCloudNote(QString());
    if (m_deletedInCloud == deletedInCloud)
        return;
    m_deletedInCloud = deletedInCloud;
    emit deletedInCloudChanged(deletedInCloud);
}

void KxCourseDetails::setCloudNote(QString cloudNote)
{
    if (m_cloudNote == cloudNote)
        return;
    m_cloudNote = cloudNote;
    emit cloudNoteChanged(cloudNote);
}

void KxCourseDetails::setNeedUpload(bool needUpload)
{
    logLine("KxCourseDetails::setNeedUpload",
        QStringLiteral("need_upload_ is %1 ;needUpload is %2")
            .arg(m_needUpload ? 1 : 0)
            .arg(needUpload ? 1 : 0));
    // Stands before the equality check, so a second change made while m_needUpload is already true
    // still reaches m_upload.
    if (needUpload)
        m_upload->noteChange();
    // A running transfer keeps its state: during kUploading a call with true sets m_needUpload but
    // uploadState stays kUploading. Otherwise the state is set even if the flag is unchanged,
    // which takes a new lesson from kUnKnown to kDontNeedUpload on a call with false.
    if (m_uploadState != kUploading && m_uploadState != kDownloadIng)
        setUploadState(needUpload ? kNeedUpload : kDontNeedUpload);
    if (m_needUpload == needUpload)
        return;
    m_needUpload = needUpload;
    emit needUploadChanged(needUpload);
}

void KxCourseDetails::setOnlyInHere(bool onlyInHere)
{
    logLine("KxCourseDetails::setOnlyInHere",
        QStringLiteral("only_in_here_ is %1 ;onlyInHere is %2")
            .arg(m_onlyInHere ? 1 : 0)
            .arg(onlyInHere ? 1 : 0));
    // Written whatever the state was, so of this setter and setNeedUpload the later call decides
    // what uploadState shows.
    setUploadState(onlyInHere ? kNeedUpload : kDontNeedUpload);
    if (m_onlyInHere == onlyInHere)
        return;
    m_onlyInHere = onlyInHere;
    emit onlyInHereChanged(onlyInHere);
}

void KxCourseDetails::setCreateDateTime(QDateTime createDateTime)
{
    if (m_createDateTime == createDateTime)
        return;
    m_createDateTime = createDateTime;
    emit createDateTimeChanged(createDateTime);
}

void KxCourseDetails::setUpdateDateTime(QDateTime updateDateTime)
{
    if (m_updateDateTime == updateDateTime)
        return;
    m_updateDateTime = updateDateTime;
    emit updateDateTimeChanged(updateDateTime);
}

void KxCourseDetails::setCreatorName(QString creatorName)
{
    if (m_creatorName == creatorName)
        return;
    m_creatorName = creatorName;
    emit creatorNameChanged(creatorName);
}

void KxCourseDetails::setUploadState(QString uploadState)
{
    logLine("KxCourseDetails::setUploadState",
        QStringLiteral("upload_state_ is %1 ;uploadState is %2").arg(m_uploadState, uploadState));
    if (m_uploadState == uploadState)
        return;
    m_uploadState = uploadState;
    emit uploadStateChanged(uploadState);
}

void KxCourseDetails::setIsPrivate(bool is_private)
{
    if (m_isPrivate == is_private)
        return;
    m_isPrivate = is_private;
    emit isPrivateChanged(is_private);
}

void KxCourseDetails::setCreatorId(int creator_id)
{
    if (m_creatorId == creator_id)
        return;
    m_creatorId = creator_id;
    emit creatorIdChanged(creator_id);
}

void KxCourseDetails::setUploadStatus(QString upload_status)
{
    logLine("KxCourseDetails::setUploadStatus",
        QStringLiteral("pre status is %1; next status is %2").arg(m_uploadStatus, upload_status));
    if (m_uploadStatus == upload_status)
        return;
    m_uploadStatus = upload_status;
    emit uploadStatusChanged(upload_status);
}

// Reads the lesson's database row; no JSON is parsed here. The result of Get is not passed on, so
// a caller cannot tell a missing row or a signed-out account from a successful reload.
void KxCourseDetails::reloadFromJson()
{
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.Get(this);
}

void KxCourseDetails::saveJsonToDB()
{
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.SaveCourse(this);
}

KxCourseRecordProfileModel* KxCourseDetails::getCourseRecordProfileModel()
{
    if (!m_recordProfileModel) {
        // QML would take ownership of a parentless object returned from a method and could collect
        // it, hence the explicit CppOwnership.
        m_recordProfileModel = new KxCourseRecordProfileModel;
        QQmlEngine::setObjectOwnership(m_recordProfileModel, QQmlEngine::CppOwnership);
    }
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    // Must start empty, because GetCourseRecords appends without clearing. The rows are read again
    // on each call but go into the same model object, so a pointer QML already holds stays valid.
    KxCourseDBHelper::RecordList records;
    helper.GetCourseRecords(id(), &records);
    m_recordProfileModel->Reload(records);
    return m_recordProfileModel;
}

bool KxCourseDetails::isFinish()
{
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    // IsRecordFinished leaves this untouched when there is no record row, so a lesson without one
    // counts as unfinished. The row looked up is the signed-in account's, not that of m_creatorId.
    bool finished = false;
    helper.IsRecordFinished(id(), signedInAccount(), &finished);
    return finished;
}

void KxCourseDetails::Evaluate()
{
    KxLessonEvaluations* evaluations = KxLessonEvaluations::installed();
    if (!evaluations) {
        logLine("KxCourseDetails::Evaluate", QStringLiteral("no evaluations installed"));
        ReplaceEvaluationModel(nullptr);
        return;
    }
    // recordChanged goes along as the callback through which the model reports a change, and it
    // marks the lesson for upload.
    ReplaceEvaluationModel(evaluations->evaluate(id(), m_creatorId, this, [this] { recordChanged(); }));
}

void KxCourseDetails::Preview()
{
    logLine("KxCourseDetails::Preview", QStringLiteral("准备开始预览评课记录。。。"));
    if (m_uploadState != kDownloadComplete) {
        logLine("KxCourseDetails::Preview", QStringLiteral("数据还在下载中！！！"));
        // Preview's early exits only clear the property. A model this lesson already holds stays
        // in m_evaluationModel until it is replaced or the lesson is destroyed, whereas Evaluate
        // without a service retires it.
        PublishEvaluationModel(nullptr);
        return;
    }
    const QString path = KxDirHelper::recordDir(id()) + KxDirHelper::recordFileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!m_evaluationModel)
            logLine("KxCourseDetails::Preview", QStringLiteral("打开评课记录失败：%1").arg(path));
        PublishEvaluationModel(nullptr);
        return;
    }
    logLine("KxCourseDetails::Preview", QStringLiteral("打开评课记录成功：%1").arg(path));
    const QByteArray bytes = file.readAll();
    KxLessonEvaluations* evaluations = KxLessonEvaluations::installed();
    if (!evaluations) {
        logLine("KxCourseDetails::Preview", QStringLiteral("no evaluations installed"));
        PublishEvaluationModel(nullptr);
        return;
    }
    // Parse errors give a null document, which the model treats as an empty record.
    ReplaceEvaluationModel(evaluations->preview(
        id(), m_creatorId, QJsonDocument::fromJson(bytes), this, [this] { recordChanged(); }));
}

void KxCourseDetails::PublishEvaluationModel(QObject* model)
{
    // The guarded pointer changes before the context property, so QML bindings that run during the
    // next call and ask for the published model get the same answer.
    published() = model;
    KxQmlContext::setContextProperty(QStringLiteral("evaluationModel"), model);
}

QObject* KxCourseDetails::publishedEvaluationModel()
{
    return published().data();
}

void KxCourseDetails::recordChanged()
{
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    // The row is marked before the signal goes out, so a handler that reads the database finds
    // NeedUpload already set.
    helper.SetNeedUpload(id(), true);
    setNeedUpload(true);
}

void KxCourseDetails::ReplaceEvaluationModel(QObject* model)
{
    // The new model must not be the one already held, since the old one is retired below. With A
    // held and B passed in, B is published first; RetireEvaluationModel(A) then sees that A is not
    // the published one and leaves the property at B.
    QObject* old = std::exchange(m_evaluationModel, model);
    // The new model is published before the old one goes, so "evaluationModel" never names a
    // deleted model.
    PublishEvaluationModel(model);
    RetireEvaluationModel(old);
}

void KxCourseDetails::RetireEvaluationModel(QObject* model)
{
    if (!model)
        return;
    // The property may name another lesson's model by now, and that one must stay published.
    if (published() == model)
        PublishEvaluationModel(nullptr);
    // Deletion waits for the event loop, because the call may come from a handler of the model
    // itself or from QML still using it.
    model->deleteLater();
}

bool KxCourseDetails::StartTransfer(Transfer transfer, TransferHandler onFinished)
{
    // On false, onFinished has been dropped and will not run, so the caller must deal with the
    // refusal itself.
    if (!transfer || m_transfer)
        return false;
    m_transfer = transfer;
    m_onTransferFinished = std::move(onFinished);
    QPointer<KxCourseDetails> self(this);
    connect(transfer.get(), &downloader::Transfer::progress, this, [](qint64, qint64) {});
    connect(transfer.get(), &downloader::Transfer::finished, this, [self](const QString& status) {
        if (self)
            self->finishTransfer(status);
    });
    // Started last: the field, the handler and the connections are in place, so even a finished
    // signal emitted from inside start reaches finishTransfer.
    transfer->start();
    return true;
}

void KxCourseDetails::finishTransfer(const QString& status)
{
    // Released first, so that the handler may start the next transfer of this lesson; the handler
    // gets the finished transfer, whose parts it may read.
    const Transfer done = std::exchange(m_transfer, Transfer());
    // Taking the handler out makes a repeated call harmless: it finds neither transfer nor handler
    // and does nothing.
    const auto handler = std::exchange(m_onTransferFinished, nullptr);
    if (done)
        QObject::disconnect(done.get(), nullptr, this, nullptr);
    // The handler runs last and from a local copy, so it may start another transfer or delete the
    // lesson; no member is touched afterwards, and done keeps the finished transfer alive until it
    // returns.
    if (handler)
        handler(status, done);
}

void KxCourseDetails::transferGuardReleased()
{
    m_opening->runDeferred();
}

// ---- Registration and upload (KxLessonUpload) ----

velmora::SharedPointer<velmora::CourseItem> KxCourseDetails::BuildCourseItem()
{
    velmora::SharedPointer<velmora::CourseItem> item;
    velmora::CreateCourseItem(item.out());
    item->setGuid(id());
    // The lesson holds display labels where the cloud takes codes, so type, learning stage and
    // subject are converted here. The helper's GetCourseDetails goes the other way.
    item->setType(labelToCourseType(lessonType()));
    item->setIsOpenClass(asOpenClass());
    item->setName(courseName());
    item->setLearningStage(labelToLearningStage(gradeSection()));
    item->setSubjectCode(labelToSubjectCode(subject()));
    item->setSchoolName(schoolName());
    item->setClassName(className());
    item->setTeacherName(teacherName());
    item->setStartTime(courseDatetime());
    item->setRemarks(remark());
    // The item carries the signed-in account, even where m_creatorId differs.
    item->setAccountId(signedInAccount());
    item->setState(velmora::CourseStateNormal);
    return item;
}

void KxCourseDetails::upload()
{
    // Upload methods from here on forward to m_upload, which gets the completion handler and
    // decides when it runs.
    m_upload->upload();
}

void KxCourseDetails::AddCourse(UploadHandler done)
{
    m_upload->addCourse(std::move(done));
}

void KxCourseDetails::UpdateCourse(std::function<void(bool)> done)
{
    m_upload->updateCourse(std::move(done));
}

void KxCourseDetails::HandleUpload(UploadHandler done)
{
    m_upload->handleUpload(std::move(done));
}

void KxCourseDetails::SetResource(
    QUuid fileId, velmora::SharedPointer<velmora::EvaluationResourceItem> item, UploadHandler done)
{
    m_upload->setResource(fileId, std::move(item), std::move(done));
}

void KxCourseDetails::SetRecord(QUuid fileId, UploadHandler done)
{
    m_upload->setRecord(fileId, std::move(done));
}

KxCourseDetails::FileInfo KxCourseDetails::PathIsExists(QString path)
{
    // Despite its name the method answers with the FileInfo that uploadRequest builds for the
    // path, not with a yes or no, and it uses no state of the lesson.
    return KxLessonUpload::uploadRequest(path);
}

// ---- Opening (KxLessonOpening) ----

bool KxCourseDetails::materialExists()
{
    return m_opening->materialExists();
}

bool KxCourseDetails::hasReport()
{
    return m_opening->hasReport();
}

bool KxCourseDetails::evaluationInterrupted()
{
    KxLessonEvaluations* evaluations = KxLessonEvaluations::installed();
    // Without an installed service no evaluation counts as interrupted.
    return evaluations && evaluations->interrupted(id());
}

bool KxCourseDetails::recordExists(bool is_delay_preview)
{
    if (!hasReport()) {
        logLine("KxCourseDetails::recordExists",
            QStringLiteral("no record yet: the lesson was never finished or uploaded."));
        return false;
    }
    OpenHandler done;
    // With a delayed preview done stays empty: the record is opened, but the current model remains
    // published and no preview follows.
    if (!is_delay_preview) {
        RetireEvaluationModel(std::exchange(m_evaluationModel, nullptr));
        // The line above clears the property only if it named this lesson's model; this also
        // removes one published by another lesson, so no old evaluation shows while the record is
        // fetched.
        PublishEvaluationModel(nullptr);
        QPointer<KxCourseDetails> self(this);
        done = [self](bool ok) {
            Synch::RunSync([self, ok] {
                // Checked inside the job rather than before it, since the lesson may be gone by
                // the time the job runs.
                if (!self || !ok)
                    return;
                // Needs uploadState to be kDownloadComplete already, otherwise Preview returns
                // without a model.
                self->Preview();
                KxLessonEvaluations* evaluations = KxLessonEvaluations::installed();
                // The field was emptied before the opening began, so null here means Preview made
                // no model and there is nothing to report as downloaded.
                if (self->m_evaluationModel && evaluations)
                    evaluations->recordDownloaded(self->m_evaluationModel);
            });
        };
    }
    return m_opening->openRecord(is_delay_preview, done);
}

void KxCourseDetails::HandleDownload(
    QVector<FileInfo> files, QVector<DownloadTarget> targets, OpenHandler done)
{
    m_opening->handleDownload(std::move(files), std::move(targets), std::move(done));
}
