/*
 * Decides for a lesson's material and record whether the copy here is used, a cached archive is
 * unpacked, or the cloud's archive is downloaded first. After the lookups, begin takes the lesson
 * for a download or an unpack; the unpacking runs on a worker task, and its result comes back
 * through Synch::RunSync to end, which releases the lesson. A download keeps its hold until its
 * archives are unpacked. A request that meets a busy lesson is remembered in m_reopen and replayed
 * by runDeferred through the lesson's own methods. Callbacks hold a QPointer, so a result that
 * arrives after this object is gone is dropped.
 */
#include "lessons/kxlessonopening.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxlessonarchives.h"
#include "platform/synch/synch.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>

struct KxLessonOpening::Located {
    QUuid cloudId;
    QString fileId; // transfer file id: no braces
    bool material = false; // the material's archive, else the record's
    bool download = false; // not cached, and the cloud has it
    // Not to be read while download is set: the cache path is then empty and this holds only the
    // downloader's folder.
    QString archive; // the cached archive's absolute path
};

namespace {
using Transfer = KxCourseDetails::Transfer;

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

KxLessonOpening::FileInfo downloadRequest(const QString& fileId)
{
    KxLessonOpening::FileInfo info;
    downloader::CreateFileInfo(info.out());
    info->set_transfer_type(downloader::kDownload);
    info->set_file_id(fileId);
    info->set_priority(2);
    return info;
}

const QString kSpec = QStringLiteral("spec.json");
const QString kData = KxDirHelper::recordFileName();
} // namespace

KxLessonOpening::KxLessonOpening(KxCourseDetails& lesson)
    : m_lesson(lesson)
{
}

// A refusal changes nothing. After true the caller owes one call of end, on its failure paths too,
// or the state stays taken.
bool KxLessonOpening::begin(State state, const char* tag)
{
    if (m_lesson.transferInProgress()) {
        logLine(tag, QStringLiteral("a transfer of this lesson is in progress."));
        return false;
    }
    m_state = state;
    return true;
}

void KxLessonOpening::end()
{
    // The state goes idle before the lesson hears of the release, so whatever the lesson does in
    // answer already finds running() false.
    m_state = State::Idle;
    m_lesson.transferGuardReleased();
}

void KxLessonOpening::runDeferred()
{
    if (m_reopen == Reopen::None)
        return;
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // The request is cleared before the lesson is asked again, because that call may defer
        // once more and the new request must survive. A second timer queued meanwhile finds None
        // and does nothing.
        switch (std::exchange(m_reopen, Reopen::None)) {
        case Reopen::Material:
            m_lesson.materialExists();
            break;
        case Reopen::DelayedRecord:
            m_lesson.recordExists(true);
            break;
        case Reopen::Record:
            m_lesson.recordExists(false);
            break;
        case Reopen::None:
            break;
        }
    });
}

void KxLessonOpening::defer(Reopen what, const char* tag)
{
    logLine(tag, QStringLiteral("a transfer of this lesson is in progress; opening when it ends."));
    // Relies on the order of the enum's values: Material followed by Record leaves Record, and a
    // Material that comes later does not narrow it again.
    m_reopen = std::max(m_reopen, what);
}

KxLessonOpening::Located KxLessonOpening::locate(bool material, const char* tag) const
{
    Located located;
    located.material = material;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    if (material)
        helper.GetMaterialFileGuid(m_lesson.id(), &located.cloudId);
    else
        helper.GetRecordFileGuid(m_lesson.id(), &located.cloudId);
    located.fileId = located.cloudId.toString(QUuid::WithoutBraces);
    const QString cachePath = downloader::GetPath(located.fileId);
    logLine(tag,
        QStringLiteral("%1 infos id = %2, path = %3")
            .arg(QLatin1String(material ? "material" : "record"), located.fileId, cachePath));
    // A null id still gives a non-empty fileId of zeros, so the id itself is tested.
    located.download = cachePath.isEmpty() && !located.cloudId.isNull();
    located.archive = KxDirHelper::downloaderDir() + cachePath;
    return located;
}

void KxLessonOpening::keepNewerHere(Located* located, bool here, const char* tag) const
{
    // A folder here is never replaced by a cloud archive that is not newer than it: the archive
    // this device uploaded (or unpacked) last is its base, and a lesson changed here since
    // (unsent) holds what is newer than any archive. Another device's archive is downloaded only
    // over a folder that holds nothing unsent; the merge keeps both lessons otherwise.
    if (!located->download || !here)
        return;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    const bool material = located->material;
    // With base A and cloud archive A the folder is kept. With base A and cloud archive B it is
    // kept only if the lesson has something to upload; otherwise the download goes ahead and
    // brings B.
    if (helper.ArchiveBase(m_lesson.id(), material) == located->cloudId || m_lesson.needUpload()) {
        logLine(tag,
            QStringLiteral("the %1 here is not older than the cloud's; it is kept")
                .arg(QLatin1String(material ? "material" : "record")));
        located->download = false;
    }
}

// True only when spec.json is here and no newer archive has to be fetched. Otherwise a download or
// an unpack is requested, or deferred while the lesson is busy, and the caller has to ask again
// later.
bool KxLessonOpening::materialExists()
{
    const char* const tag = "KxCourseDetails::materialExists";
    const QUuid id = m_lesson.id();
    Located material = locate(true, tag);
    keepNewerHere(&material, QFile::exists(KxDirHelper::materialDir(id) + kSpec), tag);
    const bool busy = m_lesson.transfer() || m_lesson.transferInProgress();
    if (material.download) {
        logLine(tag, QStringLiteral("material dont exists.will down..."));
        if (busy)
            defer(Reopen::Material, tag);
        else
            handleDownload({ downloadRequest(material.fileId) },
                { { material.fileId, KxDirHelper::materialDir(id) } },
                [account = signedInAccount(), id, file = material.cloudId](bool ok) {
                    // The archive becomes the folder's base only once it is unpacked. The account
                    // and file id are those of the moment the download was requested, so a change
                    // of account meanwhile does not put the note under another account.
                    KxCourseDBHelper helper;
                    helper.setAccountId(account);
                    if (ok)
                        helper.SetArchiveBase(id, true, file);
                });
        return false;
    }
    const QString spec = KxDirHelper::materialDir(id) + kSpec;
    logLine(tag, QStringLiteral("material infos spec_path = %1").arg(spec));
    if (QFile::exists(spec)) {
        logLine(tag, QStringLiteral("material already unzip. will open..."));
        return true;
    }
    logLine(tag, QStringLiteral("material infos spec dont exists. will zip..."));
    if (busy)
        defer(Reopen::Material, tag);
    else
        startMaterialUnpack(material.archive);
    return false;
}

// The cloud id is looked up only when no record file is here, so true can also mean a report that
// must still be downloaded.
bool KxLessonOpening::hasReport() const
{
    if (QFile::exists(KxDirHelper::recordDir(m_lesson.id()) + kData))
        return true;
    QUuid cloudId;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.GetRecordFileGuid(m_lesson.id(), &cloudId);
    return !cloudId.isNull();
}

// Checks both archives before starting anything, so that one transfer can carry both. If both
// folders are ready, done runs before this method returns; otherwise it runs after the unpacking.
// A deferred request does not keep done: the replay goes through the lesson's recordExists, and
// only the delayed flag survives.
bool KxLessonOpening::openRecord(bool delayed, OpenHandler done)
{
    const char* const tag = "KxCourseDetails::recordExists";
    const QUuid id = m_lesson.id();
    qDebug() << "KxCourseDetails::recordExists" << id;
    Located material = locate(true, tag);
    Located record = locate(false, tag);
    const bool busy = m_lesson.transfer() || m_lesson.transferInProgress();
    // Taken once and used twice: to judge the cloud's archive, and further down to leave an
    // existing record out of the unpacking.
    const bool localRecord = QFile::exists(KxDirHelper::recordDir(id) + kData);
    keepNewerHere(&material, QFile::exists(KxDirHelper::materialDir(id) + kSpec), tag);
    keepNewerHere(&record, localRecord, tag);
    QVector<FileInfo> files;
    QVector<DownloadTarget> targets;
    if (material.download) {
        logLine(tag, QStringLiteral("material dont exists.will down..."));
        files.append(downloadRequest(material.fileId));
        targets.append({ material.fileId, KxDirHelper::materialDir(id) });
    }
    if (record.download) {
        logLine(tag, QStringLiteral("record dont exists.will down..."));
        files.append(downloadRequest(record.fileId));
        targets.append({ record.fileId, KxDirHelper::recordDir(id) });
    }
    // Once unpacked, the folders here are those archives'.
    if (!files.isEmpty()) {
        const int account = signedInAccount();
        // A null id marks an archive that is not part of this download; its noted base then stays
        // as it was.
        const QUuid materialFile = material.download ? material.cloudId : QUuid();
        const QUuid recordFile = record.download ? record.cloudId : QUuid();
        // Wraps the caller's handler, which the lambda copies before done is replaced. The bases
        // are noted first, so the caller's handler already finds them up to date.
        done = [done, account, id, materialFile, recordFile](bool ok) {
            KxCourseDBHelper helper;
            helper.setAccountId(account);
            if (ok && !materialFile.isNull())
                helper.SetArchiveBase(id, true, materialFile);
            if (ok && !recordFile.isNull())
                helper.SetArchiveBase(id, false, recordFile);
            if (done)
                done(ok);
        };
    }
    const Reopen again = delayed ? Reopen::DelayedRecord : Reopen::Record;
    if (files.isEmpty()) {
        if (QFile::exists(KxDirHelper::materialDir(id) + kSpec)
            && QFile::exists(KxDirHelper::recordDir(id) + kData)) {
            // The main files can be in place while the worker is still unpacking the rest, so in
            // this state their presence does not count as ready.
            if (m_state == State::Unpacking) {
                logLine(tag, QStringLiteral("material and record can not ready, unziping"));
                return false;
            }
            logLine(tag, QStringLiteral("material and record already unzip. will open..."));
            m_lesson.setUploadState(KxCourseDetails::kDownloadComplete);
            if (done)
                done(true);
            return true;
        }
        if (busy)
            defer(again, tag);
        else
            // A record here is kept (see above): only a missing one is unpacked from the archive.
            startRecordUnpack(material.archive, localRecord ? QString() : record.archive, done);
        // True here means that the opening was requested or waits for its turn, not that the
        // record can be read yet.
        return true;
    }
    if (busy)
        defer(again, tag);
    else
        handleDownload(files, targets, done);
    // Tells whether the cloud names a record for the lesson; whether the transfer started is not
    // reported here.
    return !record.cloudId.isNull();
}

void KxLessonOpening::handleDownload(
    QVector<FileInfo> files, QVector<DownloadTarget> targets, OpenHandler done)
{
    // begin stands last because it changes the state: when an earlier condition refuses, there is
    // nothing to release.
    if (m_lesson.transfer() || files.isEmpty()
        || !begin(State::Downloading, "KxCourseDetails::HandleDownload"))
        return;
    m_lesson.setUploadState(KxCourseDetails::kDownloadIng);
    Transfer transfer;
    downloader::CreateMultiTransfer(transfer.out(), files);
    QPointer<KxLessonOpening> self(this);
    const bool started
        = m_lesson.StartTransfer(transfer, [self, targets, done](const QString& status, const Transfer& t) {
              if (self)
                  self->finishDownload(status, t, targets, done);
          });
    if (!started) {
        // A start that failed gives back what begin took, or the state would stay at Downloading.
        end();
        m_lesson.setUploadState(KxCourseDetails::kDownloadFail);
    }
}

void KxLessonOpening::finishDownload(
    const QString& status, const Transfer& transfer, const QVector<DownloadTarget>& targets, OpenHandler done)
{
    // Collects (archive path, folder) pairs by matching the transfer's parts with the targets. It
    // is all or nothing: two targets with one matching part give 1 against 2 below, and neither is
    // unpacked.
    QVector<DownloadTarget> archives;
    if (status == downloader::Transfer::kCompleted && transfer) {
        const auto parts = transfer->single_transfers();
        for (const auto& part : parts) {
            const FileInfo info = part ? part->file_info() : FileInfo();
            // A part without file info is passed over, which leaves the counts unequal and so
            // fails the download.
            if (!info)
                continue;
            for (const DownloadTarget& target : targets) {
                // Case is ignored so that an id returned with other letter case still finds its
                // folder.
                if (info->file_id().compare(target.first, Qt::CaseInsensitive) == 0)
                    archives.append({ info->local_path(), target.second });
            }
        }
    }
    // A transfer that ended otherwise, or whose parts are not the archives asked for, fetched
    // nothing that can be opened.
    if (archives.size() != targets.size() || targets.isEmpty()) {
        logLine("KxCourseDetails::HandleDownload", QStringLiteral("download %1").arg(status));
        end();
        m_lesson.setUploadState(KxCourseDetails::kDownloadFail);
        return;
    }
    startDownloadUnpack(archives, done);
}

void KxLessonOpening::startDownloadUnpack(const QVector<DownloadTarget>& archives, OpenHandler done)
{
    // Still under the download's hold of the guard.
    m_state = State::Unpacking;
    QPointer<KxLessonOpening> self(this);
    const bool queued = Synch::RunAsync([self, archives, done] {
        bool ok = true;
        // unpack stands to the left of && so that it runs for each archive even after a failure: a
        // failed first and a good second are both tried, and ok stays false.
        for (const DownloadTarget& archive : archives)
            ok = KxLessonArchives::unpack(archive.first, archive.second, false) && ok;
        logLine("KxCourseDetails::HandleDownload", QStringLiteral("unzip finish(%1)").arg(ok ? 1 : 0));
        // self is tested inside RunSync and not on the worker, where the object could be destroyed
        // between the test and the call.
        Synch::RunSync([self, ok, done] {
            if (self)
                self->unpacked(ok, done);
        });
    });
    // No task will report back, so the failure takes the same path as a failed unpack, which also
    // releases the lesson.
    if (!queued)
        unpacked(false, done);
}

// Leaves the upload state alone and calls no handler. The outcome shows when materialExists is
// asked again and looks for spec.json.
void KxLessonOpening::startMaterialUnpack(const QString& archive)
{
    const char* const tag = "KxCourseDetails::materialExists";
    if (!begin(State::UnpackingMaterial, tag))
        return;
    // Taken before the task starts, so that the worker does not touch the lesson.
    const QString folder = KxDirHelper::materialDir(m_lesson.id());
    QPointer<KxLessonOpening> self(this);
    const bool queued = Synch::RunAsync([self, archive, folder, tag] {
        if (KxLessonArchives::unpack(archive, folder, true))
            logLine(tag, QStringLiteral("zip %1 to %2 success!!!").arg(archive, folder));
        // Runs after a failed unpack too, since the lesson must be released either way.
        Synch::RunSync([self] {
            if (self)
                self->end();
        });
    });
    if (!queued)
        end();
}

void KxLessonOpening::startRecordUnpack(
    const QString& materialArchive, const QString& recordArchive, OpenHandler done)
{
    const char* const tag = "KxCourseDetails::recordExists";
    if (!begin(State::Unpacking, tag))
        return;
    const QString materialFolder = KxDirHelper::materialDir(m_lesson.id());
    const QString recordFolder = KxDirHelper::recordDir(m_lesson.id());
    QPointer<KxLessonOpening> self(this);
    const bool queued = Synch::RunAsync(
        [self, materialArchive, recordArchive, materialFolder, recordFolder, done, tag] {
            auto unpack = [tag](const QString& archive, const QString& folder) {
                const bool ok = KxLessonArchives::unpack(archive, folder, true);
                logLine(tag,
                    (ok ? QStringLiteral("zip %1 to %2 success!!!") : QStringLiteral("zip %1 to %2 fail..."))
                        .arg(archive, folder));
                return ok;
            };
            // Both results are taken before they are joined, so a material that fails does not
            // keep the record from being unpacked.
            const bool material = unpack(materialArchive, materialFolder);
            const bool record = recordArchive.isEmpty() || unpack(recordArchive, recordFolder);
            Synch::RunSync([self, ok = material && record, done] {
                if (self)
                    self->unpacked(ok, done);
            });
        });
    if (!queued)
        unpacked(false, done);
}

void KxLessonOpening::unpacked(bool ok, const OpenHandler& done)
{
    // Released before the outcome is shown, so code reached from setUploadState or done no longer
    // finds this opening running.
    end();
    // done is skipped on failure, and with it the notes of the archive bases: the next opening
    // compares with the old ones.
    if (!ok) {
        m_lesson.setUploadState(KxCourseDetails::kDownloadFail);
        return;
    }
    m_lesson.setUploadState(KxCourseDetails::kDownloadComplete);
    if (done)
        done(true);
}
