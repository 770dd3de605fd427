#include "evaluation/kxrunningsave.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecordwriter.h"

#include <QFile>
#include <QFileInfo>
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

void passGate()
{
    std::function<void()> gate;
    {
        QMutexLocker lock(&gateMutex());
        gate = writeGate();
    }
    if (gate)
        gate();
}
} // namespace

void KxRunningSave::setWriteGateForTesting(std::function<void()> gate)
{
    QMutexLocker lock(&gateMutex());
    writeGate() = std::move(gate);
}

KxRunningSave::KxRunningSave(QSharedPointer<KxRecordWriter> writer, QObject* parent)
    : QObject(parent)
    , m_writer(std::move(writer))
{
    // One worker, kept for the evaluation: the writes follow each other in their order.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

KxRunningSave::~KxRunningSave()
{
    m_pool.waitForDone();
}

void KxRunningSave::begin(const QString& recordDir, const QJsonObject& resumed)
{
    wait();
    m_folder = recordDir;
    if (!resumed.isEmpty())
        m_boards = boardNames(resumed);
}

bool KxRunningSave::writeHere(const KxRecordSnapshot& snapshot)
{
    const KxRecordWriter::Boards boards = m_writer->writeBoards(snapshot);
    // A file that names a board data file which is not on disk is never written: the one there
    // stays, and so does every file it names.
    if (!boards.complete
        || !KxDirHelper::saveJson(QFileInfo(KXEvaluationModel::runningFileName()).completeBaseName(),
            QJsonDocument(boards.document), m_folder))
        return false;
    // Only a file in place may let go of what the previous one named.
    dropSuperseded(boards.document);
    return true;
}

bool KxRunningSave::writeLater(KxRecordSnapshot snapshot)
{
    if (m_busy || m_folder.isEmpty())
        return false;
    m_busy = true;
    snapshot.recordDir = m_folder;
    m_pool.start(QRunnable::create([this, snapshot = std::move(snapshot)] {
        passGate();
        const bool written = writeHere(snapshot);
        {
            QMutexLocker lock(&m_mutex);
            m_done = true;
            m_outcome = written;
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
    KxRecordSnapshot here = snapshot;
    here.recordDir = m_folder;
    const bool done = writeHere(here);
    emit written(done);
    return done;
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
    bool outcome = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_done)
            return;
        m_done = false;
        outcome = m_outcome;
    }
    m_busy = false;
    emit written(outcome);
}

void KxRunningSave::end(const QJsonObject& written)
{
    while (m_busy)
        wait();
    if (m_folder.isEmpty())
        return;
    dropSuperseded(written);
    QFile::remove(m_folder + KXEvaluationModel::runningFileName());
    m_boards.clear();
    m_folder.clear();
}

QSet<QString> KxRunningSave::boardNames(const QJsonValue& value)
{
    QSet<QString> names;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            names.unite(boardNames(element));
        return names;
    }
    if (!value.isObject())
        return names;
    const QJsonObject object = value.toObject();
    const QString name = object.value(QStringLiteral("name")).toString();
    if (object.value(QStringLiteral("path")).toString() == QLatin1String("mutidata") && !name.isEmpty()
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.startsWith(QLatin1Char('.')))
        names.insert(name);
    for (auto it = object.begin(); it != object.end(); ++it)
        names.unite(boardNames(it.value()));
    return names;
}

void KxRunningSave::dropSuperseded(const QJsonObject& written)
{
    // The courseware pages and the overall evaluation get new board data files at every write;
    // those of the write before are named by nothing once the new one is on disk.
    const QSet<QString> now = boardNames(written);
    const QString boardDir = m_folder + QStringLiteral("mutidata/");
    for (const QString& name : qAsConst(m_boards)) {
        if (!now.contains(name))
            QFile::remove(boardDir + name);
    }
    m_boards = now;
}
