#pragma once

#include "evaluation/kxrecordsnapshot.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <memory>

class KxRecordWriter;
class KxRunningSave;

// The record files of one lesson's evaluation: the finished record data.json and the running
// record running.json of an evaluation that has not ended, with the board data files they name
// (see KxRecordFolder). The evaluation model hands every read and write of the two to it. The
// lesson's record folder is that of the account signed in at the time of each call; the running
// record stays in the folder it was begun in. GUI thread; the running writes run on the worker of
// running().
class KxRecordStore {
public:
    explicit KxRecordStore(const QUuid& courseId);
    // Lets a running write end first.
    ~KxRecordStore();

    KxRecordStore(const KxRecordStore&) = delete;
    KxRecordStore& operator=(const KxRecordStore&) = delete;

    // The running record's writes (owned).
    KxRunningSave* running() const { return m_running.get(); }
    // What the writes know of the board data files on disk; shared with the running writes.
    KxRecordWriter& writer() const { return *m_writer; }

    // Writes the board data files and then data.json from `snapshot` (its recordDir is set
    // here). With `finishing`, the record takes the running record's place: the running record
    // first names it, the lesson is marked finished (its record row's IsFinish, under
    // `recordName`) once data.json is on disk, and the running record goes last. Why it was not
    // written (logged), or empty: the files on disk then stay as they were.
    QString writeFinished(KxRecordSnapshot snapshot, bool finishing, const QString& recordName);

    // What the finished record on disk holds, for the teacher: "16 个标记, 时长 07:38"; empty
    // without one.
    QString finishedSummary() const;

    // The running record to go on with, or an empty object (see KxRecordFolder::takeRunning).
    // One that the finished record replaced goes here, and the lesson is marked finished if a
    // kill kept the finish from doing so.
    QJsonObject takeRunning() const { return takeRunning(m_courseId); }
    // The same for any lesson, without a store of its own (the home row asks for every lesson).
    static QJsonObject takeRunning(const QUuid& courseId);

private:
    QUuid m_courseId;
    QSharedPointer<KxRecordWriter> m_writer;
    std::unique_ptr<KxRunningSave> m_running;
};
