/*
 * Both public shortcuts pass their kind to one routine, which reads the environment on each call
 * and then either appends a report line or blocks on a box.
 */
#include "app/kxmessagebox.h"

#include <QFile>
#include <QMessageBox>

void KxMessageBox::information(const QString& title, const QString& text)
{
    show(Kind::Information, title, text);
}

void KxMessageBox::warning(const QString& title, const QString& text)
{
    show(Kind::Warning, title, text);
}

void KxMessageBox::show(Kind kind, const QString& title, const QString& text)
{
    const QString report = qEnvironmentVariable("VELMORA_MESSAGEBOX_REPORT");
    if (!report.isEmpty()) {
        QFile file(report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QString kindName
                = kind == Kind::Warning ? QStringLiteral("warning") : QStringLiteral("information");
            file.write((kindName + QLatin1Char('\t') + title + QLatin1Char('\t') + text + QLatin1Char('\n'))
                           .toUtf8());
        }
        // Reached even when the file could not be opened, so report mode never falls back to a
        // blocking window.
        return;
    }
    QMessageBox box(kind == Kind::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
        QMessageBox::Ok);
    // Runs a nested event loop: timers and slots can still fire before the caller continues.
    box.exec();
}
