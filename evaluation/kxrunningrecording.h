#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <functional>

class KxAVRecordModel;

// The camera recording that runs during an evaluation, as the running record file names it
// ("recording": its temporary file's name, the second of the lesson it began at and the id of the
// mark it is for, the null id for the lesson as a whole), so that a recording cut off by a kill
// is recovered when the evaluation goes on: made into a plain clip (KxCutRecording) and listed
// with the length its file holds, with the clips of its mark. GUI thread.
class KxRunningRecording {
public:
    // Notes the recording into `path` (a file directly in the temporary video folder), begun at
    // `beginTick`, for `mark`; an empty path (or one elsewhere) forgets it.
    void note(const QString& path, int beginTick, const QUuid& mark);
    void clear() { note(QString(), 0, QUuid()); }
    // Forgets the recording once its file has left the temporary folder (kept as a clip).
    void forgetIfTaken();
    bool isEmpty() const { return m_file.isEmpty(); }
    // The running record's "recording" object; empty when none is noted.
    QJsonObject toJson() const;

    // What recover() did, for the teacher, and the cut file to remove once the running record
    // names the recovered clip (empty when none).
    struct Recovered {
        QString notice;
        QString leftover;
    };
    // Recovers the recording `note` (a running record's "recording" object) names into the clip
    // list that `clipsOf` gives for its mark's id (the lesson's own list for an id it does not
    // know), whose files lie in `videoFolder`. A file with nothing playable is removed; one that
    // cannot be copied stays where it is. Nothing for an empty note.
    static Recovered recover(const QJsonObject& note, const QString& videoFolder,
        const std::function<KxAVRecordModel*(const QUuid&)>& clipsOf);

    // The temporary video folder.
    static QString folder();

private:
    QString m_file;
    int m_beginTick = 0;
    QUuid m_mark;
};
