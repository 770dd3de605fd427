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
#include "lessons/kxlessonpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
} // namespace

KxRecordingSession::KxRecordingSession(Host* host, const QString& videoFolder, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_videoFolder(videoFolder)
{
    m_pool.setMaxThreadCount(1);
}

KxRecordingSession::~KxRecordingSession()
{
    m_pool.waitForDone();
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
        return QStringLiteral("片段没有保存: %1。点 再试 保存它, 或点 不要了 放弃它。").arg(m_reason);
    }
    return QString();
}

QJsonObject KxRecordingSession::toJson() const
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

void KxRecordingSession::noted()
{
    ++m_generation;
    emit changed();
    m_host->recordingNoted();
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
        m_result = QStringLiteral("录像没有开始");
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

void KxRecordingSession::run(std::function<void()> work, std::function<void()> then)
{
    const quint64 token = ++m_token;
    auto done = [this, token, then = std::move(then)] {
        if (token == m_token)
            then();
    };
    if (m_inline) {
        work();
        done();
        return;
    }
    m_pool.start([this, work = std::move(work), done = std::move(done)] {
        work();
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    });
}

void KxRecordingSession::prepareThenList(std::unique_ptr<KxAVRecorder> recorder, bool stopped)
{
    // The recorder is a QObject of this thread: the worker stops it, this thread deletes it.
    KxAVRecorder* stopping = recorder.get();
    auto owned = std::make_shared<std::unique_ptr<KxAVRecorder>>(std::move(recorder));
    auto result = std::make_shared<Prepared>();
    const QString path = tempPath();
    run([result, path, stopping, stopped] { *result = prepare(path, stopping, stopped); },
        [this, result, owned] {
            owned->reset();
            prepared(*result);
        });
}

KxRecordingSession::Prepared KxRecordingSession::prepare(
    const QString& path, KxAVRecorder* recorder, bool stopped)
{
    if (recorder)
        recorder->Stop();
    Prepared prepared;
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
    if (result.outcome != Prepared::Ready)
        unlist();
    switch (result.outcome) {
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
    if (m_inline && m_step == Step::Listed)
        m_host->writeRecordNow();
}

void KxRecordingSession::written(quint64 generation, bool ok, const QString& failure)
{
    if (m_step != Step::Listed)
        return;
    if (!ok) {
        if (m_writeFailure != failure) {
            m_writeFailure = failure;
            emit changed();
        }
        return;
    }
    if (generation < m_listedAt)
        return;
    passGate(KeepStep::Written);
    startMove();
}

QString KxRecordingSession::moveInto(const QString& from, const QString& to)
{
    const QString folder = QFileInfo(to).absolutePath();
    // As the save class: no folder below the user's data folder may be a link (a planted
    // video/ or record/ would take the clip elsewhere).
    const QString data = QDir::cleanPath(KxDirHelper::dataDir());
    for (QString at = QDir::cleanPath(folder); at.startsWith(data + QLatin1Char('/'));
         at = QFileInfo(at).absolutePath()) {
        if (QFileInfo(at).isSymLink())
            return QStringLiteral("文件夹是一个链接, 片段不放进去: %1").arg(QDir::toNativeSeparators(at));
    }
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
}

bool KxRecordingSession::keepNow()
{
    m_inline = true;
    // A step that runs on the worker ends first, and what it found is taken here.
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_step == Step::Recording)
        stop();
    else if (m_step == Step::Listed)
        m_host->writeRecordNow();
    m_inline = false;
    return m_step == Step::Idle;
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
    logLine("KxRecordingSession::letGo", QStringLiteral("放弃了没有保存的片段: %1").arg(tempPath()));
    finishWith(QStringLiteral("片段已放弃"));
    return true;
}

void KxRecordingSession::discard()
{
    m_pool.waitForDone();
    // What a step on the worker found is of no use any more.
    ++m_token;
    std::unique_ptr<KxAVRecorder> recorder;
    if (m_step == Step::Recording && m_capture)
        recorder = m_capture->takeRecording(0, QDir::toNativeSeparators(tempPath()));
    const QString path = m_file.isEmpty() ? QString() : tempPath();
    if (recorder || !path.isEmpty()) {
        KxAVRecorder* stopping = recorder.get();
        auto owned = std::make_shared<std::unique_ptr<KxAVRecorder>>(std::move(recorder));
        run(
            [stopping, path] {
                if (stopping)
                    stopping->Stop();
                if (!path.isEmpty())
                    QFile::remove(path);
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
    if (!m_clip.isEmpty() && QFileInfo(m_videoFolder + m_clip).isFile()) {
        // Renamed before the kill (or copied whole, its temporary file not yet removed).
        QFile::remove(tempPath());
        m_seconds = note.value(kSeconds).toInt(-1);
        if (m_seconds < 0)
            m_seconds = int(std::lround(qMax(0.0, KxMediaDuration::seconds(m_videoFolder + m_clip))));
        KxAVRecordModel* clips = m_host->clipsOf(m_mark);
        if (clips && listedRow(clips) < 0)
            clips->listClip(m_clip, m_beginTick, m_seconds);
        setRecoveryNotice(QStringLiteral("中断时的录像已恢复 (%1 秒)").arg(m_seconds));
        finishWith(QString());
        return;
    }
    m_step = Step::Preparing;
    emit changed();
    prepareThenList(nullptr, false);
}
