#pragma once

#include <QList>
#include <QString>
#include <QUuid>

class KXCoursewareModel;
class KXRecord;
class KxMemoirModel;

// Copies what an evaluation recorded into a folder the user chose: the imported lesson
// recordings as "实录" files, the pictures and clips of the time-line records into "笔记本" and
// those of the courseware pages into "课件", all inside a folder named after the evaluation. No
// state; GUI thread (it reads models).
class KxEvaluationExporter {
public:
    // What is exported; every pointer is borrowed from the evaluation and may be null.
    struct Sources {
        QUuid courseId; // the lesson whose image folder holds the records' pictures
        QString recordName; // names the export folder
        const KxMemoirModel* memoirs = nullptr;
        QList<KXRecord*> records; // time-line order
        const KXCoursewareModel* coursewares = nullptr;
    };

    KxEvaluationExporter() = delete;

    // The name with each of / : * ? " < > | and \ replaced by a space, trimmed.
    static QString safeName(const QString& name);

    // Exports into exportPath + "/" + safeName(recordName): 0 when something was exported (a
    // copy was tried, or a record's pictures were taken up), -1 when there was nothing, -2 when
    // the folder cannot be made. Existing files are never overwritten; single failed copies are
    // not reported. Folders this export made and left empty are removed again; folders that
    // were there before are never removed.
    static int exportTo(const QString& exportPath, const Sources& sources);
};
