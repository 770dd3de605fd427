#include "core/kxlogwriter.h"

#include "core/kxdirhelper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace {
constexpr qint64 kMsPerMinute = 60 * 1000;
constexpr qint64 kMsPerDay = 24 * 60 * kMsPerMinute;

qint64 floorDiv(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

void appendDigits(QString& out, int value, int width)
{
    out += QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Breaks a line or steers a terminal: the C0 and C1 controls, DEL and the Unicode line and
// paragraph separators.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

// The text with every control character written as an escape (backslash and n, r or t, else
// backslash, u and four hexadecimal digits), so that one call makes one line whatever the text
// holds: a name typed into the sign-in page cannot start a line of its own.
QString escapedControls(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!isControl(c))
            out += c;
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}
} // namespace

KxLogWriter& KxLogWriter::instance()
{
    static KxLogWriter writer;
    return writer;
}

KxLogWriter::KxLogWriter()
{
    const QString sep = QDir::separator();
    const QString folder = QDir::toNativeSeparators(KxDirHelper::dataDir()) + sep + QStringLiteral("log")
        + sep + QStringLiteral("main");
    // The log names lessons and accounts: its folder and files are the user's alone.
    KxDirHelper::ensureDir(folder);

    // "main.log" made unique for the run: main{uuid}.log
    QString name = QStringLiteral("main.log");
    const QString suffix = QFileInfo(name).suffix();
    name.remove(QLatin1Char('.') + suffix);
    name += QUuid::createUuid().toString() + QLatin1Char('.') + suffix;

    m_file.setFileName(folder + sep + name);
    // A log that cannot be opened loses its lines silently; the program goes on.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Text))
        m_file.setPermissions(KxDirHelper::privateFilePermissions());
}

QString KxLogWriter::timeText(qint64 utcMs)
{
    const qint64 minuteStart = floorDiv(utcMs, kMsPerMinute) * kMsPerMinute;
    if (minuteStart != m_offsetMinuteStart) {
        m_offsetMs
            = qint64(QDateTime::fromMSecsSinceEpoch(minuteStart, Qt::LocalTime).offsetFromUtc()) * 1000;
        m_offsetMinuteStart = minuteStart;
    }
    const qint64 localMs = utcMs + m_offsetMs;
    const qint64 day = floorDiv(localMs, kMsPerDay);
    const int msOfDay = int(localMs - day * kMsPerDay);
    const QDate date = QDate(1970, 1, 1).addDays(day);

    QString text;
    text.reserve(21);
    appendDigits(text, date.year(), 4);
    appendDigits(text, date.month(), 2);
    appendDigits(text, date.day(), 2);
    text += QLatin1Char(' ');
    appendDigits(text, msOfDay / 3600000, 2);
    text += QLatin1Char(':');
    appendDigits(text, msOfDay / 60000 % 60, 2);
    text += QLatin1Char(':');
    appendDigits(text, msOfDay / 1000 % 60, 2);
    text += QLatin1Char('.');
    appendDigits(text, msOfDay % 1000, 3);
    return text;
}

void KxLogWriter::write(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    // Formatting the local time and setting up a text stream cost several times the write itself;
    // lines written within the same millisecond share one time stamp text.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != m_stampMs || m_stamp.isEmpty()) {
        m_stampMs = now;
        m_stamp = timeText(now);
    }
    const QString line = QStringLiteral("<%1> %2\n").arg(m_stamp, escapedControls(text));
    m_file.write(line.toUtf8());
    m_file.flush();
}

void logLine(const char* tag, const QString& message)
{
    KxLogWriter::instance().write(QStringLiteral("%1, %2").arg(QLatin1String(tag), message));
}

void logLine(const QString& tag, const QString& message)
{
    KxLogWriter::instance().write(QStringLiteral("%1, %2").arg(tag, message));
}
