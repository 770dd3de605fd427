// Leaving a running evaluation while the clip of a long camera recording (15 minutes by default,
// some 80 MB) is on its way to its mark: how long the GUI thread stops at worst when the page
// goes (保留并返回: the camera panel's keepNow, then keepForLater), and when the evaluation model
// itself goes (deleted) in the middle of such a keep. The keep is what 停止录像 starts: the
// recorder's rewrite of the fragmented file into a plain MP4, then its rename into the lesson.
// The recording is made once with ffmpeg (a fragmented MP4, as the recorder writes while it
// records) and kept in the temporary folder for later runs. A 1 ms probe timer on the GUI thread
// gives the longest gap between two of its ticks, less the 1 ms it waits on its own; an idle
// phase first shows the machine's own floor.
// Usage: bench_recordingleave [seconds]   (the recording's length, 900 by default). Target: the
// longest stall <= 16 ms.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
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
#include <QJsonDocument>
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

// A running evaluation of a mark every 4 s whose session keeps the clip of `name` (a copy of
// the recording in the temporary folder) for its first mark, as after 停止录像.
std::unique_ptr<KXEvaluationModel> keeping(const QString& recording, const QString& name, int seconds)
{
    auto model = std::make_unique<KXEvaluationModel>(QUuid::createUuid(), 1);
    model->start(1, seconds);
    for (int tick = 0; tick < seconds; tick += kMarkEverySeconds)
        model->insertRecord(tick);
    if (!copyTo(recording, KxRecordingSession::captureFolder() + QLatin1Char('/') + name))
        return nullptr;
    // The writes that start() and the marks handed over end first.
    longestStall([] { return false; }, 1000);
    model->recordingSession()->recover(
        { { "file", name }, { "beginTick", 0 }, { "mark", model->recordAt(0)->guid().toString() } });
    return model;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = qMax(10, argc > 1 ? QByteArray(argv[1]).toInt() : 900);
    QTemporaryDir data;
    const QString recording = setUp(seconds, data);
    if (recording.isEmpty())
        return 1;

    bool met = true;
    // 保留并返回 while the clip is being kept: the page's two calls, then the model on its own
    // until the evaluation is kept and the clip listed with its file.
    {
        std::unique_ptr<KXEvaluationModel> model = keeping(recording, QStringLiteral("leave.mp4"), seconds);
        if (!model)
            return 1;
        KxRecordingSession* session = model->recordingSession();
        bool kept = false;
        QObject::connect(model.get(), &KXEvaluationModel::keptForLater, [&kept](bool ok) { kept = ok; });
        QElapsedTimer timer;
        timer.start();
        double callMs = 0;
        const double stall = longestStall([&] { return kept && session->idle(); }, 120000,
            [&] {
                QElapsedTimer call;
                call.start();
                session->keepNow();
                model->keepForLater();
                callMs = call.nsecsElapsed() / 1e6;
            });
        KxAVRecordModel* clips = model->recordAt(0)->videoRecord();
        const bool listed = clips->rowCount() == 1 && QFileInfo(clips->filePath(0)).isFile();
        const double worst = qMax(stall, callMs);
        met = met && listed && kept && worst <= kTargetMs;
        out() << QStringLiteral("leave while keeping (%1 marks; evaluation %2, clip %3): the calls %4 ms, "
                                "longest GUI-thread stall %5 ms, done in %6 ms")
                     .arg(model->recordCount())
                     .arg(kept ? "kept" : "NOT kept", listed ? "listed" : "NOT listed")
                     .arg(callMs, 0, 'f', 2)
                     .arg(worst, 0, 'f', 2)
                     .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 0)
              << Qt::endl;
    }
    // The evaluation model goes (the lesson opens another) while the clip is being kept.
    {
        std::unique_ptr<KXEvaluationModel> model = keeping(recording, QStringLiteral("end.mp4"), seconds);
        if (!model)
            return 1;
        double deleteMs = 0;
        const double stall = longestStall([] { return true; }, 1000,
            [&] {
                QElapsedTimer call;
                call.start();
                model.reset();
                deleteMs = call.nsecsElapsed() / 1e6;
            });
        const double worst = qMax(stall, deleteMs);
        met = met && worst <= kTargetMs;
        out() << QStringLiteral(
            "the model's end while keeping: the deletion %1 ms, longest GUI-thread stall %2 ms")
                     .arg(deleteMs, 0, 'f', 2)
                     .arg(worst, 0, 'f', 2)
              << Qt::endl;
        // The keep that goes on alone ends before the program does.
        longestStall([] { return false; }, 3000);
    }
    out() << QStringLiteral("target: longest stall <= %1 ms: %2").arg(kTargetMs).arg(met ? "met" : "NOT met")
          << Qt::endl;
    out() << QStringLiteral("load average after: %1").arg(loadAverage()) << Qt::endl;
    return met ? 0 : 1;
}
