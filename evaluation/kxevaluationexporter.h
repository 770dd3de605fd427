#pragma once

#include <QList>
#include <QString>
#include <QUuid>

class KXCoursewareModel;
class KXOverallEvaluationModel;
class KXRecord;
class KxMemoirModel;

// Copies what an evaluation recorded into a folder the user chose: the imported lesson
// recordings as "实录" files, the pictures and clips of the time-line records into "笔记本" and
// those of the courseware pages into "课件", those of the lesson as a whole (the overall
// evaluation and its items) into "整节课", all inside a folder named after the evaluation. Every
// file gets a name of its own: one that is taken (by the user's file, or by another record of the
// same second) is followed by "_1", "_2", ... No state; GUI thread (it reads models).
class KxEvaluationExporter {
public:
    // What is exported; every pointer is borrowed from the evaluation and may be null.
    struct Sources {
        QUuid courseId; // the lesson whose image folder holds the records' pictures
        QString recordName; // names the export folder
        const KxMemoirModel* memoirs = nullptr;
        QList<KXRecord*> records; // time-line order
        const KXCoursewareModel* coursewares = nullptr;
        const KXOverallEvaluationModel* overall = nullptr;
    };

    KxEvaluationExporter() = delete;

    // The name with each of / : * ? " < > | and \ replaced by a space, trimmed.
    static QString safeName(const QString& name);

    // Exports into exportPath + "/" + safeName(recordName): 0 when something was exported and
    // every recording, clip and picture file there is was copied (a record's pictures taken up
    // count, as do pictures its board names that are gone), -1 when there was nothing, -2 when
    // the folder cannot be made, -3 when a file could not be copied or a listed clip's file is
    // missing: `failure` (may be null) then says which and why. Existing files are never
    // overwritten. Folders this export made and left empty are removed again; folders that were
    // there before are never removed.
    static int exportTo(const QString& exportPath, const Sources& sources, QString* failure = nullptr);
};
