/*
 * Routes the request for a file path to an installed function if there is one, else to Qt's
 * dialog.
 */
#include "evaluation/kxfiledialog.h"

#include <QFileDialog>

namespace {
KxFileDialog::Answer& installedAnswer()
{
    // Empty until set, so the dialog is the default.
    static KxFileDialog::Answer answer;
    return answer;
}
} // namespace

QString KxFileDialog::getOpenFileName(const QString& title, const QString& folder, const QString& filter)
{
    if (installedAnswer())
        return installedAnswer()(title, folder, filter);
    return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
}

void KxFileDialog::setAnswerForTesting(Answer answer)
{
    installedAnswer() = std::move(answer);
}
