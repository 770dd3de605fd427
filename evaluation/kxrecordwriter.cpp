#include "evaluation/kxrecordwriter.h"

#include "core/kxdirhelper.h"
#include "core/kxfilebatch.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxboarddataserializationhelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>
#include <QSet>

namespace {
QMutex& gateMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void()>& boardsWrittenGate()
{
    static std::function<void()> gate;
    return gate;
}

// A name in the board data folder that no file (nor link) has: the mark's own first, then its id
// with a suffix. Something else in the way (a folder) fails the write, as it always did.
QString newMarkFileName(const QString& boardDir, const QUuid& id)
{
    const auto taken = [&boardDir](const QString& name) {
        const QFileInfo file(boardDir + name);
        return file.isFile() || file.isSymLink();
    };
    QString name = KXBoardDataSerializationHelper::fileName(id);
    while (taken(name))
        name = id.toString() + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8)
            + QStringLiteral(".json");
    return name;
}
} // namespace

void KxRecordWriter::setBoardsWrittenGateForTesting(std::function<void()> gate)
{
    QMutexLocker lock(&gateMutex());
    boardsWrittenGate() = std::move(gate);
}

KxRecordWriter::Boards KxRecordWriter::writeBoards(const KxRecordSnapshot& snapshot)
{
    QMutexLocker lock(&m_mutex);
    const QString boardDir = snapshot.recordDir + KxDirHelper::boardFolderName() + QLatin1Char('/');
    Boards boards;
    // A link may lead anywhere, outside the lesson: nothing is written through it.
    if (QFileInfo(QDir::cleanPath(boardDir)).isSymLink()) {
        boards.complete = false;
        boards.throughLink = true;
        boards.failedPath = QDir::cleanPath(boardDir);
        logLine("KxRecordWriter::writeBoards",
            QStringLiteral("白板笔迹文件夹是一个链接, 不写入: %1")
                .arg(QDir::toNativeSeparators(boards.failedPath)));
    }
    KxDirHelper::ensureDir(boardDir);
    KxFileBatch batch;
    struct Written {
        QUuid id;
        QByteArray content;
        QString path;
        QString name;
        bool mark;
    };
    QVector<Written> written;
    const auto add = [&](const QUuid& id, const QString& name, const QByteArray& content, bool mark) {
        const QString path = boardDir + name;
        if (boards.failedPath.isEmpty())
            batch.add(path, content);
        written.append({ id, content, path, name, mark });
    };
    for (const KxBoardFile& file : snapshot.boards)
        add(file.id, KXBoardDataSerializationHelper::fileName(file.id), file.values.content(), false);
    QJsonArray records;
    for (const KxRecordRow& row : snapshot.records) {
        const KxRecordValues& record = *row.values;
        // A long lesson has thousands of marks, most of them unchanged since the last save or
        // read: their files are left as they are.
        const QByteArray content = record.board.content();
        const auto known = m_boardOnDisk.constFind(record.guid);
        QString name;
        if (known != m_boardOnDisk.constEnd() && known->content == content
            && QFileInfo(boardDir + known->name).isFile()) {
            name = known->name;
        } else {
            name = newMarkFileName(boardDir, record.guid);
            add(record.guid, name, content, true);
        }
        records.append(record.toJson(row.recordNum, KXBoardDataSerializationHelper::reference(name)));
    }
    // The files of one save go to the disk together: one sync for all of them, each file whole.
    const QStringList failedPaths = batch.commit();
    QSet<QString> failed(failedPaths.cbegin(), failedPaths.cend());
    if (!boards.failedPath.isEmpty()) {
        for (const Written& file : qAsConst(written))
            failed.insert(file.path);
    }
    boards.complete = failed.isEmpty();
    for (const Written& file : qAsConst(written)) {
        if (failed.contains(file.path)) {
            KXBoardDataSerializationHelper::logWriteFailure();
            if (boards.failedPath.isEmpty())
                boards.failedPath = file.path;
            m_boardOnDisk.remove(file.id);
        } else if (file.mark) {
            m_boardOnDisk.insert(file.id, { file.content, file.name });
        }
    }
    std::function<void()> gate;
    {
        QMutexLocker gateLock(&gateMutex());
        gate = boardsWrittenGate();
    }
    if (gate)
        gate();
    boards.document = snapshot.parts;
    boards.document.insert(QStringLiteral("evaluationRecord"),
        QJsonObject { { QStringLiteral("tickCount"), snapshot.tickCount },
            { QStringLiteral("previewEditCount"), snapshot.previewEditCount },
            { QStringLiteral("records"), records } });
    return boards;
}

QString KxRecordWriter::Boards::failure() const
{
    if (complete)
        return QString();
    const QString path = QDir::toNativeSeparators(failedPath);
    return throughLink ? QStringLiteral("白板笔迹文件夹是一个链接, 不往里写: %1").arg(path)
                       : QStringLiteral("写白板笔迹文件失败: %1").arg(path);
}

void KxRecordWriter::remember(const QUuid& id, const QByteArray& content, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_boardOnDisk.insert(id, { content, name });
}
