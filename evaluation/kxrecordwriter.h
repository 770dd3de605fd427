#pragma once

#include "evaluation/kxrecordsnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QUuid>

// Makes an evaluation's record document (for data.json, or the running record file) from a
// snapshot and writes the board data files it names, together (see KxFileBatch), on whatever
// thread calls it; the caller then writes the document. It knows what each mark's board data
// file holds, so that a long lesson does not write the files of its unchanged marks again.
// One write at a time; a second caller waits for the first.
class KxRecordWriter {
public:
    struct Boards {
        // The record document; with the snapshot's time line only, {"evaluationRecord"} alone.
        QJsonObject document;
        // Whether every board data file the document names is on disk with its content.
        bool complete = true;
        // The first board data file that could not be written; empty when complete. Each one
        // that failed keeps what it held before.
        QString failedPath;
    };

    Boards writeBoards(const KxRecordSnapshot& snapshot);
    // What a mark's board data file holds as read from the disk.
    void remember(const QUuid& id, const QByteArray& content);

private:
    QMutex m_mutex;
    // The content of each mark's board data file as last written or read, by record id.
    QHash<QUuid, QByteArray> m_boardOnDisk;
};
