#pragma once

#include "core/kxdirhelper.h"
#include "evaluation/kxrecordsnapshot.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

// What a lesson's record folder holds of its evaluations: the finished record data.json, the
// running record file running.json of an evaluation that has not ended, and the board data files
// in mutidata/ that the two name, and the clips in video/, audio/ and memoir/ that those name. A
// clip is named by its path relative to the folder ("video/a.mp4"). A finish writes the running record file
// once more, with the digest of the record it is about to commit under "finishing"; a running record whose
// digest is that of the data.json on disk was replaced by it and is never offered again. Only plain files
// named plainly inside mutidata/ are ever removed, and none while mutidata/ is a link: nothing outside it.
// Any thread; no state but the folder.
class KxRecordFolder {
public:
    // `recordDir` ends in "/".
    explicit KxRecordFolder(QString recordDir);

    static QString recordFileName() { return KxDirHelper::recordFileName(); }
    static QString runningFileName() { return KxDirHelper::runningFileName(); }
    static QString boardFolderName() { return KxDirHelper::boardFolderName(); }
    // The key of the running record file that names the finished record replacing it.
    static QString finishingKey() { return QStringLiteral("finishing"); }

    // The board data file names that the references of a document hold: plain names only, so
    // that a reference read from disk never leads a removal out of the board data folder.
    static QSet<QString> boardNames(const QJsonValue& value);
    // What "finishing" holds for a record file of these bytes: their SHA-256, in hexadecimal.
    static QString digest(const QByteArray& bytes);

    // The board data files that the finished record on disk names into `names`; none without
    // one. False when data.json is there but cannot be read as a record: what it names is not
    // known, and nothing may be removed on the strength of it.
    bool finishedBoards(QSet<QString>* names) const;
    // The running record to go on with, or an empty object when there is none. A running record
    // that the finished record on disk replaced goes here, with the board data files the finished
    // record does not name; `replacedBy`, when given, then gets that finished record (else it is
    // emptied).
    QJsonObject takeRunning(QJsonObject* replacedBy = nullptr) const;
    // Removes the files of the board data folder that `named` does not hold (not its folders,
    // links or hidden files); how many went.
    int removeBoardsExcept(const QSet<QString>& named) const;
    // The files of the folder that the finished record on disk names: its board data files and
    // its clips, relative to the folder. Read once, this is the fixed list of what the record
    // archive takes from those folders: a file written after it is never in it.
    QSet<QString> finishedRecordFiles() const;
    // Whether the record archive takes the file at `relative`, given what the finished record
    // names (finishedRecordFiles): never the running record file; in the board data folder and
    // the clip folders only what the finished record names; anything else the folder holds.
    static bool inRecordArchive(const QString& relative, const QSet<QString>& finished);
    // digest() of the finished record file's bytes; that of no bytes without one.
    QString finishedDigest() const;

    // The clips the finished record on disk names; none without one. False when data.json is
    // there but cannot be read (see finishedBoards).
    bool finishedClips(QSet<QString>* clips) const;
    // The clips `document` (a record file's object) names, through its board data files on disk
    // and its imported clips.
    QSet<QString> clipsOf(const QJsonObject& document) const;
    // The clips an evaluation's snapshot names: its items' video and audio clips and its imported
    // clips.
    static QSet<QString> clipsOf(const KxRecordSnapshot& snapshot);
    // Removes the clip files at `clips` (plain files directly inside video/, audio/ or memoir/,
    // never a link nor anything through a linked folder); how many went.
    int removeClips(const QSet<QString>& clips) const;

private:
    QString m_dir;
};
