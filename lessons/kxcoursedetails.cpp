#include "lessons/kxcoursedetails.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxqmlcontext.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecordfolder.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcourserecordprofilemodel.h"
#include "lessons/kxlessonarchives.h"
#include "lessons/kxlessonlabels.h"
#include "lessons/kxlessonwithdrawals.h"
#include "platform/synch/synch.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <algorithm>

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
QPointer<KXEvaluationModel>& published()
{
    static QPointer<KXEvaluationModel> model;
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
        m_onTransferFinished = nullptr;
    }
    KXEvaluationModel* model = std::exchange(m_evaluationModel, nullptr);
    RetireEvaluationModel(model);
    delete std::exchange(m_recordProfileModel, nullptr);
}

void KxCourseDetails::registerTypes()
{
    qRegisterMetaType<KxCourseDetails*>("KxCourseDetails*");
    qRegisterMetaType<KxCourseRecordProfileModel*>("KxCourseRecordProfileModel*");
}

void KxCourseDetails::setIsFavorite(bool isFavorite)
{
    if (m_isFavorite == isFavorite)
        return;
    m_isFavorite = isFavorite;
    emit isFavoriteChanged(isFavorite);
}

void KxCourseDetails::setNeedUpload(bool needUpload)
{
    logLine("KxCourseDetails::setNeedUpload",
        QStringLiteral("need_upload_ is %1 ;needUpload is %2")
            .arg(m_needUpload ? 1 : 0)
            .arg(needUpload ? 1 : 0));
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
        m_recordProfileModel = new KxCourseRecordProfileModel;
        QQmlEngine::setObjectOwnership(m_recordProfileModel, QQmlEngine::CppOwnership);
    }
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    KxCourseDBHelper::RecordList records;
    helper.GetCourseRecords(id(), &records);
    m_recordProfileModel->Reload(records);
    return m_recordProfileModel;
}

bool KxCourseDetails::isFinish()
{
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    bool finished = false;
    helper.IsRecordFinished(id(), signedInAccount(), &finished);
    return finished;
}

void KxCourseDetails::Evaluate()
{
    auto* model = new KXEvaluationModel(id(), m_creatorId);
    // Listed now, so that the page can turn the decks into pictures before the clock starts.
    model->listCoursewares();
    ReplaceEvaluationModel(model);
}

void KxCourseDetails::Preview()
{
    logLine("KxCourseDetails::Preview", QStringLiteral("准备开始预览评课记录。。。"));
    if (m_uploadState != kDownloadComplete) {
        logLine("KxCourseDetails::Preview", QStringLiteral("数据还在下载中！！！"));
        PublishEvaluationModel(nullptr);
        return;
    }
    const QString path = KxDirHelper::recordDir(id()) + QStringLiteral("data.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!m_evaluationModel)
            logLine("KxCourseDetails::Preview", QStringLiteral("打开评课记录失败：%1").arg(path));
        PublishEvaluationModel(nullptr);
        return;
    }
    logLine("KxCourseDetails::Preview", QStringLiteral("打开评课记录成功：%1").arg(path));
    const QByteArray bytes = file.readAll();
    auto* model = new KXEvaluationModel(id(), m_creatorId);
    // Parse errors give a null document, which the model treats as an empty record.
    model->FromRecord(QJsonDocument::fromJson(bytes));
    ReplaceEvaluationModel(model);
}

KxCourseDetails::FileInfo KxCourseDetails::PathIsExists(QString path)
{
    if (!QFile::exists(path))
        return {};
    FileInfo info;
    downloader::CreateFileInfo(info.out());
    info->set_transfer_type(downloader::kUpload);
    info->set_local_path(path);
    info->set_category(5);
    info->set_priority(1);
    logLine("KxCourseDetails::PathIsExists", QStringLiteral("zip append file_info = %1").arg(path));
    return info;
}

void KxCourseDetails::PublishEvaluationModel(KXEvaluationModel* model)
{
    published() = model;
    KxQmlContext::setContextProperty(QStringLiteral("evaluationModel"), model);
}

KXEvaluationModel* KxCourseDetails::publishedEvaluationModel()
{
    return published().data();
}

void KxCourseDetails::ReplaceEvaluationModel(KXEvaluationModel* model)
{
    KXEvaluationModel* old = std::exchange(m_evaluationModel, model);
    // The new model is published before the old one goes, so "evaluationModel" never names a
    // deleted model.
    PublishEvaluationModel(model);
    RetireEvaluationModel(old);
}

void KxCourseDetails::RetireEvaluationModel(KXEvaluationModel* model)
{
    if (!model)
        return;
    if (published() == model)
        PublishEvaluationModel(nullptr);
    model->deleteLater();
}

bool KxCourseDetails::StartTransfer(Transfer transfer, TransferHandler onFinished)
{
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
    transfer->start();
    return true;
}

void KxCourseDetails::finishTransfer(const QString& status)
{
    // Released first, so that the handler may start the next transfer of this lesson; the handler
    // gets the finished transfer, whose parts it may read.
    const Transfer done = std::exchange(m_transfer, Transfer());
    const auto handler = std::exchange(m_onTransferFinished, nullptr);
    if (done)
        QObject::disconnect(done.get(), nullptr, this, nullptr);
    if (handler)
        handler(status, done);
}

// ---- Registration and upload ----

struct KxCourseDetails::UploadPaths {
    QString materialDir;
    QString materialArchive;
    QString recordDir;
    QString recordArchive;
};

struct KxCourseDetails::ZipOutcome {
    bool failed = false;
    bool material = false; // material.zip was written by this upload
    bool record = false; // record.zip was written by this upload
};

namespace {
// The path a transfer part is matched by: cleaned, and canonical when the file exists.
QString matchPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The teacher's words for the failures of an upload that happen on this machine.
const QString kOtherAccountsLesson = QStringLiteral("这是同事分享的课程, 只有创建者可以上传");
const QString kNoCloud = QStringLiteral("连接不到云端");
const QString kZipFailed = QStringLiteral("课程材料打包失败");
const QString kTransferFailed = QStringLiteral("文件传输失败");

// Why the cloud refused: its own message, else its description.
QString refusalReason(const velmora::InvokeResultOfGuid& result)
{
    if (!result.getMessage().isEmpty())
        return result.getMessage();
    if (!result.getDescription().isEmpty())
        return result.getDescription();
    return QStringLiteral("云端拒绝了上传");
}

// Counts the registrations of one upload; the upload ends when the last one answered, as a success
// only when every one succeeded.
struct RegistrationTally {
    int pending = 0;
    bool ok = true;
    QUuid recordId;
};
} // namespace

void KxCourseDetails::failUpload(const QString& reason)
{
    logLine("KxCourseDetails::failUpload", reason);
    if (!m_uploadFailure.isEmpty())
        return;
    m_uploadFailure = reason;
    emit uploadFailureChanged(m_uploadFailure);
}

void KxCourseDetails::clearUploadFailure()
{
    if (m_uploadFailure.isEmpty())
        return;
    m_uploadFailure.clear();
    emit uploadFailureChanged(m_uploadFailure);
}

bool KxCourseDetails::beginTransfer(const char* tag)
{
    if (m_transferInProgress) {
        logLine(tag, QStringLiteral("a transfer of this lesson is in progress."));
        return false;
    }
    m_transferInProgress = true;
    return true;
}

void KxCourseDetails::endTransfer()
{
    m_transferInProgress = false;
    if (m_reopen == Reopen::None)
        return;
    QTimer::singleShot(0, this, [this] {
        switch (std::exchange(m_reopen, Reopen::None)) {
        case Reopen::Material:
            materialExists();
            break;
        case Reopen::DelayedRecord:
            recordExists(true);
            break;
        case Reopen::Record:
            recordExists(false);
            break;
        case Reopen::None:
            break;
        }
    });
}

void KxCourseDetails::deferOpening(Reopen what, const char* tag)
{
    logLine(tag, QStringLiteral("a transfer of this lesson is in progress; opening when it ends."));
    m_reopen = std::max(m_reopen, what);
}

velmora::SharedPointer<velmora::CourseItem> KxCourseDetails::BuildCourseItem()
{
    velmora::SharedPointer<velmora::CourseItem> item;
    velmora::CreateCourseItem(item.out());
    item->setGuid(id());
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
    item->setAccountId(signedInAccount());
    item->setState(velmora::CourseStateNormal);
    return item;
}

void KxCourseDetails::upload()
{
    const char* const tag = "KxCourseDetails::upload";
    if (m_uploadState == kUploading) {
        logLine(tag, QStringLiteral("upload_state_ == course::state::kUploading."));
        return;
    }
    if (!m_isPrivate) {
        // Only the creator's own account may change a lesson in the cloud.
        logLine(tag, QStringLiteral("the lesson belongs to another account; it is not uploaded."));
        clearUploadFailure();
        failUpload(kOtherAccountsLesson);
        setUploadStatus(kUploadFailed);
        setUploadState(kUploadFailed);
        return;
    }
    if (!beginTransfer(tag))
        return;
    clearUploadFailure();
    setUploadStatus(kUploading);
    setUploadState(kUploading);
    saveJsonToDB();
    const auto item = BuildCourseItem();
    if (m_onlyInHere) {
        QPointer<KxCourseDetails> self(this);
        AddCourse(item, [self](QUuid, bool ok) {
            if (!self)
                return;
            self->endTransfer();
            self->setUploadState(ok ? kUploadSuccess : kUploadFailed);
        });
    } else {
        UpdateCourse(item);
    }
}

void KxCourseDetails::AddCourse(velmora::SharedPointer<velmora::CourseItem> item, UploadHandler done)
{
    logLine("KxCourseDetails::AddCourse", QStringLiteral("Add"));
    QPointer<KxCourseDetails> self(this);
    const QUuid lessonId = id();
    const int account = signedInAccount();
    using Answer = velmora::SharedPointer<velmora::InvokeResultOfGuid>;
    velmora::course::Add({}, item, [self, done, lessonId, account](Answer result) {
        // Deleted here while its registration was on its way: the cloud now holds a lesson the
        // teacher removed, and the next synchronisation would list and store it again. It is
        // withdrawn instead, and the add ends as failed (nothing is uploaded for it).
        if (result && result->getSuccess() && withdrawIfDeleted(account, lessonId)) {
            if (self) {
                done(QUuid(), false);
                self->setUploadStatus(kUploadFailed);
            }
            return;
        }
        if (!self)
            return;
        if (!result) {
            self->failUpload(kNoCloud);
            done(QUuid(), false);
            self->setUploadStatus(kUploadFailed);
            return;
        }
        if (!result->getSuccess()) {
            self->failUpload(refusalReason(*result));
            done(QUuid(), false);
            self->setUploadStatus(result->getCode() == 304 ? kUploadNameRepeat : kUploadFailed);
            return;
        }
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        helper.SetOnlyInHere(self->id(), false);
        self->setOnlyInHere(false);
        self->runUpload([self, done](QUuid recordId, bool ok) {
            if (!self)
                return;
            done(ok ? recordId : QUuid(), ok);
            self->setUploadStatus(ok ? kUploadSuccess : kUploadFailed);
        });
    });
}

bool KxCourseDetails::withdrawIfDeleted(int accountId, const QUuid& lessonId)
{
    KxCourseDBHelper helper;
    helper.setAccountId(accountId);
    // Only a lesson known to be gone is withdrawn: a database that cannot tell keeps it.
    if (helper.HasCourse(lessonId) != 0)
        return false;
    const char* const tag = "KxCourseDetails::AddCourse";
    logLine(tag,
        QStringLiteral("the lesson %1 was deleted before its add was answered; withdrawing it.")
            .arg(lessonId.toString()));
    // Asked again at every synchronisation round until the cloud answers.
    KxLessonWithdrawals(accountId).withdraw(lessonId);
    return true;
}

void KxCourseDetails::AddCourse(UploadHandler done)
{
    if (!beginTransfer("KxCourseDetails::AddCourse")) {
        done(QUuid(), false);
        return;
    }
    clearUploadFailure();
    QPointer<KxCourseDetails> self(this);
    AddCourse(BuildCourseItem(), [self, done](QUuid recordId, bool ok) {
        if (self)
            self->endTransfer();
        done(ok ? recordId : QUuid(), ok);
    });
}

void KxCourseDetails::UpdateCourse(velmora::SharedPointer<velmora::CourseItem> item)
{
    logLine("KxCourseDetails::UpdateCourse", QStringLiteral("Update"));
    QPointer<KxCourseDetails> self(this);
    auto finish = [self](bool ok) {
        if (!self)
            return;
        self->endTransfer();
        self->setUploadState(ok ? kUploadSuccess : kUploadFailed);
        self->setUploadStatus(ok ? kUploadSuccess : kUploadFailed);
    };
    updateInCloud(item, finish);
}

void KxCourseDetails::updateInCloud(
    const velmora::SharedPointer<velmora::CourseItem>& item, std::function<void(bool)> finish)
{
    QPointer<KxCourseDetails> self(this);
    velmora::course::Update(
        {}, item, [self, finish](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            if (!self)
                return;
            if (!result || !result->getSuccess()) {
                self->failUpload(result ? refusalReason(*result) : kNoCloud);
                finish(false);
                return;
            }
            self->runUpload([finish](QUuid, bool ok) { finish(ok); });
        });
}

void KxCourseDetails::UpdateCourse(std::function<void(bool)> done)
{
    const char* const tag = "KxCourseDetails::UpdateCourse";
    if (m_uploadState == kUploading) {
        logLine(tag, QStringLiteral("upload_state_ == course::state::kUploading."));
        return;
    }
    if (!beginTransfer(tag))
        return;
    clearUploadFailure();
    saveJsonToDB();
    const auto item = BuildCourseItem();
    setUploadState(kUploading);
    logLine(tag, QStringLiteral("Update"));
    QPointer<KxCourseDetails> self(this);
    auto finish = [self, done](bool ok) {
        if (!self)
            return;
        self->endTransfer();
        if (done)
            done(ok);
        self->setUploadState(ok ? kUploadSuccess : kUploadFailed);
    };
    updateInCloud(item, finish);
}

void KxCourseDetails::HandleUpload(UploadHandler done)
{
    if (!beginTransfer("KxCourseDetails::HandleUpload")) {
        done(QUuid(), false);
        return;
    }
    clearUploadFailure();
    QPointer<KxCourseDetails> self(this);
    runUpload([self, done](QUuid recordId, bool ok) {
        if (self)
            self->endTransfer();
        done(recordId, ok);
    });
}

void KxCourseDetails::runUpload(UploadHandler done)
{
    logLine("KxCourseDetails::HandleUpload", QStringLiteral("entry"));
    const QString lessonFolder = KxDirHelper::courseDir(id());
    UploadPaths paths;
    paths.materialDir = KxDirHelper::materialDir(id());
    paths.materialArchive = lessonFolder + QStringLiteral("material.zip");
    paths.recordDir = KxDirHelper::recordDir(id());
    paths.recordArchive = lessonFolder + QStringLiteral("record.zip");
    QPointer<KxCourseDetails> self(this);
    const bool queued = Synch::RunAsync([self, paths, done] {
        const char* const tag = "KxCourseDetails::HandleUpload";
        ZipOutcome outcome;
        logLine(tag,
            QStringLiteral("zip material_dir = %1 ,material_path = %2")
                .arg(paths.materialDir, paths.materialArchive));
        const auto material = KxLessonArchives::zipFolder(paths.materialDir, paths.materialArchive);
        outcome.material = material == KxLessonArchives::ZipResult::Zipped;
        outcome.failed = material == KxLessonArchives::ZipResult::Failed;
        if (!outcome.failed) {
            logLine(tag,
                QStringLiteral("zip record_dir = %1 , record_path = %2")
                    .arg(paths.recordDir, paths.recordArchive));
            // The finished record alone: not what an evaluation that has not ended keeps.
            const auto record = KxLessonArchives::zipFolder(paths.recordDir, paths.recordArchive,
                KxRecordFolder(paths.recordDir).outsideFinishedRecord());
            outcome.record = record == KxLessonArchives::ZipResult::Zipped;
            outcome.failed = record == KxLessonArchives::ZipResult::Failed;
        }
        logLine(tag, QStringLiteral("zip done"));
        Synch::RunSync([self, paths, outcome, done] {
            if (self)
                self->handBackUpload(paths, outcome, done);
        });
    });
    if (!queued) {
        logLine("KxCourseDetails::HandleUpload", QStringLiteral("no worker for the zip task"));
        failUpload(kZipFailed);
        done(QUuid(), false);
    }
}

void KxCourseDetails::handBackUpload(const UploadPaths& paths, const ZipOutcome& outcome, UploadHandler done)
{
    const char* const tag = "KxCourseDetails::HandleUpload";
    if (m_transfer) {
        failUpload(kTransferFailed);
        done(QUuid(), false);
        logLine(tag, QStringLiteral("uploading transfer_ is not nullptr"));
        return;
    }
    if (outcome.failed) {
        logLine(tag, QStringLiteral("zip failed; nothing is uploaded"));
        failUpload(kZipFailed);
        done(QUuid(), false);
        return;
    }
    QVector<FileInfo> files;
    if (outcome.material)
        if (FileInfo info = PathIsExists(paths.materialArchive))
            files.append(info);
    if (outcome.record)
        if (FileInfo info = PathIsExists(paths.recordArchive))
            files.append(info);
    if (files.isEmpty()) {
        if (outcome.material || outcome.record) {
            logLine(tag, QStringLiteral("the zipped archives are gone"));
            failUpload(kZipFailed);
            done(QUuid(), false);
            return;
        }
        done(QUuid(), true);
        logLine(tag, QStringLiteral("file_info is nullptr"));
        return;
    }
    Transfer transfer;
    downloader::CreateMultiTransfer(transfer.out(), files);
    if (!transfer) {
        failUpload(kTransferFailed);
        done(QUuid(), false);
        return;
    }
    const quintptr key = quintptr(transfer.get());
    connect(transfer.get(), &downloader::Transfer::progress, this, [key](qint64 done, qint64 total) {
        qDebug().noquote()
            << QStringLiteral("[Main] multi(%1) progress(%2, %3)").arg(key).arg(done).arg(total);
    });
    QPointer<KxCourseDetails> self(this);
    const bool started
        = StartTransfer(transfer, [self, paths, done](const QString& status, const Transfer& t) {
              if (self)
                  self->finishUpload(status, t, paths, done);
          });
    if (!started) {
        failUpload(kTransferFailed);
        done(QUuid(), false);
    }
}

void KxCourseDetails::finishUpload(
    const QString& status, const Transfer& transfer, const UploadPaths& paths, UploadHandler done)
{
    const char* const tag = "KxCourseDetails::HandleUpload";
    qDebug().noquote()
        << QStringLiteral("[Main] multi(%1) finished(%2)").arg(quintptr(transfer.get())).arg(status);
    if (status != downloader::Transfer::kCompleted || !transfer) {
        // A transfer that ends in any other way uploaded nothing that could be registered.
        logLine(tag, QStringLiteral("zip upload fail"));
        failUpload(kTransferFailed);
        done(QUuid(), false);
        return;
    }
    logLine(tag, QStringLiteral("zip upload sucess"));
    logLine(tag,
        QStringLiteral("zip material_path = %1 , record_path = %2")
            .arg(paths.materialArchive, paths.recordArchive));
    const QString materialPath = matchPath(paths.materialArchive);
    const QString recordPath = matchPath(paths.recordArchive);
    QUuid materialFile;
    QUuid recordFile;
    bool matched = true;
    const auto parts = transfer->single_transfers();
    for (const auto& part : parts) {
        const FileInfo info = part ? part->file_info() : FileInfo();
        const QString fileId = info ? info->file_id() : QString();
        const QString localPath = info ? info->local_path() : QString();
        logLine(tag, QStringLiteral("zip file_id = %1 , record_dir = %2").arg(fileId, localPath));
        const QUuid file(fileId);
        const QString path = matchPath(localPath);
        if (!file.isNull() && path == materialPath && materialFile.isNull())
            materialFile = file;
        else if (!file.isNull() && path == recordPath && recordFile.isNull())
            recordFile = file;
        else
            matched = false;
    }
    if (!matched || (materialFile.isNull() && recordFile.isNull())) {
        logLine(tag, QStringLiteral("the transfer's parts do not match the archives"));
        failUpload(kTransferFailed);
        done(QUuid(), false);
        return;
    }

    auto tally = QSharedPointer<RegistrationTally>::create();
    tally->pending = (materialFile.isNull() ? 0 : 1) + (recordFile.isNull() ? 0 : 1);
    UploadHandler registered = [tally, done](QUuid recordId, bool ok) {
        tally->ok = tally->ok && ok;
        if (ok)
            tally->recordId = recordId;
        if (--tally->pending == 0)
            done(tally->ok ? tally->recordId : QUuid(), tally->ok);
    };
    if (!materialFile.isNull()) {
        logLine(tag, QStringLiteral("SetResource"));
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        QJsonDocument spec;
        helper.GetMaterialContentSpec(m_creatorId, id(), &spec);
        velmora::SharedPointer<velmora::EvaluationResourceItem> item;
        velmora::CreateEvaluationResourceItem(item.out());
        item->setContents(QString::fromUtf8(spec.toJson(QJsonDocument::Compact)));
        logLine(tag,
            QStringLiteral("zip course = %1 , file_id = %2, spec = %3")
                .arg(id().toString(), materialFile.toString(QUuid::WithoutBraces),
                    QString::fromUtf8(spec.toJson(QJsonDocument::Indented))));
        SetResource(materialFile, item, registered);
    }
    if (!recordFile.isNull()) {
        logLine(tag,
            QStringLiteral("zip course = %1 , file_id = %2")
                .arg(id().toString(), recordFile.toString(QUuid::WithoutBraces)));
        SetRecord(recordFile, registered);
    }
}

void KxCourseDetails::SetResource(
    QUuid fileId, velmora::SharedPointer<velmora::EvaluationResourceItem> item, UploadHandler done)
{
    const int account = signedInAccount();
    const QUuid lesson = id();
    QPointer<KxCourseDetails> self(this);
    velmora::evaluationinfo::SetResource({}, &account, &lesson, &fileId, item,
        [self, account, lesson, fileId, done](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            if (!self)
                return;
            const char* const tag = "KxCourseDetails::SetResource";
            if (!result) {
                logLine(tag, QStringLiteral("zip SetResource fail."));
                self->failUpload(kNoCloud);
                done(QUuid(), false);
                return;
            }
            if (!result->getSuccess()) {
                logLine(tag,
                    QStringLiteral("zip Message = %1 , Description = %2")
                        .arg(result->getMessage(), result->getDescription()));
                self->failUpload(refusalReason(*result));
                done(QUuid(), false);
                return;
            }
            KxCourseDBHelper helper;
            helper.setAccountId(account);
            helper.SetMaterialFileGuid(account, lesson, fileId, result->getData());
            self->setUploadState(kDontNeedUpload);
            done(result->getData(), true);
        });
}

void KxCourseDetails::SetRecord(QUuid fileId, UploadHandler done)
{
    const int account = signedInAccount();
    const QUuid lesson = id();
    const QString recordName = name();
    const QUuid organize = KxAccountDetails::instance()->currentOrganizeGuid();
    QPointer<KxCourseDetails> self(this);
    velmora::evaluationinfo::SetRecord({}, &account, &lesson, &recordName, &fileId, &organize,
        [self, account, lesson, fileId, done](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            if (!self)
                return;
            if (!result) {
                self->failUpload(kNoCloud);
                done(QUuid(), false);
                return;
            }
            if (!result->getSuccess()) {
                logLine("KxCourseDetails::SetRecord",
                    QStringLiteral("zip Message = %1 , Description = %2")
                        .arg(result->getMessage(), result->getDescription()));
                self->failUpload(refusalReason(*result));
                done(QUuid(), false);
                return;
            }
            KxCourseDBHelper helper;
            helper.setAccountId(account);
            helper.SetRecordFileGuid(account, lesson, fileId, result->getData());
            self->setUploadState(kDontNeedUpload);
            done(result->getData(), true);
        });
}

// ---- Opening ----

struct KxCourseDetails::Located {
    QUuid cloudId;
    QString fileId; // transfer file id: no braces
    bool download = false; // not cached, and the cloud has it
    QString archive; // the cached archive's absolute path
};

namespace {
KxCourseDetails::FileInfo downloadRequest(const QString& fileId)
{
    KxCourseDetails::FileInfo info;
    downloader::CreateFileInfo(info.out());
    info->set_transfer_type(downloader::kDownload);
    info->set_file_id(fileId);
    info->set_priority(2);
    return info;
}

const QString kSpec = QStringLiteral("spec.json");
const QString kData = QStringLiteral("data.json");
} // namespace

KxCourseDetails::Located KxCourseDetails::locate(bool material, const char* tag)
{
    Located located;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    if (material)
        helper.GetMaterialFileGuid(id(), &located.cloudId);
    else
        helper.GetRecordFileGuid(id(), &located.cloudId);
    located.fileId = located.cloudId.toString(QUuid::WithoutBraces);
    const QString cachePath = downloader::GetPath(located.fileId);
    logLine(tag,
        QStringLiteral("%1 infos id = %2, path = %3")
            .arg(QLatin1String(material ? "material" : "record"), located.fileId, cachePath));
    located.download = cachePath.isEmpty() && !located.cloudId.isNull();
    located.archive = KxDirHelper::downloaderDir() + cachePath;
    return located;
}

bool KxCourseDetails::materialExists()
{
    const char* const tag = "KxCourseDetails::materialExists";
    const Located material = locate(true, tag);
    const bool busy = m_transfer || m_transferInProgress;
    if (material.download) {
        logLine(tag, QStringLiteral("material dont exists.will down..."));
        if (busy)
            deferOpening(Reopen::Material, tag);
        else
            HandleDownload({ downloadRequest(material.fileId) },
                { { material.fileId, KxDirHelper::materialDir(id()) } }, [](bool) {});
        return false;
    }
    const QString spec = KxDirHelper::materialDir(id()) + kSpec;
    logLine(tag, QStringLiteral("material infos spec_path = %1").arg(spec));
    if (QFile::exists(spec)) {
        logLine(tag, QStringLiteral("material already unzip. will open..."));
        return true;
    }
    logLine(tag, QStringLiteral("material infos spec dont exists. will zip..."));
    if (busy)
        deferOpening(Reopen::Material, tag);
    else
        startMaterialUnpack(material.archive);
    return false;
}

bool KxCourseDetails::hasReport()
{
    if (QFile::exists(KxDirHelper::recordDir(id()) + kData))
        return true;
    QUuid cloudId;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.GetRecordFileGuid(id(), &cloudId);
    return !cloudId.isNull();
}

bool KxCourseDetails::evaluationInterrupted()
{
    // Only a running record that its lesson's next evaluation goes on with: one that the finished
    // record replaced (a kill ended the finish before it went) is not.
    return !KxRecordFolder(KxDirHelper::recordDir(id())).takeRunning().isEmpty();
}

bool KxCourseDetails::recordExists(bool is_delay_preview)
{
    const char* const tag = "KxCourseDetails::recordExists";
    if (!hasReport()) {
        logLine(tag, QStringLiteral("no record yet: the lesson was never finished or uploaded."));
        return false;
    }
    OpenHandler done;
    if (!is_delay_preview) {
        RetireEvaluationModel(std::exchange(m_evaluationModel, nullptr));
        PublishEvaluationModel(nullptr);
        QPointer<KxCourseDetails> self(this);
        done = [self](bool ok) {
            Synch::RunSync([self, ok] {
                if (!self || !ok)
                    return;
                self->Preview();
                if (self->m_evaluationModel)
                    self->m_evaluationModel->checkRecordMutiData();
            });
        };
    }
    qDebug() << "KxCourseDetails::recordExists" << id();
    const Located material = locate(true, tag);
    const Located record = locate(false, tag);
    const bool busy = m_transfer || m_transferInProgress;
    QVector<FileInfo> files;
    QVector<DownloadTarget> targets;
    if (material.download) {
        logLine(tag, QStringLiteral("material dont exists.will down..."));
        files.append(downloadRequest(material.fileId));
        targets.append({ material.fileId, KxDirHelper::materialDir(id()) });
    }
    if (record.download) {
        logLine(tag, QStringLiteral("record dont exists.will down..."));
        files.append(downloadRequest(record.fileId));
        targets.append({ record.fileId, KxDirHelper::recordDir(id()) });
    }
    if (files.isEmpty()) {
        if (QFile::exists(KxDirHelper::materialDir(id()) + kSpec)
            && QFile::exists(KxDirHelper::recordDir(id()) + kData)) {
            if (m_unzipping && !m_unzipped) {
                logLine(tag, QStringLiteral("material and record can not ready, unziping"));
                return false;
            }
            logLine(tag, QStringLiteral("material and record already unzip. will open..."));
            setUploadState(kDownloadComplete);
            if (done)
                done(true);
            return true;
        }
        if (busy)
            deferOpening(is_delay_preview ? Reopen::DelayedRecord : Reopen::Record, tag);
        else
            startRecordUnpack(material.archive, record.archive, done);
        return true;
    }
    if (busy)
        deferOpening(is_delay_preview ? Reopen::DelayedRecord : Reopen::Record, tag);
    else
        HandleDownload(files, targets, done);
    return !record.cloudId.isNull();
}

void KxCourseDetails::HandleDownload(
    QVector<FileInfo> files, QVector<DownloadTarget> targets, OpenHandler done)
{
    if (m_transfer || files.isEmpty() || !beginTransfer("KxCourseDetails::HandleDownload"))
        return;
    setUploadState(kDownloadIng);
    Transfer transfer;
    downloader::CreateMultiTransfer(transfer.out(), files);
    QPointer<KxCourseDetails> self(this);
    const bool started
        = StartTransfer(transfer, [self, targets, done](const QString& status, const Transfer& t) {
              if (self)
                  self->finishDownload(status, t, targets, done);
          });
    if (!started) {
        endTransfer();
        setUploadState(kDownloadFail);
    }
}

void KxCourseDetails::finishDownload(
    const QString& status, const Transfer& transfer, const QVector<DownloadTarget>& targets, OpenHandler done)
{
    QVector<DownloadTarget> archives;
    if (status == downloader::Transfer::kCompleted && transfer) {
        const auto parts = transfer->single_transfers();
        for (const auto& part : parts) {
            const FileInfo info = part ? part->file_info() : FileInfo();
            if (!info)
                continue;
            for (const DownloadTarget& target : targets) {
                if (info->file_id().compare(target.first, Qt::CaseInsensitive) == 0)
                    archives.append({ info->local_path(), target.second });
            }
        }
    }
    // A transfer that ended otherwise, or whose parts are not the archives asked for, fetched
    // nothing that can be opened.
    if (archives.size() != targets.size() || targets.isEmpty()) {
        logLine("KxCourseDetails::HandleDownload", QStringLiteral("download %1").arg(status));
        endTransfer();
        setUploadState(kDownloadFail);
        return;
    }
    startDownloadUnpack(archives, done);
}

void KxCourseDetails::startDownloadUnpack(const QVector<DownloadTarget>& archives, OpenHandler done)
{
    m_unzipping = true;
    m_unzipped = false;
    QPointer<KxCourseDetails> self(this);
    const bool queued = Synch::RunAsync([self, archives, done] {
        bool ok = true;
        for (const DownloadTarget& archive : archives)
            ok = KxLessonArchives::unpack(archive.first, archive.second, false) && ok;
        logLine("KxCourseDetails::HandleDownload", QStringLiteral("unzip finish(%1)").arg(ok ? 1 : 0));
        Synch::RunSync([self, ok, done] {
            if (self)
                self->unpacked(ok, done);
        });
    });
    if (!queued)
        unpacked(false, done);
}

void KxCourseDetails::startMaterialUnpack(const QString& archive)
{
    const char* const tag = "KxCourseDetails::materialExists";
    if (!beginTransfer(tag))
        return;
    const QString folder = KxDirHelper::materialDir(id());
    QPointer<KxCourseDetails> self(this);
    const bool queued = Synch::RunAsync([self, archive, folder, tag] {
        if (KxLessonArchives::unpack(archive, folder, true))
            logLine(tag, QStringLiteral("zip %1 to %2 success!!!").arg(archive, folder));
        Synch::RunSync([self] {
            if (self)
                self->endTransfer();
        });
    });
    if (!queued)
        endTransfer();
}

void KxCourseDetails::startRecordUnpack(
    const QString& materialArchive, const QString& recordArchive, OpenHandler done)
{
    const char* const tag = "KxCourseDetails::recordExists";
    if (!beginTransfer(tag))
        return;
    m_unzipping = true;
    m_unzipped = false;
    const QString materialFolder = KxDirHelper::materialDir(id());
    const QString recordFolder = KxDirHelper::recordDir(id());
    QPointer<KxCourseDetails> self(this);
    const bool queued = Synch::RunAsync(
        [self, materialArchive, recordArchive, materialFolder, recordFolder, done, tag] {
            auto unpack = [tag](const QString& archive, const QString& folder) {
                const bool ok = KxLessonArchives::unpack(archive, folder, true);
                logLine(tag,
                    (ok ? QStringLiteral("zip %1 to %2 success!!!") : QStringLiteral("zip %1 to %2 fail..."))
                        .arg(archive, folder));
                return ok;
            };
            const bool material = unpack(materialArchive, materialFolder);
            const bool record = unpack(recordArchive, recordFolder);
            Synch::RunSync([self, ok = material && record, done] {
                if (self)
                    self->unpacked(ok, done);
            });
        });
    if (!queued)
        unpacked(false, done);
}

void KxCourseDetails::unpacked(bool ok, const OpenHandler& done)
{
    m_unzipping = false;
    endTransfer();
    if (!ok) {
        setUploadState(kDownloadFail);
        return;
    }
    m_unzipped = true;
    setUploadState(kDownloadComplete);
    if (done)
        done(true);
}
