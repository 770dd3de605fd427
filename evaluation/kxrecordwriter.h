#pragma once

#include "evaluation/kxrecordsnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QUuid>

#include <functional>

// Makes an evaluation's record document (for data.json, or the running record file) from a
// snapshot and writes the board data files it names, together (see KxFileBatch), on whatever
// thread calls it; the caller then writes the document. It knows what each mark's board data
// file holds, so that a long lesson does not write the files of its unchanged marks again.
// A board data file on disk is never written again: a new content goes into a file of a new
// name, so that a record on disk (the running record, the finished one) never names a file that
// changed under it; the files that no record names any more go once the record that replaced
// them is in place (KxRunningSave, KxRecordFolder). A mark's first file is named after its id.
// Nothing is written while the board data folder is a link.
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
        // Nothing was written because the board data folder (failedPath) is a link.
        bool throughLink = false;
        // Why the files are not all on disk, in the teacher's words; empty when complete.
        QString failure() const;
    };

    Boards writeBoards(const KxRecordSnapshot& snapshot);
    // Called on the writing thread once the board data files of a write are on disk, before the
    // caller writes the document, so that a test can stop (kill) the program there; none by
    // default.
    static void setBoardsWrittenGateForTesting(std::function<void()> gate);
    // What a mark's board data file `name` (in the board data folder) holds as read from the disk.
    void remember(const QUuid& id, const QByteArray& content, const QString& name);

private:
    struct OnDisk {
        QByteArray content;
        QString name;
    };
    QMutex m_mutex;
    // The content and name of each mark's board data file as last written or read, by record id.
    QHash<QUuid, OnDisk> m_boardOnDisk;
};
