#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// The clip of a camera recording that an evaluation's finished record (data.json) names but does
// not list yet: one whose keep was not done when the evaluation ended (it could not be kept, or
// was still on its way). The record holds the recording session's note of it under "recording"
// (its file in the temporary capture folder, its mark, its clip-to-be and, for a held one, why it
// was not kept), which readers that do not know the key pass over. Once the clip's file is in the
// video folder it is listed under its mark, or the lesson's own clips when the record has no
// such mark, and the note goes, in one write of data.json. Any thread; no state but the folder.
class KxFinishedClip {
public:
    KxFinishedClip() = delete;

    // The key of the note in data.json (and in the running record).
    static QString noteKey() { return QStringLiteral("recording"); }

    // The note that data.json of `recordDir` (ending in "/") holds; empty without one or without
    // a readable record.
    static QJsonObject note(const QString& recordDir);
    // Writes data.json again with `note`, or without one for an empty note. Why it was not
    // written, in the teacher's words; empty when it was (or no record is there to hold it).
    static QString writeNote(const QString& recordDir, const QJsonObject& note);
    // Lists the clip `clip` (a file of the video folder) begun at `beginTick`, `seconds` long,
    // under the mark `mark` of data.json (the lesson's own clips for a mark it does not hold),
    // and drops the note. A clip listed there already is not listed twice. Why it was not
    // written; empty when it was.
    static QString list(
        const QString& recordDir, const QUuid& mark, const QString& clip, int beginTick, int seconds);
};
