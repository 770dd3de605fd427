#pragma once

#include "core/kxdirhelper.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

// What a lesson's record folder holds of its evaluations: the finished record data.json, the
// running record file running.json of an evaluation that has not ended, and the board data files
// in mutidata/ that the two name. A finish writes the running record file once more, with the
// digest of the record it is about to commit under "finishing"; a running record whose digest
// is that of the data.json on disk was replaced by it and is never offered again. Only plain
// files named plainly inside mutidata/ are ever removed, and none while mutidata/ is a link:
// nothing outside it. Any thread; no state but the folder.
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
    // What the record archive leaves out, relative to the folder: the running record file, every
    // board data file that the finished record does not name, and the clips (video/, audio/,
    // memoir/) that only the running record names.
    QStringList outsideFinishedRecord() const;

private:
    // The clips `document` names, through its board data files on disk and its imported clips,
    // relative to the folder ("video/...", "audio/...", "memoir/...").
    QSet<QString> clipsOf(const QJsonObject& document) const;

    QString m_dir;
};
