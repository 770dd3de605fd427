#pragma once

// What the benchmarks of the GUI thread's stalls around a long camera recording share: the
// probe of the GUI thread, the recording (made once with ffmpeg) and the machine's load.
#include "account/kxaccountdetails.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace RecordingBench {

inline QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The longest gap of a 1 ms timer on this thread while the event loop runs until `done` holds
// (or `limitMs` passed), less the 1 ms it waits on its own. `first` runs once, from the first
// tick, and counts as a gap of its own.
inline double longestStall(
    const std::function<bool()>& done, int limitMs, const std::function<void()>& first = {})
{
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    double longest = 0;
    bool started = !first;
    QEventLoop loop;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!started) {
            started = true;
            first();
        }
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = qMax(longest, (now - last) / 1e6 - probe.interval());
        last = now;
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    probe.start(1);
    loop.exec();
    return longest;
}

// A fragmented MP4 of `seconds` of a moving test picture and a tone, made once (kept in the
// temporary folder for later runs).
inline QString longRecording(int seconds)
{
    const QString path = QDir::tempPath() + QStringLiteral("/velmora-bench-recording-%1s.mp4").arg(seconds);
    if (QFileInfo(path).size() > 0)
        return path;
    out() << QStringLiteral("making a %1 s recording with ffmpeg (once)…").arg(seconds) << Qt::endl;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=15",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", QString::number(seconds),
            "-c:v", "libx264", "-preset", "veryfast", "-b:v", "700k", "-g", "15", "-c:a", "aac", "-b:a",
            "32k", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", path + ".part.mp4" });
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0 || !QFile::rename(path + ".part.mp4", path))
        return QString();
    return path;
}

inline bool copyTo(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The recording of `seconds`, with the user's data folder set to `data` (account 1 signed in)
// and the load and the idle GUI thread's floor printed; empty when ffmpeg failed.
inline QString setUp(int seconds, const QTemporaryDir& data)
{
    const QString recording = longRecording(seconds);
    if (recording.isEmpty()) {
        out() << "no recording: ffmpeg failed" << Qt::endl;
        return QString();
    }
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    KxAccountDetails::instance()->setAccountId(1);
    out() << QStringLiteral("load average before: %1; recording of %2 s, %3 MB")
                 .arg(loadAverage())
                 .arg(seconds)
                 .arg(QFileInfo(recording).size() / 1e6, 0, 'f', 1)
          << Qt::endl;
    const double idle = longestStall([] { return false; }, 3000);
    out() << QStringLiteral("idle GUI thread for 3000 ms: longest stall %1 ms").arg(idle, 0, 'f', 2)
          << Qt::endl;
    return recording;
}

} // namespace RecordingBench
