// Records through the capture manager, as the program does, with the camera preview running:
// the synthetic camera at 1280x720 (25 pictures a second) and its 440 Hz tone in 20 ms buffers.
// Default: 10 recordings of 60 s (10 minutes); arguments: seconds per recording, recordings.
// Every preview picture is painted, as a window would paint it. Each file's tone is decoded with
// ffmpeg and searched for silent gaps from 0.3 s on; the benchmark prints the gaps per recording,
// how many of the microphone's buffers the machine held up by more than 20 ms and by more than
// 200 ms (past what the recorder waits for, less a buffer and a tick), the CPU time per recorded
// second of the whole process and the load of the machine.
//
// Run by hand: cmake --build build --target bench_capturegaps_run

#include "capture/kxmediaforgemanger.h"
#include "mediaprobe.h"
#include "platform/mediaforge/syntheticdevices.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

QByteArray loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int recordings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    mediaforge_ns::SetSyntheticDevices(
        { { { "Synthetic Camera", { { 640, 480 }, { 1280, 720 } }, 25 } }, 44100, 2 });
    KxMediaforgeManger manager;
    QmlVlcVideoSurface surface;
    surface.setSize(QSizeF(640, 360));
    QImage window(640, 360, QImage::Format_RGB32);
    QObject::connect(&surface, &QmlVlcVideoSurface::framePresented, [&] {
        QPainter painter(&window);
        surface.paint(&painter);
    });
    manager.previewVideo(0, &surface);
    runFor(1000);

    std::printf("%d recordings of %d s with preview at %s; load average %s\n", recordings, seconds,
        qPrintable(manager.getVideoSourceSolution(0)), loadAverage().constData());
    QStringList files;
    QVector<long long> worstLateUs;
    QVector<long long> lateBuffers;
    QVector<long long> givenUpBuffers;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int r = 0; r < recordings; ++r) {
        files << folder.filePath(QStringLiteral("recording %1.mp4").arg(r));
        mediaforge_ns::ResetSyntheticAudioLateness();
        manager.startRecordVideo(0, files.last());
        runFor(seconds * 1000);
        manager.stopRecord(0, files.last());
        worstLateUs << mediaforge_ns::SyntheticAudioLatenessUs();
        lateBuffers << mediaforge_ns::SyntheticAudioBuffersLate(20000);
        givenUpBuffers << mediaforge_ns::SyntheticAudioBuffersLate(200000);
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double recorded = wall.nsecsElapsed() / 1e9;
    const int presented = surface.framesPresented();
    manager.stopPreviewVideo(0, &surface);
    const QByteArray loadAfter = loadAverage();

    int total = 0;
    int withGaps = 0;
    for (int r = 0; r < files.size(); ++r) {
        double level = 0;
        const QVector<float> audio = MediaProbe::decodeAudio(files[r]);
        const QVector<double> gaps = MediaProbe::toneGaps(audio, 0.3, 0.1, &level);
        total += gaps.size();
        withGaps += gaps.isEmpty() ? 0 : 1;
        QString at;
        for (int i = 0; i < std::min<int>(gaps.size(), 8); ++i)
            at += QStringLiteral(" %1").arg(gaps[i], 0, 'f', 3);
        std::printf(
            "  recording %d: %.2f s of audio, tone level %.3f, buffers late: %lld over 20 ms, %lld over "
            "200 ms (the latest %.1f ms), %d gaps%s%s\n",
            r, audio.size() / 44100.0, level, lateBuffers[r], givenUpBuffers[r], worstLateUs[r] / 1000.0,
            int(gaps.size()), gaps.isEmpty() ? "" : " at", qPrintable(at));
    }
    std::printf("gaps: %d in %d of %d recordings (%.0f s recorded)\n", total, withGaps, recordings, recorded);
    std::printf("CPU: %.3f s per recorded second (%.1f%% of one core); %d preview pictures painted\n",
        cpu / recorded, 100 * cpu / recorded, presented);
    std::printf("load average after: %s\n", loadAfter.constData());
    return total == 0 ? 0 : 2;
}
