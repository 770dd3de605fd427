#pragma once

#include <QString>

// The values of one text note, shared between a note list and the item that QML binds to.
struct KxTextNote {
    QString textColor;
    QString textContent;
    // 32 lower-case hexadecimal digits, no braces, no dashes.
    QString textGuid;
    int textSize = 0;
    double textPointX = 0;
    double textPointY = 0;
};

// A note with the vertical base its list keeps beside it: what the list's JSON holds, as plain
// values that any thread may read.
struct KxTextNoteValues {
    KxTextNote note;
    double fixedTextPointY = 0;
};
