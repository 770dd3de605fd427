#include "evaluation/kxrecordwriter.h"

#include "core/kxdirhelper.h"
#include "core/kxfilebatch.h"
#include "evaluation/kxboarddataserializationhelper.h"

#include <QFile>
#include <QJsonArray>
#include <QMutexLocker>
#include <QSet>

KxRecordWriter::Boards KxRecordWriter::writeBoards(const KxRecordSnapshot& snapshot)
{
    QMutexLocker lock(&m_mutex);
    const QString boardDir = snapshot.recordDir + QStringLiteral("mutidata/");
    KxDirHelper::ensureDir(boardDir);
    KxFileBatch batch;
    struct Written {
        QUuid id;
        QByteArray content;
        QString path;
        bool mark;
    };
    QVector<Written> written;
    for (const KxBoardFile& file : snapshot.boards) {
        const QString path = boardDir + KXBoardDataSerializationHelper::fileName(file.id);
        const QByteArray content = file.values.content();
        batch.add(path, content);
        written.append({ file.id, content, path, false });
    }
    QJsonArray records;
    for (const KxRecordRow& row : snapshot.records) {
        const KxRecordValues& record = *row.values;
        // A long lesson has thousands of marks, most of them unchanged since the last save or
        // read: their files are left as they are.
        const QByteArray content = record.board.content();
        const QString path = boardDir + KXBoardDataSerializationHelper::fileName(record.guid);
        const auto known = m_boardOnDisk.constFind(record.guid);
        if (known == m_boardOnDisk.constEnd() || *known != content || !QFile::exists(path)) {
            batch.add(path, content);
            written.append({ record.guid, content, path, true });
        }
        records.append(record.toJson(row.recordNum, KXBoardDataSerializationHelper::reference(record.guid)));
    }
    // The files of one save go to the disk together: one sync for all of them, each file whole.
    const QStringList failedPaths = batch.commit();
    const QSet<QString> failed(failedPaths.cbegin(), failedPaths.cend());
    Boards boards;
    boards.complete = failed.isEmpty();
    for (const Written& file : qAsConst(written)) {
        if (failed.contains(file.path)) {
            KXBoardDataSerializationHelper::logWriteFailure();
            if (boards.failedPath.isEmpty())
                boards.failedPath = file.path;
            m_boardOnDisk.remove(file.id);
        } else if (file.mark) {
            m_boardOnDisk.insert(file.id, file.content);
        }
    }
    boards.document = snapshot.parts;
    boards.document.insert(QStringLiteral("evaluationRecord"),
        QJsonObject { { QStringLiteral("tickCount"), snapshot.tickCount },
            { QStringLiteral("previewEditCount"), snapshot.previewEditCount },
            { QStringLiteral("records"), records } });
    return boards;
}

void KxRecordWriter::remember(const QUuid& id, const QByteArray& content)
{
    QMutexLocker lock(&m_mutex);
    m_boardOnDisk.insert(id, content);
}
