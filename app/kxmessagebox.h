#pragma once

#include <QString>

// The program's modal message boxes: no parent, only an OK button. When the environment variable
// VELMORA_MESSAGEBOX_REPORT names a file, a box is not shown; its kind, title and text are
// appended to that file as one line "kind<TAB>title<TAB>text" (UTF-8), so that a process test can
// read what the user would have seen without a window that blocks.
class KxMessageBox {
public:
    enum class Kind { Information, Warning };

    KxMessageBox() = delete;

    static void information(const QString& title, const QString& text);
    static void warning(const QString& title, const QString& text);
    static void show(Kind kind, const QString& title, const QString& text);
};
