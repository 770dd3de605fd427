#include "evaluation/kxrunningsave.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrecordwriter.h"

#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRunnable>

namespace {
QMutex& gateMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void()>& writeGate()
{
    static std::function<void()> gate;
    return gate;
}

std::function<void(KxRunningSave::FinishStep)>& finishGate()
{
    static std::function<void(KxRunningSave::FinishStep)> gate;
    return gate;
}

template <class Gate, class... Args> void pass(Gate& installed, Args... args)
{
    Gate gate;
    {
        QMutexLocker lock(&gateMutex());
        gate = installed;
    }
    if (gate)
        gate(args...);
}
} // namespace

void KxRunningSave::setWriteGateForTesting(std::function<void()> gate)
{
    QMutexLocker lock(&gateMutex());
    writeGate() = std::move(gate);
}

void KxRunningSave::setFinishGateForTesting(std::function<void(FinishStep)> gate)
{
    QMutexLocker lock(&gateMutex());
    finishGate() = std::move(gate);
}

KxRunningSave::KxRunningSave(QSharedPointer<KxRecordWriter> writer, QObject* parent)
    : QObject(parent)
    , m_writer(std::move(writer))
{
    // One worker, kept for the evaluation: the writes follow each other in their order.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    m_changes.setSingleShot(true);
    m_changes.setInterval(changeDelayMs);
    connect(&m_changes, &QTimer::timeout, this, &KxRunningSave::due);
}

void KxRunningSave::changed()
{
    // Not restarted by later changes: a teacher who keeps marking has each mark on disk in time,
    // not once she stops.
    if (!m_folder.isEmpty() && !m_changes.isActive())
        m_changes.start();
}

KxRunningSave::~KxRunningSave()
{
    m_pool.waitForDone();
}

void KxRunningSave::begin(const QString& recordDir, const QJsonObject& resumed)
{
    wait();
    m_folder = recordDir;
    const KxRecordFolder folder(m_folder);
    m_finishedKnown = folder.finishedBoards(&m_finished) && folder.finishedClips(&m_finishedClips);
    m_released.clear();
    m_clips.clear();
    if (!resumed.isEmpty()) {
        m_boards = KxRecordFolder::boardNames(resumed);
        m_clips = folder.clipsOf(resumed);
    }
    if (!m_finishedKnown) {
        logLine("KxRunningSave::begin",
            QStringLiteral("评课记录读不出来, 不删除任何白板笔迹文件: %1")
                .arg(QDir::toNativeSeparators(m_folder + KxRecordFolder::recordFileName())));
        return;
    }
    // Files that killed writes left, named by nothing, would stay for good and travel with the
    // lesson.
    folder.removeBoardsExcept(m_finished + m_boards);
}

bool KxRunningSave::release(const QString& clip)
{
    if (m_folder.isEmpty())
        return false;
    m_released.insert(clip);
    return true;
}

QString KxRunningSave::writeHere(const KxRecordSnapshot& snapshot, QSet<QString>* clips)
{
    const KxRecordWriter::Boards boards = m_writer->writeBoards(snapshot);
    // A file that names a board data file which is not on disk is never written: the one there
    // stays, and so does every file it names.
    if (!boards.complete)
        return boards.failure();
    const QString path = m_folder + KxRecordFolder::runningFileName();
    if (!KxDirHelper::saveFile(path, QJsonDocument(boards.document).toJson(QJsonDocument::Compact)))
        return QStringLiteral("写评课进度文件失败: %1").arg(QDir::toNativeSeparators(path));
    // Only a file in place may let go of what the previous one named.
    dropSuperseded(boards.document);
    *clips = KxRecordFolder::clipsOf(snapshot);
    return QString();
}

bool KxRunningSave::writeLater(KxRecordSnapshot snapshot)
{
    if (m_busy || m_folder.isEmpty())
        return false;
    m_busy = true;
    // The snapshot holds every change so far.
    m_changes.stop();
    snapshot.recordDir = m_folder;
    m_pool.start(QRunnable::create([this, snapshot = std::move(snapshot)] {
        pass(writeGate());
        QSet<QString> clips;
        const QString failure = writeHere(snapshot, &clips);
        {
            QMutexLocker lock(&m_mutex);
            m_done = true;
            m_outcome = failure;
            m_outcomeClips = clips;
        }
        QMetaObject::invokeMethod(this, &KxRunningSave::collect, Qt::QueuedConnection);
    }));
    return true;
}

bool KxRunningSave::writeNow(const KxRecordSnapshot& snapshot)
{
    // A write announced by wait() may start the next one: that one ends first as well.
    while (m_busy)
        wait();
    if (m_folder.isEmpty())
        return false;
    m_changes.stop();
    KxRecordSnapshot here = snapshot;
    here.recordDir = m_folder;
    QSet<QString> clips;
    m_failure = writeHere(here, &clips);
    if (m_failure.isEmpty())
        settleClips(clips, false);
    emit written(m_failure.isEmpty());
    return m_failure.isEmpty();
}

void KxRunningSave::wait()
{
    if (!m_busy)
        return;
    m_pool.waitForDone();
    collect();
}

void KxRunningSave::collect()
{
    QSet<QString> clips;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_done)
            return;
        m_done = false;
        m_failure = m_outcome;
        clips = std::exchange(m_outcomeClips, {});
    }
    m_busy = false;
    // The clips go here rather than on the worker: the releases are the GUI thread's.
    if (m_failure.isEmpty())
        settleClips(clips, false);
    emit written(m_failure.isEmpty());
}

bool KxRunningSave::mark(const QJsonObject& record, const QString& digest, const QSet<QString>& clips)
{
    while (m_busy)
        wait();
    if (m_folder.isEmpty())
        return false;
    QJsonObject marked = record;
    marked.insert(KxRecordFolder::finishingKey(), digest);
    if (!KxDirHelper::saveFile(m_folder + KxRecordFolder::runningFileName(),
            QJsonDocument(marked).toJson(QJsonDocument::Compact)))
        return false;
    dropSuperseded(record);
    settleClips(clips, false);
    pass(finishGate(), FinishStep::Marked);
    return true;
}

void KxRunningSave::committed()
{
    pass(finishGate(), FinishStep::Committed);
}

void KxRunningSave::end(const QJsonObject& written, const QSet<QString>& clips)
{
    while (m_busy)
        wait();
    if (m_folder.isEmpty())
        return;
    if (!written.isEmpty()) {
        pass(finishGate(), FinishStep::Replaced);
        m_finished = KxRecordFolder::boardNames(written);
        m_finishedKnown = true;
    }
    // The running record goes before the files it names: a kill in between leaves files that the
    // next begin() removes, never a running record that names files which are gone.
    QFile::remove(m_folder + KxRecordFolder::runningFileName());
    if (m_finishedKnown)
        KxRecordFolder(m_folder).removeBoardsExcept(m_finished);
    if (written.isEmpty()) {
        // What the thrown-away evaluation named goes with it, but for what the finished record
        // names as well.
        m_released.unite(clips);
        settleClips({}, false);
    } else {
        settleClips(clips, true);
    }
    m_boards.clear();
    m_clips.clear();
    m_released.clear();
    m_finishedClips.clear();
    m_finished.clear();
    m_finishedKnown = true;
    m_folder.clear();
    m_changes.stop();
}

void KxRunningSave::settleClips(const QSet<QString>& now, bool finished)
{
    QSet<QString> gone = m_clips + m_released;
    m_clips = now;
    m_released.clear();
    if (finished)
        m_finishedClips = now;
    // Never while the finished record could not be read: what it names is not known.
    if (!m_finishedKnown)
        return;
    gone.subtract(now);
    gone.subtract(m_finishedClips);
    if (!gone.isEmpty())
        KxRecordFolder(m_folder).removeClips(gone);
}

void KxRunningSave::dropSuperseded(const QJsonObject& written)
{
    // The courseware pages and the overall evaluation get new board data files at every write;
    // those of the write before are named by nothing once the new one is on disk.
    const QSet<QString> now = KxRecordFolder::boardNames(written);
    const QString boardDir = m_folder + KxRecordFolder::boardFolderName() + QLatin1Char('/');
    // Never through a link, and never while the finished record could not be read.
    const bool removable = m_finishedKnown && !QFileInfo(QDir::cleanPath(boardDir)).isSymLink();
    for (const QString& name : qAsConst(m_boards)) {
        if (removable && !now.contains(name) && !m_finished.contains(name))
            QFile::remove(boardDir + name);
    }
    m_boards = now;
}
