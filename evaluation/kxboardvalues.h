#pragma once

#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxtextnote.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

class KxTextMutidataNotesModel;

// The board data of one item (its whiteboard text, video clips, audio clips and text notes) as
// plain values: copied from the item on the GUI thread, turned into the item's board data file
// on any thread.
struct KxBoardValues {
    QString board;
    bool hasVideo = false;
    bool hasAudio = false;
    bool hasText = false;
    QVector<KxAVClip> video;
    QVector<KxAVClip> audio;
    QVector<KxTextNoteValues> text;

    // Any of the lists may be null; a null list leaves its key out of the file.
    static KxBoardValues of(const QString& board, const KxAVRecordModel* video, const KxAVRecordModel* audio,
        const KxTextMutidataNotesModel* text);
    // The board data file's object, and the file's content (compact).
    QJsonObject document() const;
    QByteArray content() const;

    // Reads a board data file's object back into the board text and the given lists (any of
    // them may be null); a list whose key the object lacks is emptied.
    static void read(const QJsonObject& document, QString* board, KxAVRecordModel* video,
        KxAVRecordModel* audio, KxTextMutidataNotesModel* text);
    // The file names of the video clips (or, with `audio`, the audio clips) that a board data
    // file's object lists, as written (not checked).
    static QStringList clipNames(const QJsonObject& document, bool audio);
};

// A board data file still to be written: the item id that names it and what it holds.
struct KxBoardFile {
    QUuid id;
    KxBoardValues values;
};
