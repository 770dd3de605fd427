#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

// The program's one log. Each run writes a file of its own, log/main/main{uuid}.log under the
// data folder, made on the first line; a run that logs nothing leaves no file. Every line is
// "<yyyyMMdd hh:mm:ss.zzz> text" in local time, UTF-8, flushed at once. Control characters of the
// text (line breaks among them) are written as escapes, so each call makes exactly one line. Any
// thread may write; the mutex keeps each line whole. Callers write "Class::method, message" and
// never a password, token or authorisation value.
class KxLogWriter {
public:
    static KxLogWriter& instance();

    void write(const QString& text);

    KxLogWriter(const KxLogWriter&) = delete;
    KxLogWriter& operator=(const KxLogWriter&) = delete;

private:
    KxLogWriter();
    ~KxLogWriter() = default;

    // The local time text of the UTC millisecond utcMs. The offset from UTC is looked up once per
    // UTC minute: the C library checks the zone files on every local time conversion, which cost
    // more than the rest of a line, and zone offsets only ever change on a whole minute.
    QString timeText(qint64 utcMs);

    QFile m_file;
    QMutex m_mutex;
    // All guarded by the mutex.
    qint64 m_offsetMinuteStart = -1; // UTC ms of the minute the offset was looked up for
    qint64 m_offsetMs = 0;
    // The time stamp text of the millisecond m_stampMs.
    qint64 m_stampMs = 0;
    QString m_stamp;
};

// Writes the line "tag, message" through the one writer: the form every caller uses, with the tag
// naming the writing function ("Class::method").
void logLine(const char* tag, const QString& message);
void logLine(const QString& tag, const QString& message);
