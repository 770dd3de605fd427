#include "lessons/kxlessonupload.h"

#include "account/kxaccountdetails.h"
#include "account/kxcloudrefusal.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxlessonarchives.h"
#include "lessons/kxlessoncloudprobe.h"
#include "lessons/kxlessonevaluations.h"
#include "lessons/kxlessonwithdrawals.h"
#include "platform/synch/synch.h"
#include "storage/kxcloudbase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSharedPointer>

struct KxLessonUpload::UploadPaths {
    QString materialDir;
    QString materialArchive;
    QString recordDir;
    QString recordArchive;
};

struct KxLessonUpload::ZipOutcome {
    bool failed = false;
    bool material = false; // material.zip was written by this upload
    bool record = false; // record.zip was written by this upload
};

namespace {
using Transfer = KxCourseDetails::Transfer;

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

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
const QString kAccountChanged = QStringLiteral("上传时换了账号, 课程已登记到云端, 请用原账号再上传");
const QString kNotMoved = QStringLiteral("无法把课程另存为新课程 (课程文件夹或数据库写入失败), 课程保持原样");
const QString kNotMerged = QStringLiteral("云端的版本已改变, 但无法写入本机数据库; 课程保持原样, 没有上传");
const QString kRecordNotCompared
    = QStringLiteral("云端已有这节课的另一份评课记录, 但读不到云端的版本; 本机的评课记录保持原样, 没有上传");
// The cloud's code for a lesson id it holds already.
constexpr qint32 kIdTaken = 409;

// Why the cloud refused, in the teacher's words (KxCloudRefusal).
QString refusalReason(const velmora::InvokeResultOfGuid& result)
{
    return KxCloudRefusal::words(
        result.getCode(), result.getMessage(), result.getDescription(), QStringLiteral("云端拒绝了上传"));
}

// Whether the lesson's record folder holds a finished record: 结束 wrote its record file there. The
// cloud takes a registered record archive for a finished evaluation (its IsFinish, and the record
// file id every device merges into its finished flag), so an evaluation that has not ended, whose
// folder holds its running record and the pictures of its decks, registers none.
bool holdsFinishedRecord(const QString& recordDir)
{
    return QFileInfo(recordDir + KxDirHelper::recordFileName()).isFile();
}

// Whether the lesson's finished record here would replace a record of the cloud that it was not
// in step with: the record row of its creator names the cloud's record archive as the last round
// or upload knew it, and the record folder here was last in step with another archive (or with
// none that is known).
bool recordAtRisk(int account, KxCourseDetails& lesson)
{
    if (!holdsFinishedRecord(KxDirHelper::recordDir(lesson.id())))
        return false;
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    KxCourseDBHelper::RecordList records;
    helper.GetCourseRecords(lesson.id(), &records);
    QUuid cloudRecord;
    for (const auto& record : qAsConst(records)) {
        if (record && record->creatorId == lesson.creatorId())
            cloudRecord = record->recordFileGuid;
    }
    return KxCloudBase::recordChangedSince(helper.ArchiveBase(lesson.id(), false), cloudRecord);
}

// No record to send: an archive an earlier upload left is not sent again, as a zip of an empty
// folder leaves none.
KxLessonArchives::ZipResult noRecordArchive(const QString& archive)
{
    QFile::remove(archive);
    return KxLessonArchives::ZipResult::Empty;
}

// The cloud holds the item's fields as this device registered them: kept with the lesson's base,
// by which a merge knows this write again when the look at its time is lost.
void noteSent(int account, const QUuid& lessonId, const velmora::SharedPointer<velmora::CourseItem>& item)
{
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    helper.SetSent(lessonId, QJsonDocument(item->toJson()).toJson(QJsonDocument::Compact));
}

// Counts the registrations of one upload; the upload ends when the last one answered, as a success
// only when every one succeeded.
struct RegistrationTally {
    int pending = 0;
    bool ok = true;
    QUuid recordId;
};
} // namespace

KxLessonUpload::KxLessonUpload(KxCourseDetails& lesson)
    : m_lesson(lesson)
{
}

KxLessonUpload::FileInfo KxLessonUpload::uploadRequest(const QString& path)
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

bool KxLessonUpload::begin(const char* tag)
{
    if (m_lesson.transferInProgress()) {
        logLine(tag, QStringLiteral("a transfer of this lesson is in progress."));
        return false;
    }
    m_state = State::Registering;
    m_account = signedInAccount();
    m_changedMeanwhile = false;
    m_registered = false;
    return true;
}

void KxLessonUpload::end(bool ok)
{
    m_state = State::Idle;
    // Everything the lesson held when the upload began is in the cloud now, unless it was changed
    // again meanwhile (a save, an evaluation): then it still has changes to upload.
    if (ok && !m_changedMeanwhile) {
        KxCourseDBHelper helper;
        helper.setAccountId(m_account);
        helper.SetNeedUpload(m_lesson.id(), false);
        m_lesson.setNeedUpload(false);
    }
    m_lesson.transferGuardReleased();
}

void KxLessonUpload::failUpload(const QString& reason)
{
    logLine("KxCourseDetails::failUpload", reason);
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    emit m_lesson.uploadFailureChanged(m_failure);
}

void KxLessonUpload::clearFailure()
{
    if (m_failure.isEmpty())
        return;
    m_failure.clear();
    emit m_lesson.uploadFailureChanged(m_failure);
}

void KxLessonUpload::upload()
{
    const char* const tag = "KxCourseDetails::upload";
    if (m_lesson.uploadState() == KxCourseDetails::kUploading) {
        logLine(tag, QStringLiteral("upload_state_ == course::state::kUploading."));
        return;
    }
    if (!m_lesson.isPrivate()) {
        // Only the creator's own account may change a lesson in the cloud.
        logLine(tag, QStringLiteral("the lesson belongs to another account; it is not uploaded."));
        clearFailure();
        failUpload(kOtherAccountsLesson);
        m_lesson.setUploadStatus(KxCourseDetails::kUploadFailed);
        m_lesson.setUploadState(KxCourseDetails::kUploadFailed);
        return;
    }
    if (!begin(tag))
        return;
    clearFailure();
    m_lesson.setUploadStatus(KxCourseDetails::kUploading);
    m_lesson.setUploadState(KxCourseDetails::kUploading);
    m_lesson.saveJsonToDB();
    QPointer<KxLessonUpload> self(this);
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    if (!m_lesson.onlyInHere() && helper.IsDeletedInCloud(m_lesson.id())) {
        // The cloud withdrew the lesson elsewhere: the first 上传 says so, the next one adds this
        // work anew, under an id of its own (the cloud keeps the withdrawn id).
        if (!m_addAnewAsked) {
            m_addAnewAsked = true;
            m_lesson.setDeletedInCloud(true);
            failUpload(KxCloudBase::deletedInCloudNote());
            end(false);
            m_lesson.setUploadStatus(KxCourseDetails::kUploadFailed);
            m_lesson.setUploadState(KxCourseDetails::kUploadFailed);
            return;
        }
        const QUuid newId = helper.MoveToNewLesson(m_lesson.id(), m_lesson.courseName());
        if (newId.isNull()) {
            failUpload(kNotMoved);
            end(false);
            m_lesson.setUploadStatus(KxCourseDetails::kUploadFailed);
            m_lesson.setUploadState(KxCourseDetails::kUploadFailed);
            return;
        }
        m_addAnewAsked = false;
        m_lesson.setId(newId);
        m_lesson.setOnlyInHere(true);
        m_lesson.setDeletedInCloud(false);
    }
    if (m_lesson.onlyInHere()) {
        add(m_lesson.BuildCourseItem(), [self](QUuid, bool ok) {
            if (!self)
                return;
            self->recordSentVersion(self->m_registered, QDateTime(), [self, ok] {
                self->end(ok);
                self->m_lesson.setUploadState(
                    ok ? KxCourseDetails::kUploadSuccess : KxCourseDetails::kUploadFailed);
            });
        });
        return;
    }
    updateUnlessChanged([self](bool ok) {
        if (!self)
            return;
        self->end(ok);
        const QString state = ok ? KxCourseDetails::kUploadSuccess : KxCourseDetails::kUploadFailed;
        self->m_lesson.setUploadState(state);
        self->m_lesson.setUploadStatus(state);
    });
}

void KxLessonUpload::updateUnlessChanged(std::function<void(bool ok)> finish)
{
    QPointer<KxLessonUpload> self(this);
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    // No blind replace: the cloud's lesson is replaced only when it is still the version this
    // copy was last in step with.
    const QDateTime base = helper.CloudBase(m_lesson.id());
    const int account = m_account;
    // A record finished here meets a record of the cloud that a round took into the rows after
    // this one's base (the lesson's base moved with it): the cloud's version is asked for although
    // it is not newer than the lesson's base, and the merge's rule keeps both records.
    const bool recordMet = recordAtRisk(account, m_lesson);
    const QDateTime since = recordMet && base.isValid() ? base.addMSecs(-1) : base;
    KxLessonCloudProbe::find(account, m_lesson.id(), since,
        [self, base, account, finish, recordMet](const KxLessonCloudProbe::Outcome& found) {
            if (!self)
                return;
            KxCourseDetails& lesson = self->m_lesson;
            auto stop = [self, finish](const QString& reason, bool ok) {
                if (!ok && !reason.isEmpty())
                    self->failUpload(reason);
                finish(ok);
            };
            if (!found.answered) {
                stop(kNoCloud, false);
                return;
            }
            if (recordMet && !found.item) {
                stop(kRecordNotCompared, false);
                return;
            }
            if (found.item) {
                // The cloud wrote the lesson since, or its record meets the one here: the merge's
                // rule decides, as at a synchronisation.
                velmora::SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> page;
                velmora::CreateItem(page.out());
                page->setItems({ found.item });
                KxCourseDBHelper merge;
                merge.setAccountId(account);
                if (merge.Save(account, page) < 0) {
                    stop(kNotMerged, false);
                    return;
                }
                if (merge.keptCopies().contains(lesson.id())) {
                    lesson.setNeedUpload(false);
                    lesson.setOnlyInHere(false);
                    stop(KxCloudBase::keptCopyNote(merge.keptCopies().value(lesson.id())), false);
                    return;
                }
                if (merge.deletedInCloud().contains(lesson.id())) {
                    self->m_addAnewAsked = true;
                    lesson.setDeletedInCloud(true);
                    stop(KxCloudBase::deletedInCloudNote(), false);
                    return;
                }
                if (!found.item->getAvailable()) {
                    // Nothing was unsent here: the lesson went with the cloud's withdrawal.
                    stop(KxCloudBase::deletedInCloudNote(), false);
                    return;
                }
                // The cloud's version was written since the base. With nothing unsent here, the
                // merge took it and nothing is left to send. A write the merge knew as this
                // device's own moved the base up to it: the upload goes on. Work here that the
                // merge could not move to a kept copy stays, and the cloud's lesson is not
                // replaced either.
                if (!lesson.needUpload() && !lesson.onlyInHere()) {
                    stop(QString(), true);
                    return;
                }
                if (KxCloudBase::changedSince(merge.CloudBase(lesson.id()), found.item->getUpdateTime())
                    || recordAtRisk(account, lesson)) {
                    stop(kNotMoved, false);
                    return;
                }
            }
            logLine("KxCourseDetails::UpdateCourse", QStringLiteral("Update"));
            self->updateInCloud(lesson.BuildCourseItem(), [self, base, stop](bool ok) {
                if (!self)
                    return;
                self->recordSentVersion(self->m_registered, base, [stop, ok] { stop(QString(), ok); });
            });
        });
}

void KxLessonUpload::recordSentVersion(bool registered, const QDateTime& since, std::function<void()> then)
{
    if (!registered || signedInAccount() != m_account) {
        then();
        return;
    }
    // What this upload registered is the cloud's version now (also when an archive failed after
    // it): its update time becomes the lesson's base, so that the next upload or merge does not
    // take this device's own write for another's. A lesson changed meanwhile keeps its unsent work
    // against that base. Under another account's session the look is not made; the fields noted
    // as sent tell the write again.
    QPointer<KxLessonUpload> self(this);
    const int account = m_account;
    const QUuid lessonId = m_lesson.id();
    KxLessonCloudProbe::find(
        account, lessonId, since, [self, account, lessonId, then](const KxLessonCloudProbe::Outcome& found) {
            KxCourseDBHelper helper;
            helper.setAccountId(account);
            // The lesson's last write is taken as this upload's only when it holds what this
            // upload registered: a write of another place that landed before the look keeps the
            // base where it was, so that the merge and the next upload meet it as a change.
            if (found.answered && found.item && found.item->getAvailable()
                && helper.IsOwnVersion(lessonId, *found.item)) {
                helper.SetCloudBase(lessonId, found.item->getUpdateTime());
            } else {
                logLine("KxCourseDetails::upload",
                    QStringLiteral("the version sent of %1 is not known; the base stays")
                        .arg(lessonId.toString()));
            }
            if (self)
                then();
        });
}

void KxLessonUpload::add(velmora::SharedPointer<velmora::CourseItem> item, UploadHandler done)
{
    logLine("KxCourseDetails::AddCourse", QStringLiteral("Add"));
    m_state = State::Registering;
    QPointer<KxLessonUpload> self(this);
    const QUuid lessonId = m_lesson.id();
    const int account = signedInAccount();
    using Answer = velmora::SharedPointer<velmora::InvokeResultOfGuid>;
    velmora::course::Add({}, item, [self, item, done, lessonId, account](Answer result) {
        // Deleted here while its registration was on its way: the cloud now holds a lesson the
        // teacher removed, and the next synchronisation would list and store it again. It is
        // withdrawn instead, and the add ends as failed (nothing is uploaded for it).
        if (result && result->getSuccess() && endIfDeleted(self, account, lessonId, done))
            return;
        if (!self)
            return;
        KxCourseDetails& lesson = self->m_lesson;
        // No answer (it may have been lost after the cloud stored the lesson), or "exists" (an
        // earlier add whose answer was lost): the cloud may hold the lesson for this account.
        if (!result || result->getCode() == kIdTaken) {
            self->confirmHeld(item, account, done, result ? refusalReason(*result) : kNoCloud);
            return;
        }
        if (!result->getSuccess()) {
            self->failUpload(refusalReason(*result));
            done(QUuid(), false);
            lesson.setUploadStatus(result->getCode() == 304 ? KxCourseDetails::kUploadNameRepeat
                                                            : KxCourseDetails::kUploadFailed);
            return;
        }
        noteSent(account, lessonId, item);
        self->added(account, done);
    });
}

void KxLessonUpload::confirmHeld(
    velmora::SharedPointer<velmora::CourseItem> item, int account, UploadHandler done, const QString& reason)
{
    const char* const tag = "KxCourseDetails::AddCourse";
    const QUuid lessonId = m_lesson.id();
    logLine(tag,
        QStringLiteral("the add of %1 was not answered as done (%2); asking whether the cloud holds it.")
            .arg(lessonId.toString(), reason));
    QPointer<KxLessonUpload> self(this);
    // Only the lesson's creator may update it: an accepted update says the cloud holds this id
    // for this account. Another account's lesson of the id, or none, refuses it.
    velmora::course::Update({}, item,
        [self, item, done, lessonId, account, reason](
            velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            const bool held = result && result->getSuccess();
            if (held)
                noteSent(account, lessonId, item);
            if (held && endIfDeleted(self, account, lessonId, done))
                return;
            if (!self)
                return;
            if (!held) {
                logLine("KxCourseDetails::AddCourse",
                    QStringLiteral("the cloud does not hold %1 for this account.").arg(lessonId.toString()));
                self->failUpload(reason);
                done(QUuid(), false);
                self->m_lesson.setUploadStatus(KxCourseDetails::kUploadFailed);
                return;
            }
            self->added(account, done);
        });
}

void KxLessonUpload::added(int account, UploadHandler done)
{
    // The lesson is in the cloud for the account that asked: its flag goes in that account's
    // tables, whoever is signed in now.
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    helper.SetOnlyInHere(m_lesson.id(), false);
    m_lesson.setOnlyInHere(false);
    m_registered = true;
    if (signedInAccount() != account) {
        // The archives would go up under the other account's session: they wait for this
        // account's next upload.
        logLine("KxCourseDetails::AddCourse",
            QStringLiteral("another account signed in before the add of %1 was answered; not uploading.")
                .arg(m_lesson.id().toString()));
        failUpload(kAccountChanged);
        done(QUuid(), false);
        m_lesson.setUploadStatus(KxCourseDetails::kUploadFailed);
        return;
    }
    QPointer<KxLessonUpload> self(this);
    runUpload([self, done](QUuid recordId, bool ok) {
        if (!self)
            return;
        done(ok ? recordId : QUuid(), ok);
        self->m_lesson.setUploadStatus(ok ? KxCourseDetails::kUploadSuccess : KxCourseDetails::kUploadFailed);
    });
}

bool KxLessonUpload::withdrawIfDeleted(int accountId, const QUuid& lessonId)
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

bool KxLessonUpload::endIfDeleted(
    const QPointer<KxLessonUpload>& self, int accountId, const QUuid& lessonId, const UploadHandler& done)
{
    if (!withdrawIfDeleted(accountId, lessonId))
        return false;
    if (self) {
        done(QUuid(), false);
        self->m_lesson.setUploadStatus(KxCourseDetails::kUploadFailed);
    }
    return true;
}

void KxLessonUpload::addCourse(UploadHandler done)
{
    if (!begin("KxCourseDetails::AddCourse")) {
        done(QUuid(), false);
        return;
    }
    clearFailure();
    QPointer<KxLessonUpload> self(this);
    add(m_lesson.BuildCourseItem(), [self, done](QUuid recordId, bool ok) {
        if (self)
            self->end(ok);
        done(ok ? recordId : QUuid(), ok);
    });
}

void KxLessonUpload::updateInCloud(
    const velmora::SharedPointer<velmora::CourseItem>& item, std::function<void(bool)> finish)
{
    m_state = State::Registering;
    QPointer<KxLessonUpload> self(this);
    const int account = signedInAccount();
    const QUuid lessonId = m_lesson.id();
    velmora::course::Update({}, item,
        [self, item, account, lessonId, finish](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            if (!self)
                return;
            if (!result || !result->getSuccess()) {
                self->failUpload(result ? refusalReason(*result) : kNoCloud);
                finish(false);
                return;
            }
            noteSent(account, lessonId, item);
            self->m_registered = true;
            self->runUpload([finish](QUuid, bool ok) { finish(ok); });
        });
}

void KxLessonUpload::updateCourse(std::function<void(bool)> done)
{
    const char* const tag = "KxCourseDetails::UpdateCourse";
    if (m_lesson.uploadState() == KxCourseDetails::kUploading) {
        logLine(tag, QStringLiteral("upload_state_ == course::state::kUploading."));
        return;
    }
    if (!begin(tag))
        return;
    clearFailure();
    m_lesson.saveJsonToDB();
    m_lesson.setUploadState(KxCourseDetails::kUploading);
    QPointer<KxLessonUpload> self(this);
    updateUnlessChanged([self, done](bool ok) {
        if (!self)
            return;
        self->end(ok);
        if (done)
            done(ok);
        self->m_lesson.setUploadState(ok ? KxCourseDetails::kUploadSuccess : KxCourseDetails::kUploadFailed);
    });
}

void KxLessonUpload::handleUpload(UploadHandler done)
{
    if (!begin("KxCourseDetails::HandleUpload")) {
        done(QUuid(), false);
        return;
    }
    clearFailure();
    QPointer<KxLessonUpload> self(this);
    runUpload([self, done](QUuid recordId, bool ok) {
        if (self)
            self->end(ok);
        done(recordId, ok);
    });
}

void KxLessonUpload::runUpload(UploadHandler done)
{
    logLine("KxCourseDetails::HandleUpload", QStringLiteral("entry"));
    m_state = State::Zipping;
    const QUuid lessonId = m_lesson.id();
    const QString lessonFolder = KxDirHelper::courseDir(lessonId);
    UploadPaths paths;
    paths.materialDir = KxDirHelper::materialDir(lessonId);
    paths.materialArchive = lessonFolder + QStringLiteral("material.zip");
    paths.recordDir = KxDirHelper::recordDir(lessonId);
    paths.recordArchive = lessonFolder + QStringLiteral("record.zip");
    QPointer<KxLessonUpload> self(this);
    const KxLessonEvaluations* evaluations = KxLessonEvaluations::installed();
    const bool queued = Synch::RunAsync([self, paths, done, evaluations] {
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
            // The finished record alone (the evaluation library knows what it names).
            const auto record = !holdsFinishedRecord(paths.recordDir) ? noRecordArchive(paths.recordArchive)
                : evaluations ? evaluations->zipFinishedRecord(paths.recordDir, paths.recordArchive, tag)
                              : KxLessonArchives::ZipResult::Failed;
            outcome.record = record == KxLessonArchives::ZipResult::Zipped;
            outcome.failed = record == KxLessonArchives::ZipResult::Failed;
        }
        logLine(tag, QStringLiteral("zip done"));
        Synch::RunSync([self, paths, outcome, done] {
            if (self)
                self->handBack(paths, outcome, done);
        });
    });
    if (!queued) {
        logLine("KxCourseDetails::HandleUpload", QStringLiteral("no worker for the zip task"));
        failUpload(kZipFailed);
        done(QUuid(), false);
    }
}

void KxLessonUpload::handBack(const UploadPaths& paths, const ZipOutcome& outcome, UploadHandler done)
{
    const char* const tag = "KxCourseDetails::HandleUpload";
    if (m_lesson.transfer()) {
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
        if (FileInfo info = uploadRequest(paths.materialArchive))
            files.append(info);
    if (outcome.record)
        if (FileInfo info = uploadRequest(paths.recordArchive))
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
    m_state = State::Sending;
    QPointer<KxLessonUpload> self(this);
    const bool started
        = m_lesson.StartTransfer(transfer, [self, paths, done](const QString& status, const Transfer& t) {
              if (self)
                  self->finishTransfer(status, t, paths, done);
          });
    if (!started) {
        failUpload(kTransferFailed);
        done(QUuid(), false);
    }
}

void KxLessonUpload::finishTransfer(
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

    m_state = State::RegisteringArchives;
    auto tally = QSharedPointer<RegistrationTally>::create();
    tally->pending = (materialFile.isNull() ? 0 : 1) + (recordFile.isNull() ? 0 : 1);
    UploadHandler registered = [tally, done](QUuid recordId, bool ok) {
        tally->ok = tally->ok && ok;
        if (ok)
            tally->recordId = recordId;
        if (--tally->pending == 0)
            done(tally->ok ? tally->recordId : QUuid(), tally->ok);
    };
    const QUuid lessonId = m_lesson.id();
    if (!materialFile.isNull()) {
        logLine(tag, QStringLiteral("SetResource"));
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        QJsonDocument spec;
        helper.GetMaterialContentSpec(m_lesson.creatorId(), lessonId, &spec);
        velmora::SharedPointer<velmora::EvaluationResourceItem> item;
        velmora::CreateEvaluationResourceItem(item.out());
        item->setContents(QString::fromUtf8(spec.toJson(QJsonDocument::Compact)));
        logLine(tag,
            QStringLiteral("zip course = %1 , file_id = %2, spec = %3")
                .arg(lessonId.toString(), materialFile.toString(QUuid::WithoutBraces),
                    QString::fromUtf8(spec.toJson(QJsonDocument::Indented))));
        setResource(materialFile, item, registered);
    }
    if (!recordFile.isNull()) {
        logLine(tag,
            QStringLiteral("zip course = %1 , file_id = %2")
                .arg(lessonId.toString(), recordFile.toString(QUuid::WithoutBraces)));
        setRecord(recordFile, registered);
    }
}

void KxLessonUpload::setResource(
    QUuid fileId, velmora::SharedPointer<velmora::EvaluationResourceItem> item, UploadHandler done)
{
    const int account = signedInAccount();
    const QUuid lesson = m_lesson.id();
    QPointer<KxLessonUpload> self(this);
    velmora::evaluationinfo::SetResource({}, &account, &lesson, &fileId, item,
        [self, account, lesson, fileId, done](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            if (self)
                self->archiveRegistered("KxCourseDetails::SetResource", result, account, done,
                    [&](KxCourseDBHelper& helper, const QUuid& recordId) {
                        helper.SetMaterialFileGuid(account, lesson, fileId, recordId);
                        helper.SetArchiveBase(lesson, true, fileId);
                    });
        });
}

void KxLessonUpload::setRecord(QUuid fileId, UploadHandler done)
{
    const int account = signedInAccount();
    const QUuid lesson = m_lesson.id();
    const QString recordName = m_lesson.name();
    const QUuid organize = KxAccountDetails::instance()->currentOrganizeGuid();
    QPointer<KxLessonUpload> self(this);
    // Noted first: an answer lost on its way back leaves the cloud holding this archive, which the
    // next merge or upload then knows as this device's own record, not another device's.
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    helper.SetRecordSending(lesson, fileId);
    velmora::evaluationinfo::SetRecord({}, &account, &lesson, &recordName, &fileId, &organize,
        [self, account, lesson, fileId, done](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
            if (self)
                self->archiveRegistered("KxCourseDetails::SetRecord", result, account, done,
                    [&](KxCourseDBHelper& helper, const QUuid& recordId) {
                        helper.SetRecordFileGuid(account, lesson, fileId, recordId);
                        // The record folder here is what this archive holds, or newer: no opening
                        // replaces it with this archive.
                        helper.SetArchiveBase(lesson, false, fileId);
                    });
        });
}

void KxLessonUpload::archiveRegistered(const char* tag,
    const velmora::SharedPointer<velmora::InvokeResultOfGuid>& result, int account, const UploadHandler& done,
    const std::function<void(KxCourseDBHelper&, const QUuid&)>& store)
{
    if (!result) {
        logLine(tag, QStringLiteral("zip registration got no answer."));
        failUpload(kNoCloud);
        done(QUuid(), false);
        return;
    }
    if (!result->getSuccess()) {
        logLine(tag,
            QStringLiteral("zip Message = %1 , Description = %2")
                .arg(result->getMessage(), result->getDescription()));
        failUpload(refusalReason(*result));
        done(QUuid(), false);
        return;
    }
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    store(helper, result->getData());
    m_lesson.setUploadState(KxCourseDetails::kDontNeedUpload);
    done(result->getData(), true);
}
