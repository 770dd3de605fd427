#include "evaluation/kxrecordingsession.h"

#include "capstan/capstan.h"
#include "capture/kxavrecorder.h"
#include "capture/kxclipleftovers.h"
#include "capture/kxmediaduration.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcliptakeover.h"
#include "evaluation/kxfailurewords.h"
#include "evaluation/kxfinishedclip.h"
#include "lessons/kxlessonpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const QString kFile = QStringLiteral("file");
const QString kBeginTick = QStringLiteral("beginTick");
const QString kMark = QStringLiteral("mark");
const QString kClip = QStringLiteral("clip");
const QString kHeld = QStringLiteral("held");
const QString kSeconds = QStringLiteral("seconds");

std::function<void(KxRecordingSession::KeepStep)>& keepGate()
{
    static std::function<void(KxRecordingSession::KeepStep)> gate;
    return gate;
}

void passGate(KxRecordingSession::KeepStep step)
{
    if (keepGate())
        keepGate()(step);
}

bool isRecordingName(const QString& name)
{
    return KxLessonPath::isPlainName(name) && name.endsWith(QLatin1String(".mp4"));
}

// The one worker of every session. The step that runs when the program ends ends with the
// application object, before anything it may use goes; no session is left then to hear of it.
QThreadPool& worker()
{
    static QThreadPool pool;
    static const bool made = [] {
        pool.setMaxThreadCount(1);
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(made)
    return pool;
}

QString recordFolderOf(const QString& videoFolder)
{
    return QFileInfo(QDir::cleanPath(videoFolder)).path() + QLatin1Char('/');
}
} // namespace

struct KxRecordingSession::Link {
    QMutex mutex;
    // Null from the session's end on.
    KxRecordingSession* session = nullptr;
};

KxRecordingSession::KxRecordingSession(Host* host, const QString& videoFolder, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_videoFolder(videoFolder)
    , m_recordDir(recordFolderOf(videoFolder))
    , m_link(std::make_shared<Link>())
{
    m_link->session = this;
    offerFinished();
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &KxRecordingSession::keepBeforeTheEnd);
}

KxRecordingSession::~KxRecordingSession()
{
    // A job that ends after this posts nothing; one posted before goes with this object.
    QMutexLocker lock(&m_link->mutex);
    m_link->session = nullptr;
}

void KxRecordingSession::setKeepGateForTesting(std::function<void(KeepStep)> gate)
{
    keepGate() = std::move(gate);
}

QString KxRecordingSession::captureFolder()
{
    return KxDirHelper::dataDir() + QStringLiteral("/TempVideo");
}

QString KxRecordingSession::tempPath() const
{
    return captureFolder() + QLatin1Char('/') + m_file;
}

bool KxRecordingSession::keeping() const
{
    return m_step == Step::Preparing || m_step == Step::Listed || m_step == Step::Moving;
}

QString KxRecordingSession::words() const
{
    switch (m_step) {
    case Step::Idle:
        return m_result;
    case Step::Recording:
        return QString();
    case Step::Preparing:
        return m_recovering ? QStringLiteral("正在恢复中断时的录像…") : QStringLiteral("正在保存片段…");
    case Step::Listed:
        if (!m_writeFailure.isEmpty())
            return QStringLiteral("片段还没有保存: %1。评课进度写入后片段才算保存, 会自动再试。")
                .arg(m_writeFailure);
        return QStringLiteral("正在保存片段 (%1 秒)…").arg(m_seconds);
    case Step::Moving:
        return QStringLiteral("正在保存片段 (%1 秒)…").arg(m_seconds);
    case Step::Held:
        if (m_inRecord)
            return QStringLiteral(
                "片段没有保存: %1。它记在评课记录里: 点 再试 把它保存到它的标记下, 或点 不要了 "
                "放弃它。")
                .arg(m_reason);
        return QStringLiteral("片段没有保存: %1。点 再试 保存它, 或点 不要了 放弃它。").arg(m_reason);
    }
    return QString();
}

QJsonObject KxRecordingSession::toJson() const
{
    return m_inRecord ? QJsonObject() : recordNote();
}

QJsonObject KxRecordingSession::recordNote() const
{
    if (m_step == Step::Idle || m_file.isEmpty())
        return {};
    QJsonObject note { { kFile, m_file }, { kBeginTick, m_beginTick }, { kMark, m_mark.toString() } };
    if (!m_clip.isEmpty()) {
        note.insert(kClip, m_clip);
        note.insert(kSeconds, m_seconds);
    }
    if (m_step == Step::Held)
        note.insert(kHeld, m_reason);
    return note;
}

QString KxRecordingSession::finishNote() const
{
    if (m_step == Step::Held)
        return QStringLiteral(
            "有一个片段还没有保存 (%1): 结束后它记在评课记录里, 仍可点 再试 把它保存到它的标记下, "
            "或点 不要了 放弃它。")
            .arg(m_reason);
    if (keeping())
        return QStringLiteral("有一个片段正在保存: 结束后它保存到评课记录里它的标记下。");
    return QString();
}

void KxRecordingSession::noted()
{
    ++m_generation;
    emit changed();
    if (m_inRecord)
        writeNote();
    else
        m_host->recordingNoted();
}

void KxRecordingSession::writeNote()
{
    // On the worker, in the order of the steps: the note on disk never runs ahead of the file.
    const quint64 generation = m_generation;
    const QJsonObject held = recordNote();
    const QString recordDir = m_recordDir;
    auto failure = std::make_shared<QString>();
    post([recordDir, held, failure] { *failure = KxFinishedClip::writeNote(recordDir, held); },
        [this, generation, failure] { written(generation, failure->isEmpty(), *failure); });
}

void KxRecordingSession::offerFinished()
{
    const QJsonObject note = KxFinishedClip::note(m_recordDir);
    const QString name = note.value(kFile).toString();
    if (!isRecordingName(name))
        return;
    const QString clip = note.value(kClip).toString();
    m_file = name;
    m_clip = isRecordingName(clip) ? clip : QString();
    // A record from elsewhere (another computer's, through the cloud) names a file that is not
    // here: nothing to offer.
    if (!QFileInfo(tempPath()).isFile()
        && (m_clip.isEmpty() || !QFileInfo(m_videoFolder + m_clip).isFile())) {
        m_file.clear();
        m_clip.clear();
        return;
    }
    m_beginTick = note.value(kBeginTick).toInt();
    m_mark = QUuid(note.value(kMark).toString());
    m_seconds = qMax(0, note.value(kSeconds).toInt());
    m_inRecord = true;
    m_listHere = false;
    m_reason = note.value(kHeld).toString();
    if (m_reason.isEmpty())
        m_reason = QStringLiteral("评课结束时它还在保存中");
    m_step = Step::Held;
}

void KxRecordingSession::recordFinished()
{
    if (m_step == Step::Idle || m_step == Step::Recording)
        return;
    // The running record is gone; the finished one names the note (a clip named for a write that
    // has not come is renamed once the note is on disk there). A clip an earlier record named
    // goes into this one, which replaced it.
    m_inRecord = true;
    m_listHere = true;
    noted();
}

void KxRecordingSession::setRecoveryNotice(const QString& notice)
{
    if (m_recoveryNotice == notice)
        return;
    m_recoveryNotice = notice;
    emit recoveryNoticeChanged();
}

bool KxRecordingSession::start(QObject* capture)
{
    if (m_step != Step::Idle)
        return false;
    auto* manager = qobject_cast<KxMediaforgeManger*>(capture);
    const QString path = manager ? manager->getVideoSaveFilePath() : QString();
    const QFileInfo file(path);
    if (!manager || QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(captureFolder())
        || manager->startRecordVideo(0, path) != 0) {
        const QString link = KxDirHelper::linkBelowDataDir(captureFolder());
        m_result = link.isEmpty() ? QStringLiteral("录像没有开始")
                                  : QStringLiteral("录像没有开始: 录像文件夹是一个链接, 不往里录: %1")
                                        .arg(QDir::toNativeSeparators(link));
        emit changed();
        return false;
    }
    m_capture = manager;
    m_file = file.fileName();
    // The clip's owner is the mark current now, whatever the teacher marks while it records.
    m_beginTick = m_host->lessonTick();
    m_mark = m_host->currentMark();
    m_clip.clear();
    m_result.clear();
    m_recovering = false;
    m_step = Step::Recording;
    // The running record names the recording from its next write on, which starts now.
    noted();
    return true;
}

void KxRecordingSession::noteExternal(const QString& path, int beginTick, const QUuid& mark)
{
    if (m_step != Step::Idle && m_step != Step::Recording)
        return;
    const QFileInfo file(path);
    if (path.isEmpty() || QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(captureFolder())) {
        if (m_step == Step::Recording)
            finishWith(QString());
        return;
    }
    m_capture.clear();
    m_file = file.fileName();
    m_beginTick = beginTick;
    m_mark = mark;
    m_clip.clear();
    m_step = Step::Recording;
    noted();
}

bool KxRecordingSession::stop()
{
    if (m_step != Step::Recording)
        return false;
    // Out of the capture source here, at once: its rewrite runs on the worker.
    std::unique_ptr<KxAVRecorder> recorder;
    if (m_capture)
        recorder = m_capture->takeRecording(0, QDir::toNativeSeparators(tempPath()));
    m_step = Step::Preparing;
    emit changed();
    prepareThenList(std::move(recorder), true);
    return true;
}

void KxRecordingSession::post(std::function<void()> work, std::function<void()> then)
{
    if (m_inline) {
        work();
        then();
        return;
    }
    worker().start([link = m_link, work = std::move(work), then = std::move(then)] {
        work();
        QMutexLocker lock(&link->mutex);
        if (link->session)
            QMetaObject::invokeMethod(link->session, then, Qt::QueuedConnection);
    });
}

void KxRecordingSession::run(std::function<void()> work, std::function<void()> then)
{
    const quint64 token = ++m_token;
    post(std::move(work), [this, token, then = std::move(then)] {
        if (token == m_token)
            then();
    });
}

void KxRecordingSession::prepareThenList(std::unique_ptr<KxAVRecorder> recorder, bool stopped)
{
    // The recorder is a QObject of this thread: the worker stops it, this thread deletes it (the
    // worker, once the session is gone).
    KxAVRecorder* stopping = recorder.get();
    auto owned = std::make_shared<std::unique_ptr<KxAVRecorder>>(std::move(recorder));
    auto result = std::make_shared<Prepared>();
    const QString path = tempPath();
    const QString clipPath = m_clip.isEmpty() ? QString() : m_videoFolder + m_clip;
    run([result, path, clipPath, stopping, stopped] { *result = prepare(path, clipPath, stopping, stopped); },
        [this, result, owned] {
            owned->reset();
            prepared(*result);
        });
}

KxRecordingSession::Prepared KxRecordingSession::prepare(
    const QString& path, const QString& clipPath, KxAVRecorder* recorder, bool stopped)
{
    if (recorder)
        recorder->Stop();
    Prepared prepared;
    if (!clipPath.isEmpty() && QFileInfo(clipPath).isFile()) {
        // Renamed before a kill (or copied whole, its temporary file not yet removed), or put in
        // place by a keep whose listing failed.
        QFile::remove(path);
        prepared.outcome = Prepared::InPlace;
        prepared.seconds = int(std::lround(qMax(0.0, KxMediaDuration::seconds(clipPath))));
        return prepared;
    }
    if (!QFileInfo(path).isFile()) {
        prepared.outcome = Prepared::Missing;
        return prepared;
    }
    // A fragmented file is one the recorder's rewrite has not made plain: cut off by a kill, or
    // left as it was by a rewrite that found no room. A whole one plays as it is; of a cut one,
    // the whole fragments are copied into a plain file of the same name.
    if (KxClipLeftovers::isFragmented(path) && (!stopped || !KxClipLeftovers::isComplete(path))) {
        const QByteArray name = path.toUtf8();
        const int result = CapstanRemuxToPlain(name.constData(), name.constData());
        if (result == Windlass::kCapstanNothingPlayable) {
            QFile::remove(path);
            logLine(
                "KxRecordingSession::prepare", QStringLiteral("录像没有可播放的内容, 删除了: %1").arg(path));
            prepared.outcome = Prepared::Unplayable;
            return prepared;
        }
        if (result != 0 && !KxClipLeftovers::isComplete(path)) {
            logLine(
                "KxRecordingSession::prepare", QStringLiteral("录像没能整理 (%1): %2").arg(result).arg(path));
            prepared.reason = KxFailureWords::withCause(QStringLiteral("录像没能整理成可播放的片段"), path);
            return prepared;
        }
    }
    const double seconds = KxMediaDuration::seconds(path);
    if (seconds < 0) {
        prepared.reason = QStringLiteral("录像文件不完整, 读不出长度");
        return prepared;
    }
    prepared.outcome = Prepared::Ready;
    prepared.seconds = int(std::lround(seconds));
    return prepared;
}

int KxRecordingSession::listedRow(KxAVRecordModel* clips) const
{
    const QVector<KxAVClip> listed = clips->clips();
    for (int row = 0; row < listed.size(); ++row)
        if (listed.at(row).url == m_clip)
            return row;
    return -1;
}

void KxRecordingSession::unlist()
{
    if (m_clip.isEmpty())
        return;
    if (KxAVRecordModel* clips = m_host->clipsOf(m_mark)) {
        const int row = listedRow(clips);
        if (row >= 0)
            clips->removeRecord(row);
    }
    m_clip.clear();
}

void KxRecordingSession::prepared(const Prepared& result)
{
    if (result.outcome != Prepared::Ready && result.outcome != Prepared::InPlace)
        unlist();
    switch (result.outcome) {
    case Prepared::InPlace:
        m_seconds = result.seconds;
        moved(QString());
        return;
    case Prepared::Missing:
        if (m_recovering)
            setRecoveryNotice(QStringLiteral("中断时的录像找不到了, 没有恢复"));
        finishWith(m_recovering ? QString() : QStringLiteral("片段没有保存: 录像文件找不到了"));
        return;
    case Prepared::Unplayable:
        if (m_recovering)
            setRecoveryNotice(QStringLiteral("中断时的录像没有可播放的内容, 已删除"));
        finishWith(m_recovering ? QString() : QStringLiteral("片段没有保存: 录像没有可播放的内容, 已删除"));
        return;
    case Prepared::Failed:
        hold(result.reason);
        return;
    case Prepared::Ready:
        break;
    }
    m_seconds = result.seconds;
    passGate(KeepStep::Stopped);
    // The clip is listed only once its file is in place: the running record names it as the
    // recording's clip-to-be first.
    if (m_clip.isEmpty())
        m_clip = KxClipTakeover::freeName(m_videoFolder, m_file);
    m_step = Step::Listed;
    m_writeFailure.clear();
    m_listedAt = m_generation + 1;
    noted();
    passGate(KeepStep::Named);
    if (m_inline && m_step == Step::Listed && !m_inRecord)
        m_host->writeRecordNow();
}

void KxRecordingSession::written(quint64 generation, bool ok, const QString& failure)
{
    if (ok && !m_inRecord)
        m_writtenAt = qMax(m_writtenAt, generation);
    if (m_step != Step::Listed)
        return;
    if (!ok && m_inRecord) {
        // No write of the finished record comes by itself: the clip is offered again.
        unlist();
        hold(failure);
        return;
    }
    if (!ok) {
        if (m_writeFailure != failure) {
            m_writeFailure = failure;
            emit changed();
        }
        return;
    }
    if (generation < m_listedAt) {
        // A write taken before the clip was named (the page's keep, say): the next one names it.
        if (!m_inRecord)
            m_host->recordingNoted();
        return;
    }
    passGate(KeepStep::Written);
    startMove();
}

QString KxRecordingSession::moveInto(const QString& from, const QString& to)
{
    const QString folder = QFileInfo(to).absolutePath();
    // As the save class: no folder below the user's data folder may be a link (a planted
    // video/ or record/ would take the clip elsewhere).
    const QString link = KxDirHelper::linkBelowDataDir(folder);
    if (!link.isEmpty())
        return QStringLiteral("文件夹是一个链接, 片段不放进去: %1").arg(QDir::toNativeSeparators(link));
    if (!QDir().mkpath(folder))
        return KxFailureWords::withCause(
            QStringLiteral("视频文件夹建不起来: %1").arg(QDir::toNativeSeparators(folder)), folder);
    if (QFileInfo::exists(to))
        return QStringLiteral("视频文件夹里已有同名的文件: %1").arg(QDir::toNativeSeparators(to));
    // One rename on the same file system: the clip is whole in one place or the other.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    const int error = errno;
    if (error != EXDEV)
        return KxFailureWords::withCause(
            QStringLiteral("片段没能放进视频文件夹 (%1)").arg(QString::fromLocal8Bit(std::strerror(error))),
            to);
    // Another file system: a whole copy first, then the temporary file goes.
    if (!KxClipTakeover::copyNew(from, to))
        return KxFailureWords::withCause(QStringLiteral("片段没能复制进视频文件夹"), to);
    QFile::remove(from);
    return QString();
}

void KxRecordingSession::startMove()
{
    m_step = Step::Moving;
    emit changed();
    auto failure = std::make_shared<QString>();
    const QString from = tempPath();
    const QString to = m_videoFolder + m_clip;
    run([failure, from, to] { *failure = moveInto(from, to); }, [this, failure] { moved(*failure); });
}

void KxRecordingSession::moved(const QString& failure)
{
    if (!failure.isEmpty()) {
        logLine("KxRecordingSession::moved", QStringLiteral("%1: %2").arg(failure, m_file));
        // Not listed without its file: the clip stays offered from the temporary folder.
        unlist();
        hold(failure);
        return;
    }
    if (m_inRecord) {
        passGate(KeepStep::Renamed);
        listInRecord();
        return;
    }
    KxAVRecordModel* clips = m_host->clipsOf(m_mark);
    if (clips && listedRow(clips) < 0)
        clips->listClip(m_clip, m_beginTick, m_seconds);
    passGate(KeepStep::Renamed);
    const QString kept = QStringLiteral("片段已保存 (%1 秒)").arg(m_seconds);
    if (m_recovering) {
        setRecoveryNotice(QStringLiteral("中断时的录像已恢复 (%1 秒)").arg(m_seconds));
        finishWith(QString());
    } else {
        finishWith(kept);
    }
}

void KxRecordingSession::listInRecord()
{
    m_step = Step::Moving;
    emit changed();
    auto failure = std::make_shared<QString>();
    const QString recordDir = m_recordDir;
    const QUuid mark = m_mark;
    const QString clip = m_clip;
    const int beginTick = m_beginTick;
    const int seconds = m_seconds;
    run([=] { *failure = KxFinishedClip::list(recordDir, mark, clip, beginTick, seconds); },
        [this, failure] { listedInRecord(*failure); });
}

void KxRecordingSession::listedInRecord(const QString& failure)
{
    if (!failure.isEmpty()) {
        logLine("KxRecordingSession::listedInRecord", QStringLiteral("%1: %2").arg(failure, m_clip));
        // The file stays in the video folder, which the note names: 再试 lists it.
        hold(failure);
        return;
    }
    if (m_listHere) {
        KxAVRecordModel* clips = m_host->clipsOf(m_mark);
        if (clips && listedRow(clips) < 0)
            clips->listClip(m_clip, m_beginTick, m_seconds);
    }
    m_host->finishedRecordChanged();
    finishWith(QStringLiteral("片段已保存到评课记录里 (%1 秒)").arg(m_seconds));
}

void KxRecordingSession::hold(const QString& reason)
{
    m_step = Step::Held;
    m_reason = reason;
    if (m_recovering)
        setRecoveryNotice(QStringLiteral("中断时的录像没能恢复: %1。它还在 %2")
                              .arg(reason, QDir::toNativeSeparators(tempPath())));
    noted();
}

void KxRecordingSession::finishWith(const QString& words)
{
    m_step = Step::Idle;
    m_file.clear();
    m_clip.clear();
    m_mark = QUuid();
    m_reason.clear();
    m_writeFailure.clear();
    m_recovering = false;
    m_result = words;
    noted();
    // The next recording is the running evaluation's again (the finished record's note, if it
    // held one, goes with the write just handed over).
    if (m_inRecord) {
        m_inRecord = false;
        m_listHere = true;
        m_writtenAt = m_generation;
    }
}

bool KxRecordingSession::keepNow()
{
    // Nothing is waited for: the keep goes on on the worker, and its steps reach the records as
    // they do while the page is there.
    if (m_step == Step::Recording)
        stop();
    return m_step == Step::Idle;
}

void KxRecordingSession::keepBeforeTheEnd()
{
    m_inline = true;
    // A step that runs on the worker ends first, and what it found is taken here; the steps
    // after it then run on this thread.
    worker().waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_step == Step::Recording)
        stop();
    else if (m_step == Step::Listed && !m_inRecord)
        m_host->writeRecordNow();
    m_inline = false;
}

bool KxRecordingSession::keepAgain()
{
    if (m_step != Step::Held)
        return false;
    m_step = Step::Preparing;
    m_reason.clear();
    emit changed();
    prepareThenList(nullptr, false);
    return true;
}

bool KxRecordingSession::letGo()
{
    if (m_step != Step::Held)
        return false;
    QFile::remove(tempPath());
    // A clip held after its rename (its listing in the finished record failed) is not listed
    // anywhere: its file goes too.
    if (!m_clip.isEmpty())
        QFile::remove(m_videoFolder + m_clip);
    logLine("KxRecordingSession::letGo", QStringLiteral("放弃了没有保存的片段: %1").arg(tempPath()));
    finishWith(QStringLiteral("片段已放弃"));
    return true;
}

void KxRecordingSession::discard()
{
    // The finished record's clip is not this evaluation's to throw away.
    if (m_inRecord)
        return;
    // What a step on the worker finds is of no use any more; the removal runs after it, so a
    // clip that it renames goes too.
    ++m_token;
    std::unique_ptr<KxAVRecorder> recorder;
    if (m_step == Step::Recording && m_capture)
        recorder = m_capture->takeRecording(0, QDir::toNativeSeparators(tempPath()));
    const QString path = m_file.isEmpty() ? QString() : tempPath();
    const QString clipPath = m_clip.isEmpty() ? QString() : m_videoFolder + m_clip;
    if (recorder || !path.isEmpty()) {
        KxAVRecorder* stopping = recorder.get();
        auto owned = std::make_shared<std::unique_ptr<KxAVRecorder>>(std::move(recorder));
        run(
            [stopping, path, clipPath] {
                if (stopping)
                    stopping->Stop();
                if (!path.isEmpty())
                    QFile::remove(path);
                if (!clipPath.isEmpty())
                    QFile::remove(clipPath);
            },
            [owned] { owned->reset(); });
    }
    if (!path.isEmpty())
        logLine("KxRecordingSession::discard", QStringLiteral("评课放弃了, 录像随它删除: %1").arg(path));
    finishWith(QString());
    setRecoveryNotice(QString());
}

void KxRecordingSession::recover(const QJsonObject& note)
{
    const QString name = note.value(kFile).toString();
    // The running record lies in the user's own folder, but a lesson folder may have come from
    // elsewhere: the names reach no file outside the two folders.
    if (m_step != Step::Idle || !isRecordingName(name))
        return;
    const QString clip = note.value(kClip).toString();
    m_file = name;
    m_beginTick = note.value(kBeginTick).toInt();
    m_mark = QUuid(note.value(kMark).toString());
    m_clip = isRecordingName(clip) ? clip : QString();
    m_recovering = true;
    m_result.clear();
    // Looked at on the worker, after whatever an earlier session of the lesson left running there.
    m_step = Step::Preparing;
    emit changed();
    prepareThenList(nullptr, false);
}
