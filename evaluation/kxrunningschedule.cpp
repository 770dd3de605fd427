#include "evaluation/kxrunningschedule.h"

#include "account/kxaccountdetails.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxevaluationclock.h"
#include "evaluation/kxfailurewords.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrecordingsession.h"
#include "evaluation/kxrunningsave.h"

#include <QTimer>

namespace {
int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}
} // namespace

KxRunningSchedule::KxRunningSchedule(Host* host, QUuid lesson, KxRunningSave* save, KxEvaluationClock* clock,
    KxRecordingSession* session, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_lesson(lesson)
    , m_save(save)
    , m_clock(clock)
    , m_session(session)
{
    connect(m_save, &KxRunningSave::written, this, &KxRunningSchedule::onWritten);
    connect(m_save, &KxRunningSave::due, this, &KxRunningSchedule::onTimer);
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &KxRunningSchedule::onTimer);
}

KxRunningSchedule::~KxRunningSchedule()
{
    KxClipWatch::unwatch(m_lesson, this);
}

void KxRunningSchedule::begin()
{
    KxClipWatch::watch(m_lesson, this);
    m_account = signedInAccount();
    m_timer->start();
    onTimer();
}

bool KxRunningSchedule::running() const
{
    return m_timer->isActive();
}

bool KxRunningSchedule::writable() const
{
    // The board data files and the material configuration are the signed-in account's: after
    // another account signed in, the evaluation is not written into that account's folders. A
    // clip kept after the evaluation was left is still written.
    return (m_timer->isActive() || m_session->awaitsWrite()) && !m_save->folder().isEmpty()
        && signedInAccount() == m_account;
}

bool KxRunningSchedule::saveNow()
{
    if (!writable())
        return false;
    // This write takes the place of one that a tick during a running write left due.
    m_due = false;
    // The writes that run are announced first, each with what it held.
    while (m_save->busy())
        m_save->wait();
    m_clipsInWrite = m_clipsKept;
    m_recordingInWrite = m_session->generation();
    return m_save->writeNow(m_host->runningSnapshot());
}

void KxRunningSchedule::saveSoon()
{
    onTimer();
}

void KxRunningSchedule::onTimer()
{
    if (!writable())
        return;
    // While a write runs, the next one waits for it and then takes the evaluation as it is then.
    if (m_save->busy()) {
        m_due = true;
        return;
    }
    writeLater();
}

bool KxRunningSchedule::writeLater()
{
    const int kept = m_clipsKept;
    const quint64 recording = m_session->generation();
    if (!m_save->writeLater(m_host->runningSnapshot()))
        return false;
    m_clipsInWrite = kept;
    m_recordingInWrite = recording;
    return true;
}

void KxRunningSchedule::clipKept()
{
    // Without a running record to write (a preview, another account signed in) there is no
    // write to wait for.
    if (!writable())
        return;
    ++m_clipsKept;
    setClipWriting(true, m_clipFailure);
    onTimer();
}

bool KxRunningSchedule::clipReleased(const QString& clip)
{
    return m_save->release(clip);
}

QString KxRunningSchedule::failureWords() const
{
    return KxFailureWords::withCause(m_save->failure(), m_save->folder());
}

void KxRunningSchedule::clipsWritten(bool written)
{
    if (!m_clipWriting)
        return;
    if (!written)
        setClipWriting(true, failureWords());
    else if (m_clipsInWrite >= m_clipsKept)
        setClipWriting(false, QString());
}

void KxRunningSchedule::setClipWriting(bool writing, const QString& failure)
{
    if (writing == m_clipWriting && failure == m_clipFailure)
        return;
    m_clipWriting = writing;
    m_clipFailure = failure;
    emit clipWritingChanged();
}

void KxRunningSchedule::setRunningFailure(const QString& failure)
{
    if (m_runningFailure == failure)
        return;
    m_runningFailure = failure;
    emit runningFailureChanged();
}

void KxRunningSchedule::onWritten(bool written)
{
    if (!written)
        logLine("KXEvaluationModel::saveRunning", QStringLiteral("保存到文件失败"));
    clipsWritten(written);
    const QString failure = written ? QString() : failureWords();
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
    if (m_due) {
        m_due = false;
        onTimer();
    }
}

bool KxRunningSchedule::interrupt()
{
    m_session->keepNow();
    if (!saveNow())
        return false;
    logLine("KXEvaluationModel::interrupt",
        QStringLiteral("评课中断, 下次继续. tickcount:%1").arg(m_host->lessonTick()));
    m_timer->stop();
    m_clock->stopTicking();
    return true;
}

bool KxRunningSchedule::keepForLater()
{
    if (m_saving || !writable())
        return false;
    // This write takes the place of one that a tick during a running write left due.
    m_due = false;
    m_keepClockRan = m_clock->ticking();
    m_clock->stopTicking();
    m_timer->stop();
    m_savingFailure.clear();
    m_saving = true;
    emit savingChanged();
    if (m_save->busy())
        m_keepDue = true;
    else
        startKeepWrite();
    return true;
}

void KxRunningSchedule::dropKeep()
{
    // The evaluation ends otherwise: the write that runs ends with it, unannounced as a keep.
    m_keepDue = false;
    m_keepWriting = false;
    if (m_saving) {
        m_saving = false;
        emit savingChanged();
    }
}

void KxRunningSchedule::startKeepWrite()
{
    m_keepDue = false;
    m_keepWriting = writeLater();
    if (!m_keepWriting)
        endKeep(false);
}

void KxRunningSchedule::endKeep(bool kept)
{
    m_keepWriting = false;
    m_keepDue = false;
    if (kept) {
        logLine("KXEvaluationModel::interrupt",
            QStringLiteral("评课中断, 下次继续. tickcount:%1").arg(m_host->lessonTick()));
    } else {
        // Nothing is left behind half-kept: the evaluation runs on as it did.
        if (m_keepClockRan)
            m_clock->startTicking();
        m_timer->start();
        const QString reason = failureWords();
        m_savingFailure = QStringLiteral("评课没有保存下来%1。评课还在进行, 处理后请再试。")
                              .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    }
    m_saving = false;
    emit savingChanged();
    emit keptForLater(kept);
}

KxRunningSchedule::Halt KxRunningSchedule::halt()
{
    // A keepForLater that runs stopped the clock for its write; the halt overtakes it.
    const Halt halt { m_clock->ticking() || (m_saving && m_keepClockRan), m_timer->isActive() || m_saving };
    dropKeep();
    m_clock->stopTicking();
    m_timer->stop();
    m_due = false;
    // A running write that still runs ends first: nothing of it lands after what follows.
    m_save->wait();
    return halt;
}

void KxRunningSchedule::resume(const Halt& halt)
{
    if (halt.clock)
        m_clock->startTicking();
    if (halt.writes)
        m_timer->start();
}

void KxRunningSchedule::finished()
{
    KxClipWatch::unwatch(m_lesson, this);
    setClipWriting(false, QString());
}

void KxRunningSchedule::drop()
{
    dropKeep();
    m_timer->stop();
    m_due = false;
    KxClipWatch::unwatch(m_lesson, this);
    // The clips kept since the last write are named by this evaluation alone as well.
    const QSet<QString> named
        = m_save->folder().isEmpty() ? QSet<QString>() : KxRecordFolder::clipsOf(m_host->runningSnapshot());
    m_save->end(QJsonObject(), named);
    setClipWriting(false, QString());
}
