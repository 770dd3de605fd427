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
