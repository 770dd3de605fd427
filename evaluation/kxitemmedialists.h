#pragma once

#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxtextmutidatanotesmodel.h"

#include <QUuid>

// The video clips, audio clips and text notes that every item with board data owns (a mark, a
// courseware page, the overall evaluation and each of its first-level items). The lists are
// children of the owner and owned by the program, never by the QML engine.
struct KxItemMediaLists {
    KxAVRecordModel* video = nullptr;
    KxAVRecordModel* audio = nullptr;
    KxTextMutidataNotesModel* text = nullptr;

    static KxItemMediaLists create(QObject* owner, const QUuid& courseId);
};
