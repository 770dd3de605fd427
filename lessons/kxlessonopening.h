#pragma once

#include "platform/downloader/downloader.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>

class KxCourseDetails;

// The opening of one lesson from the cloud: finds what of its material and record is missing
// here, downloads the missing archives as one transfer of the lesson and unpacks archives into
// the lesson's material and record folders on a worker task. The lesson (KxCourseDetails) owns it
// and shows the progress through its upload state; this class holds where the opening stands and
// what an opening refused meanwhile asks for. GUI thread only.
class KxLessonOpening : public QObject {
    Q_OBJECT
public:
    // Where an opening stands; one at a time, and never beside an upload of the lesson.
    enum class State {
        Idle,
        Downloading, // the lesson's transfer fetches archives
        UnpackingMaterial, // the cached material archive is unpacked alone
        Unpacking, // archives for a record's opening are unpacked
    };

    using FileInfo = downloader::SharedPointer<downloader::FileInfo>;
    // Called with true once the archives of an opening are unpacked; never on failure.
    using OpenHandler = std::function<void(bool ok)>;
    // One archive to download: (transfer file id, the folder it is unpacked into).
    using DownloadTarget = QPair<QString, QString>;

    // lesson: borrowed; it owns this object and outlives it.
    explicit KxLessonOpening(KxCourseDetails& lesson);

    State state() const { return m_state; }
    bool running() const { return m_state != State::Idle; }

    // KxCourseDetails::materialExists.
    bool materialExists();
    // KxCourseDetails::recordExists once the lesson has a report; `done` previews (null: delayed).
    bool openRecord(bool delayed, OpenHandler done);
    // KxCourseDetails::hasReport.
    bool hasReport() const;
    // KxCourseDetails::HandleDownload.
    void handleDownload(QVector<FileInfo> files, QVector<DownloadTarget> targets, OpenHandler done);
    // The lesson's transfer guard was released: an opening refused meanwhile runs again, from the
    // event loop.
    void runDeferred();

    // For tests: puts the opening in the given state without a task behind it.
    void setStateForTesting(State state) { m_state = state; }

private:
    struct Located;
    // What an opening refused by the guard asks for; a later request keeps the wider one.
    enum class Reopen { None, Material, DelayedRecord, Record };

    bool begin(State state, const char* tag);
    void end();
    void defer(Reopen what, const char* tag);
    Located locate(bool material, const char* tag) const;
    // Keeps a folder here (`here`: it holds its archive's main file) that is not older than the
    // cloud's archive: no download then.
    void keepNewerHere(Located* located, bool here, const char* tag) const;
    void finishDownload(const QString& status,
        const downloader::SharedPointer<downloader::MultiTransfer>& transfer,
        const QVector<DownloadTarget>& targets, OpenHandler done);
    void startMaterialUnpack(const QString& archive);
    // An empty recordArchive unpacks the material alone (the record here is kept).
    void startRecordUnpack(const QString& materialArchive, const QString& recordArchive, OpenHandler done);
    void startDownloadUnpack(const QVector<DownloadTarget>& archives, OpenHandler done);
    void unpacked(bool ok, const OpenHandler& done);

    KxCourseDetails& m_lesson;
    State m_state = State::Idle;
    Reopen m_reopen = Reopen::None;
};
