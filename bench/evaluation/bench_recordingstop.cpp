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
#include "recordingbench.h"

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

using namespace RecordingBench;

namespace {
constexpr double kTargetMs = 16;
constexpr int kMarkEverySeconds = 4;
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = qMax(10, argc > 1 ? QByteArray(argv[1]).toInt() : 900);
    QTemporaryDir data;
    const QString recording = setUp(seconds, data);
    if (recording.isEmpty())
        return 1;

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
