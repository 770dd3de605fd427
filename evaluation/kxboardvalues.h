#pragma once

#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxtextnote.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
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
};

// A board data file still to be written: the item id that names it and what it holds.
struct KxBoardFile {
    QUuid id;
    KxBoardValues values;
};
