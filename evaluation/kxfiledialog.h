#pragma once

#include <QString>

#include <functional>

// The one place where the evaluation asks the user for a file to open. Tests install an answer
// so that no window opens; the product shows the platform's dialog without a parent window.
class KxFileDialog {
public:
    using Answer = std::function<QString(const QString& title, const QString& folder, const QString& filter)>;

    KxFileDialog() = delete;

    // The chosen path, or an empty text when the user cancels.
    static QString getOpenFileName(const QString& title, const QString& folder, const QString& filter);

    // For tests only: every later call returns what `answer` gives (an empty function restores
    // the dialog).
    static void setAnswerForTesting(Answer answer);
};
