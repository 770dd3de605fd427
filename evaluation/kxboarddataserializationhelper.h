#pragma once

#include "evaluation/kxboardvalues.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

class KxAVRecordModel;
class KxTextMutidataNotesModel;

// Writes an item's board data (the whiteboard text with its video clips, audio clips and text
// notes) into a file of its own in the lesson's "mutidata/" folder, and reads it back. The
// record file keeps only the small reference object {"name", "path"} instead. No state.
class KXBoardDataSerializationHelper {
public:
    KXBoardDataSerializationHelper() = delete;

    // Writes "{item id}.json" (compact) and returns its reference object, also when the file
    // could not be written (that failure is logged). Any of the lists may be null; a null list
    // leaves its key out.
    static QJsonObject toJson(const QUuid& courseId, const QUuid& itemId, const QString& boardData,
        KxAVRecordModel* videoRecord, KxAVRecordModel* audioRecord, KxTextMutidataNotesModel* textRecord);

    // The reference of a new board data file, under a new item id: written at once (as toJson),
    // or, with `boards`, listed there with its values for the caller to write.
    static QJsonObject toNewFile(const QUuid& courseId, const QString& boardData,
        KxAVRecordModel* videoRecord, KxAVRecordModel* audioRecord, KxTextMutidataNotesModel* textRecord,
        QVector<KxBoardFile>* boards);

    // The pieces of toJson, for writers that skip a file whose content has not changed: the
    // reference object of an item and the file it names.
    // The log line of a board data file that could not be written.
    static void logWriteFailure();
    static QJsonObject reference(const QUuid& itemId);
    // The reference object of the file `fileName` in the board data folder.
    static QJsonObject reference(const QString& fileName);
    // The name of the file in the board data folder that a reference object names; empty when it
    // names none there, or a name that is no plain file name.
    static QString nameIn(const QJsonObject& reference);
    static QString filePath(const QUuid& courseId, const QUuid& itemId);
    // The file's name inside the board data folder.
    static QString fileName(const QUuid& itemId);

    // Reads the file a reference object names and fills the text and the given lists; a list
    // whose key is missing is emptied. A reference that leaves the board data folder, a missing,
    // unreadable or unparsable file is logged and leaves text and lists as they were.
    static void fromJson(const QUuid& courseId, const QJsonObject& reference, QString* boardData,
        KxAVRecordModel* videoRecord, KxAVRecordModel* audioRecord, KxTextMutidataNotesModel* textRecord);
};
