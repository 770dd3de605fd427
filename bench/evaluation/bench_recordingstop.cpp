// 停止录像 of a long camera recording (15 minutes by default, some 80 MB) in a running evaluation
// of a mark every 4 s: how long the GUI thread stops at worst while the clip is kept, against
// what the stop used to hold it for (the recorder's rewrite of the whole file into a plain MP4,
// then the copy into the lesson's video folder, both on the GUI thread).
// The recording is made once with ffmpeg (a fragmented MP4, as the recorder writes while it
// records) and kept in the temporary folder for later runs. A 1 ms probe timer on the GUI thread
// gives the longest gap between two of its ticks, less the 1 ms it waits on its own; an idle
// phase first shows the machine's own floor.
// Usage: bench_recordingstop [seconds]   (the recording's length, 900 by default). Target: the
// longest stall <= 16 ms.
#include "account/kxaccountdetails.h"
#include "capstan/capstan.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxcliptakeover.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordingsession.h"

#include <QCoreApplication>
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

namespace {
constexpr double kTargetMs = 16;
constexpr int kMarkEverySeconds = 4;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The longest gap of a 1 ms timer on this thread while the event loop runs until `done` holds
// (or `limitMs` passed), less the 1 ms it waits on its own.
double longestStall(const std::function<bool()>& done, int limitMs)
{
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    double longest = 0;
    QEventLoop loop;
    QObject::connect(&probe, &QTimer::timeout, [&] {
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

// A fragmented MP4 of `seconds` of a moving test picture and a tone, made once.
QString longRecording(int seconds)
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

bool copyTo(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = qMax(10, argc > 1 ? QByteArray(argv[1]).toInt() : 900);
    const QString recording = longRecording(seconds);
    if (recording.isEmpty()) {
        out() << "no recording: ffmpeg failed" << Qt::endl;
        return 1;
    }
    QTemporaryDir data;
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

    const QUuid lesson = QUuid::createUuid();
    const QString temporary = KxRecordingSession::captureFolder() + QLatin1Char('/');

    // Before: the rewrite and the copy, on this thread.
    {
        const QString cut = temporary + QStringLiteral("before.mp4");
        if (!copyTo(recording, cut))
            return 1;
        QElapsedTimer timer;
        timer.start();
        const QByteArray name = cut.toUtf8();
        const int rewritten = CapstanRemuxToPlain(name.constData(), name.constData());
        const double rewriteMs = timer.nsecsElapsed() / 1e6;
        const bool copied = KxClipTakeover::copyNew(cut, KxDirHelper::videoDir(lesson) + "before.mp4");
        const double totalMs = timer.nsecsElapsed() / 1e6;
        QFile::remove(cut);
        QFile::remove(KxDirHelper::videoDir(lesson) + "before.mp4");
        out() << QStringLiteral(
            "before (rewrite %1, copy %2): GUI thread held %3 ms (rewrite %4 ms, copy %5 ms)")
                     .arg(rewritten == 0 ? "done" : "failed", copied ? "done" : "failed")
                     .arg(totalMs, 0, 'f', 1)
                     .arg(rewriteMs, 0, 'f', 1)
                     .arg(totalMs - rewriteMs, 0, 'f', 1)
              << Qt::endl;
    }

    // After: the session keeps the clip of a mark of a running evaluation.
    KXEvaluationModel model(lesson, 1);
    model.start(1, seconds);
    for (int tick = 0; tick < seconds; tick += kMarkEverySeconds) {
        model.insertRecord(tick);
    }
    const QString cut = temporary + QStringLiteral("after.mp4");
    if (!copyTo(recording, cut))
        return 1;
    // The writes that start() and the marks handed over end first.
    longestStall([] { return false; }, 1000);
    KxRecordingSession* session = model.recordingSession();
    QElapsedTimer timer;
    timer.start();
    QJsonObject note { { "file", "after.mp4" }, { "beginTick", 0 },
        { "mark", model.recordAt(0)->guid().toString() } };
    session->recover(note);
    const double callMs = timer.nsecsElapsed() / 1e6;
    const double stall = longestStall([session] { return session->idle(); }, 120000);
    const double keptMs = timer.nsecsElapsed() / 1e6;
    const bool kept = model.recordAt(0)->videoRecord()->rowCount() == 1
        && QFileInfo(model.recordAt(0)->videoRecord()->filePath(0)).isFile();
    out() << QStringLiteral("after (%1 marks; clip %2): the call %3 ms, longest GUI-thread stall %4 ms until "
                            "kept in %5 ms")
                 .arg(model.recordCount())
                 .arg(kept ? "kept" : "NOT kept")
                 .arg(callMs, 0, 'f', 2)
                 .arg(qMax(stall, callMs), 0, 'f', 2)
                 .arg(keptMs, 0, 'f', 0)
          << Qt::endl;
    out() << QStringLiteral("target: longest stall <= %1 ms: %2")
                 .arg(kTargetMs)
                 .arg(kept && qMax(stall, callMs) <= kTargetMs ? "met" : "NOT met")
          << Qt::endl;
    out() << QStringLiteral("load average after: %1").arg(loadAverage()) << Qt::endl;
    return kept ? 0 : 1;
}
