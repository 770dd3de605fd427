#pragma once

#include "lessons/kxevaluationattribute.h"
#include "lessons/kxlessonopening.h"
#include "lessons/kxlessonupload.h"
#include "platform/cirrolink/course.h"
#include "platform/cirrolink/evaluationinfo.h"
#include "platform/downloader/downloader.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>

class KxCourseRecordProfileModel;

// One lesson as the QML interface sees it: the descriptive fields of its base, the flags and times
// that the lesson list and the account database keep, the transfer state, and the evaluation
// model of its current evaluation or preview. The upload (KxLessonUpload) and the opening
// (KxLessonOpening) are classes of their own that the lesson owns; it holds the one running
// transfer they share. GUI thread only; created without a parent, its holders (shared pointers)
// decide its lifetime.
class KxCourseDetails : public KXEvaluationAttribute {
    Q_OBJECT
    Q_PROPERTY(bool isFavorite READ isFavorite WRITE setIsFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(bool needUpload READ needUpload WRITE setNeedUpload NOTIFY needUploadChanged)
    Q_PROPERTY(bool onlyInHere READ onlyInHere WRITE setOnlyInHere NOTIFY onlyInHereChanged)
    Q_PROPERTY(
        QDateTime createDateTime READ createDateTime WRITE setCreateDateTime NOTIFY createDateTimeChanged)
    Q_PROPERTY(
        QDateTime updateDateTime READ updateDateTime WRITE setUpdateDateTime NOTIFY updateDateTimeChanged)
    Q_PROPERTY(QString creatorName READ creatorName WRITE setCreatorName NOTIFY creatorNameChanged)
    Q_PROPERTY(QString uploadState READ uploadState WRITE setUploadState NOTIFY uploadStateChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate WRITE setIsPrivate NOTIFY isPrivateChanged)
    Q_PROPERTY(int creatorId READ creatorId WRITE setCreatorId NOTIFY creatorIdChanged)
    Q_PROPERTY(QString uploadStatus READ uploadStatus WRITE setUploadStatus NOTIFY uploadStatusChanged)
    Q_PROPERTY(QString uploadFailure READ uploadFailure NOTIFY uploadFailureChanged)
    // The cloud withdrew the lesson (deleted elsewhere) while it held unsent work here.
    Q_PROPERTY(bool deletedInCloud READ deletedInCloud WRITE setDeletedInCloud NOTIFY deletedInCloudChanged)
    // What the last synchronisation or upload did with this lesson's work beside the cloud's version
    // (a kept copy made, the lesson deleted in the cloud); empty when nothing.
    Q_PROPERTY(QString cloudNote READ cloudNote WRITE setCloudNote NOTIFY cloudNoteChanged)
public:
    // Upload states, compared by value.
    static const QString kUnKnown;
    static const QString kNeedUpload;
    static const QString kDontNeedUpload;
    static const QString kUploading;
    static const QString kUploadSuccess;
    static const QString kUploadFailed;
    static const QString kDownloadIng;
    static const QString kDownloadComplete;
    static const QString kDownloadFail;
    // Upload status values besides kUploading, kUploadSuccess and kUploadFailed.
    static const QString kNormal;
    static const QString kUploadNameRepeat;

    using Transfer = downloader::SharedPointer<downloader::MultiTransfer>;
    using FileInfo = downloader::SharedPointer<downloader::FileInfo>;
    // Called once with the finished transfer's status ("completed" or "failed") and the transfer.
    using TransferHandler = std::function<void(const QString& status, const Transfer& transfer)>;
    // The end of an upload: (the record id the cloud returned, true) when every archive was
    // registered, (null id, true) when there was nothing to upload, (null id, false) otherwise.
    using UploadHandler = KxLessonUpload::UploadHandler;
    // Called with true once the archives of an opening are unpacked; never on failure.
    using OpenHandler = KxLessonOpening::OpenHandler;
    // One archive to download: (transfer file id, the folder it is unpacked into).
    using DownloadTarget = KxLessonOpening::DownloadTarget;

    explicit KxCourseDetails(QObject* parent = nullptr);
    // Stops a running transfer and drops its late end; the evaluation model goes as described at
    // PublishEvaluationModel. Runs no event loop.
    ~KxCourseDetails() override;

    // The pointer metatypes "KxCourseDetails*" and "KxCourseRecordProfileModel*".
    static void registerTypes();

    bool isFavorite() const { return m_isFavorite; }
    bool needUpload() const { return m_needUpload; }
    bool onlyInHere() const { return m_onlyInHere; }
    bool deletedInCloud() const { return m_deletedInCloud; }
    QString cloudNote() const { return m_cloudNote; }
    QDateTime createDateTime() const { return m_createDateTime; }
    QDateTime updateDateTime() const { return m_updateDateTime; }
    QString creatorName() const { return m_creatorName; }
    QString uploadState() const { return m_uploadState; }
    bool isPrivate() const { return m_isPrivate; }
    // The lesson's creator; hides the base's value of the same name, which this class leaves alone.
    int creatorId() const { return m_creatorId; }
    QString uploadStatus() const { return m_uploadStatus; }
    // Why the last upload failed, in the teacher's words (the cloud's own message where the cloud
    // refused); empty while an upload runs and after one succeeded. Set before the failed status.
    QString uploadFailure() const { return m_upload->failure(); }

    // Saves the lesson, registers it in the cloud (added while onlyInHere, else updated), zips its
    // material and record folders, uploads the archives as one transfer and registers them. The
    // upload state and status go to "kUploading" and end once, at "kUploadSuccess" when every
    // registration succeeded (or there was nothing to upload) and at "kUploadFailed" otherwise;
    // "kUploadNameRepeat" when the cloud already has a lesson of that name. Refused (only logged)
    // while an upload, download or unpacking of this lesson runs; a lesson of another account
    // (isPrivate false) fails at once. A failure leaves its reason in uploadFailure.
    Q_INVOKABLE void upload();
    // True when the material folder is unpacked (spec.json); otherwise downloads the material
    // archive, or unpacks the cached one, and returns false. While another transfer of the lesson
    // runs, the download or unpacking starts once it has ended (so does recordExists').
    Q_INVOKABLE bool materialExists();
    // Makes material and record available (downloads what the cache lacks, unpacks what is not
    // unpacked) and, unless is_delay_preview, previews the record once both are in place. The
    // state follows as "kDownloadIng", then "kDownloadComplete" or "kDownloadFail".
    // A lesson without a report (hasReport false) gets false, and neither its state nor the
    // published model changes.
    Q_INVOKABLE bool recordExists(bool is_delay_preview);
    // Whether the signed-in account's record of the lesson can be shown: its record file lies
    // unpacked on disk or the cloud holds its record archive. A lesson never finished or
    // uploaded has none yet.
    Q_INVOKABLE bool hasReport();
    // Whether the signed-in account's evaluation of the lesson was left unfinished (its running
    // record file lies on disk, and no finished record replaced it): the lesson's next
    // evaluation goes on with it.
    Q_INVOKABLE bool evaluationInterrupted();
    // Reloads the descriptive fields from the lesson's row (signed-in account); nothing reported.
    Q_INVOKABLE void reloadFromJson();
    // Writes the lesson's row (and a record row when the lesson is new); nothing reported.
    Q_INVOKABLE void saveJsonToDB();
    // The lesson's finished evaluation records, refreshed from the database on every call; the
    // same object every time, owned by the lesson.
    Q_INVOKABLE KxCourseRecordProfileModel* getCourseRecordProfileModel();
    // Whether the signed-in account's record of this lesson is finished; false without a row.
    Q_INVOKABLE bool isFinish();

    // A new evaluation model for this lesson (made by the installed KxLessonEvaluations),
    // published as "evaluationModel"; null is published when none is installed.
    void Evaluate();
    // Opens the record file data.json into a new evaluation model and publishes it; publishes
    // null while the lesson is not "kDownloadComplete" or when the file cannot be opened.
    void Preview();
    // The upload description of an existing file (type 2, category 5, priority 1), or null.
    FileInfo PathIsExists(QString path);

    // The lesson's descriptive fields as the cloud registers them (labels mapped to codes, the
    // signed-in account, state 0).
    velmora::SharedPointer<velmora::CourseItem> BuildCourseItem();
    // Adds the lesson to the cloud and uploads its archives; `done` gets the upload's end (see
    // UploadHandler), or (null id, false) when the cloud refused or could not be reached. The
    // upload status ends at "kUploadSuccess", "kUploadFailed" or "kUploadNameRepeat". Refused
    // with (null id, false) while a transfer of this lesson runs.
    void AddCourse(UploadHandler done);
    // Saves the lesson, updates it in the cloud and uploads its archives; `done` gets the outcome
    // and the upload state ends at "kUploadSuccess" or "kUploadFailed". Refused (only logged,
    // `done` not called) while the state is "kUploading" or a transfer of this lesson runs.
    virtual void UpdateCourse(std::function<void(bool ok)> done);
    // Zips the material and record folders, uploads the archives and registers them; reports the
    // end once through `done`. Refused with (null id, false) while a transfer of this lesson runs.
    void HandleUpload(UploadHandler done);
    // Register an uploaded archive with the cloud and store its file id (and the returned record
    // id) in the lesson-record row; `done` gets (record id, true) or (null id, false).
    void SetResource(
        QUuid fileId, velmora::SharedPointer<velmora::EvaluationResourceItem> item, UploadHandler done);
    void SetRecord(QUuid fileId, UploadHandler done);
    // Downloads the files as one transfer and unpacks each into the folder of its target; the
    // state goes "kDownloadIng", then "kDownloadComplete" (and `done(true)`) or "kDownloadFail".
    // Does nothing for an empty list or while a transfer of this lesson runs.
    void HandleDownload(QVector<FileInfo> files, QVector<DownloadTarget> targets, OpenHandler done);
    // Whether an upload, download or unpacking of this lesson runs (whatever the upload state
    // shows).
    bool transferInProgress() const { return m_upload->running() || m_opening->running(); }

    // The model of the current evaluation or preview, owned by this lesson; null when none.
    // (A KXEvaluationModel of the evaluation library, which this library does not know.)
    QObject* evaluationModel() const { return m_evaluationModel; }

    // Publishes `model` (or null) as the context property "evaluationModel". The published model
    // is never deleted while the property names it: a lesson that replaces or drops its model
    // publishes first and deletes the old one later (RetireEvaluationModel).
    static void PublishEvaluationModel(QObject* model);
    // The model that "evaluationModel" names now, or null.
    static QObject* publishedEvaluationModel();

    // The running download or upload of this lesson; null when none. While it is set no other
    // transfer of the lesson starts.
    Transfer transfer() const { return m_transfer; }
    // Holds `transfer` as the lesson's running transfer, connects its end and starts it. When the
    // transfer finishes, the lesson releases it (so `transfer()` is null again) and then calls
    // `onFinished` on the GUI thread, unless the lesson is gone by then. False, nothing done, for
    // a null transfer or while another one runs.
    bool StartTransfer(Transfer transfer, TransferHandler onFinished);

public slots:
    void setIsFavorite(bool isFavorite);
    // Also moves the upload state to "kNeedUpload"/"kDontNeedUpload", except while an upload or a
    // download runs.
    void setNeedUpload(bool needUpload);
    // Also moves the upload state to "kNeedUpload"/"kDontNeedUpload", always.
    void setOnlyInHere(bool onlyInHere);
    void setCreateDateTime(QDateTime createDateTime);
    void setUpdateDateTime(QDateTime updateDateTime);
    void setCreatorName(QString creatorName);
    // Logs old and new state on every call.
    void setUploadState(QString uploadState);
    void setIsPrivate(bool is_private);
    void setCreatorId(int creator_id);
    // Logs old and new status on every call.
    void setUploadStatus(QString upload_status);
    // A lesson deleted in the cloud also gets the words that say so as its cloud note.
    void setDeletedInCloud(bool deletedInCloud);
    void setCloudNote(QString cloudNote);

signals:
    void isFavoriteChanged(bool isFavorite);
    void needUploadChanged(bool needUpload);
    void onlyInHereChanged(bool onlyInHere);
    void createDateTimeChanged(QDateTime createDateTime);
    void updateDateTimeChanged(QDateTime updateDateTime);
    void creatorNameChanged(QString creatorName);
    void uploadStateChanged(QString uploadState);
    void isPrivateChanged(bool is_private);
    void creatorIdChanged(int creator_id);
    void uploadStatusChanged(QString upload_status);
    void uploadFailureChanged(QString upload_failure);
    void deletedInCloudChanged(bool deletedInCloud);
    void cloudNoteChanged(QString cloudNote);

protected:
    // Makes `model` the lesson's model and publishes it; the previous model is deleted later.
    void ReplaceEvaluationModel(QObject* model);
    // Deletes a model that left this lesson by the event loop, so that no QML binding that still
    // reaches it (or one of its sub-models) runs on a deleted object; when "evaluationModel"
    // still names it, null is published first.
    static void RetireEvaluationModel(QObject* model);

    // The lesson's opening, for tests that stand it in a state.
    KxLessonOpening& opening() { return *m_opening; }

private:
    friend class KxLessonUpload;
    friend class KxLessonOpening;

    void finishTransfer(const QString& status);
    // The evaluation model's record changed: the lesson waits for its upload again.
    void recordChanged();
    // The upload or the opening released the transfer guard.
    void transferGuardReleased();

    bool m_isFavorite = false;
    bool m_needUpload = true;
    bool m_onlyInHere = true;
    bool m_deletedInCloud = false;
    QString m_cloudNote;
    QDateTime m_createDateTime;
    QDateTime m_updateDateTime;
    QString m_creatorName;
    QString m_uploadState;
    bool m_isPrivate = true;
    int m_creatorId = -1;
    QString m_uploadStatus;

    QObject* m_evaluationModel = nullptr; // owned
    KxCourseRecordProfileModel* m_recordProfileModel = nullptr; // owned, made on first use
    Transfer m_transfer;
    TransferHandler m_onTransferFinished;
    // Made in the constructor, gone after the transfer stopped (declared last, destroyed first).
    std::unique_ptr<KxLessonUpload> m_upload;
    std::unique_ptr<KxLessonOpening> m_opening;
};
