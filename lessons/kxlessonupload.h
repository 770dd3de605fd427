#pragma once

#include "platform/cirrolink/course.h"
#include "platform/cirrolink/evaluationinfo.h"
#include "platform/downloader/downloader.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

class KxCourseDBHelper;
class KxCourseDetails;

// The upload of one lesson: its registration in the cloud (added while the lesson exists only
// here, else updated), the zipping of its material and record folders on a worker task, the
// transfer of the archives and their registration. The lesson (KxCourseDetails) owns it and shows
// its outcome through its upload state, upload status and failure reason; this class holds where
// the upload stands. GUI thread only.
class KxLessonUpload : public QObject {
    Q_OBJECT
public:
    // Where an upload stands; one upload at a time.
    enum class State {
        Idle,
        Registering, // course/Add or course/Update asked
        Zipping, // the archives are written on a worker
        Sending, // the lesson's transfer carries them
        RegisteringArchives, // evaluationinfo/SetResource and SetRecord asked
    };

    // The end of an upload: (the record id the cloud returned, true) when every archive was
    // registered, (null id, true) when there was nothing to upload, (null id, false) otherwise.
    using UploadHandler = std::function<void(QUuid recordId, bool ok)>;
    using FileInfo = downloader::SharedPointer<downloader::FileInfo>;

    // lesson: borrowed; it owns this object and outlives it.
    explicit KxLessonUpload(KxCourseDetails& lesson);

    State state() const { return m_state; }
    bool running() const { return m_state != State::Idle; }
    // The lesson took a change to upload while this upload ran: it still needs one afterwards.
    void noteChange() { m_changedMeanwhile = m_changedMeanwhile || running(); }
    // Why the last upload failed (see KxCourseDetails::uploadFailure).
    QString failure() const { return m_failure; }

    // The operations of KxCourseDetails of the same names (documented there).
    void upload();
    void addCourse(UploadHandler done);
    void updateCourse(std::function<void(bool ok)> done);
    void handleUpload(UploadHandler done);
    void setResource(
        QUuid fileId, velmora::SharedPointer<velmora::EvaluationResourceItem> item, UploadHandler done);
    void setRecord(QUuid fileId, UploadHandler done);

    // The upload description of an existing file (type 2, category 5, priority 1), or null.
    static FileInfo uploadRequest(const QString& path);

private:
    struct UploadPaths;
    struct ZipOutcome;

    // Takes the lesson's transfer guard: false (and logged under the tag) while an upload, a
    // download or an unpacking of the lesson runs.
    bool begin(const char* tag);
    // The upload ended: a successful one clears the lesson's needUpload (in the tables of the
    // account it ran for) unless the lesson changed meanwhile; the guard is released (an opening
    // refused meanwhile runs again).
    void end(bool ok);
    void failUpload(const QString& reason);
    // After an upload that registered the lesson: learns the version it wrote (the lesson's last
    // row in the cloud's pages after `since`) and records it as the lesson's base; then `then`. An
    // upload that registered nothing goes straight to `then`.
    void recordSentVersion(bool registered, const QDateTime& since, std::function<void()> then);
    void clearFailure();
    void add(velmora::SharedPointer<velmora::CourseItem> item, UploadHandler done);
    // An add that was not answered as done (no answer, or the id is taken) may still have stored
    // the lesson: an update of it, which only its creator may make, tells whether the cloud holds
    // it for this account; then the add counts as done, else it fails with the reason.
    void confirmHeld(velmora::SharedPointer<velmora::CourseItem> item, int account, UploadHandler done,
        const QString& reason);
    // The cloud holds the lesson for the account that asked: the lesson is no longer only here,
    // in that account's tables, and the upload goes on while that account is still signed in.
    void added(int account, UploadHandler done);
    // No blind replace: asks the cloud whether the lesson changed since its base and lets the
    // merge's rule decide (a kept copy, deleted in the cloud) before updateInCloud replaces it;
    // records the version it wrote. `finish` gets the outcome; a refusal's words are the failure.
    void updateUnlessChanged(std::function<void(bool ok)> finish);
    void updateInCloud(
        const velmora::SharedPointer<velmora::CourseItem>& item, std::function<void(bool)> finish);
    // After the cloud registered the lesson: when the account's tables no longer hold it (the
    // teacher deleted it meanwhile), withdraws it from the cloud and returns true.
    static bool withdrawIfDeleted(int accountId, const QUuid& lessonId);
    // The same, and then the add ends as failed (for an upload that is still there).
    static bool endIfDeleted(const QPointer<KxLessonUpload>& self, int accountId, const QUuid& lessonId,
        const UploadHandler& done);
    // The cloud's answer to an archive's registration: stores what it returned (through `store`,
    // in the tables of the account that asked) and moves the upload on, or fails it.
    void archiveRegistered(const char* tag, const velmora::SharedPointer<velmora::InvokeResultOfGuid>& result,
        int account, const UploadHandler& done,
        const std::function<void(KxCourseDBHelper&, const QUuid&)>& store);
    void runUpload(UploadHandler done);
    void handBack(const UploadPaths& paths, const ZipOutcome& outcome, UploadHandler done);
    void finishTransfer(const QString& status,
        const downloader::SharedPointer<downloader::MultiTransfer>& transfer, const UploadPaths& paths,
        UploadHandler done);

    KxCourseDetails& m_lesson;
    State m_state = State::Idle;
    int m_account = -1; // the account the running upload began for
    bool m_changedMeanwhile = false;
    bool m_addAnewAsked = false; // the teacher was told the cloud deleted the lesson
    bool m_registered = false; // the running upload's Add or Update was accepted
    QString m_failure;
};
