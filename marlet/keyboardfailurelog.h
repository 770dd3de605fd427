#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// The daily log of failed keyboard starts: one file a day in "<data location>/log/virtualkeyborad/",
// named "yyyy_MM_dd_Virtualkeyborad.log", one line per failure.
class KeyboardFailureLog {
public:
    using Clock = std::function<QDateTime()>;

    // The folder, with a trailing "/".
    static QString folder();
    static QString fileName(const QDate& day);

    // Appends "yyyy_MM_dd hh:mm:ss.zzz <folder>\n\r" (local time) to the day's file, creating the
    // folder when missing. A file that cannot be opened leaves no trace; returns whether the line
    // was written.
    static bool append();

    // Replaces the local clock (an empty function restores it); for tests.
    static void setClockForTesting(Clock clock);
};
