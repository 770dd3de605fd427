/*
 * Appends one line per call to a log file picked by date. append() gets its time from now(), which
 * asks a replaceable clock under the mutex that setClockForTesting() shares.
 */
#include "marlet/keyboardfailurelog.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex clockMutex;
KeyboardFailureLog::Clock testClock;

QDateTime now()
{
    // The clock runs while the lock is held, so it must not call setClockForTesting() itself.
    QMutexLocker lock(&clockMutex);
    return testClock ? testClock() : QDateTime::currentDateTime();
}
} // namespace

QString KeyboardFailureLog::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation)
        + QStringLiteral("/log/virtualkeyborad/");
}

QString KeyboardFailureLog::fileName(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral("_Virtualkeyborad.log");
}

bool KeyboardFailureLog::append()
{
    // Read once, so a call around midnight cannot put a line stamped with one day into another
    // day's file.
    const QDateTime time = now();
    const QString dir = folder();
    QDir().mkpath(dir);
    QFile file(dir + fileName(time.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    const QString line = time.toString(QStringLiteral("yyyy_MM_dd hh:mm:ss.zzz")) + QLatin1Char(' ') + dir
        + QStringLiteral("\n\r");
    return file.write(line.toUtf8()) >= 0;
}

void KeyboardFailureLog::setClockForTesting(Clock clock)
{
    QMutexLocker lock(&clockMutex);
    testClock = std::move(clock);
}
