#include "capture/kxmediaforgemanger.h"
#include "core/kxdirhelper.h"
#include "mediaprobe.h"
#include "platform/mediaforge/syntheticdevices.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"
#include "recordingdriver.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

QJsonObject stream(const QJsonObject& probe, const QString& type)
{
    for (const QJsonValue& value : probe.value("streams").toArray()) {
        if (value.toObject().value("codec_type").toString() == type)
            return value.toObject();
    }
    return {};
}

// The camera's running index in the picture the preview shows last; -1 before the first.
long shownIndex(const QmlVlcVideoSurface& surface)
{
    const QSharedPointer<const QmlVlcI420Frame> frame = surface.lastFrame();
    return frame ? mediaforge_ns::SyntheticFrameIndex(
               reinterpret_cast<const uchar*>(frame->yPlane), frame->width, frame->height)
                 : -1;
}

// Lets count pictures of camera time pass, told by the preview: pictures that waited in the queue
// to the preview (the test thread was busy) are shown first, so that they are not counted.
bool waitForCameraPictures(const QmlVlcVideoSurface& surface, long count)
{
    QCoreApplication::processEvents();
    // On a loaded machine the preview's first picture may come after the recording started.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(shownIndex(surface) >= 0, 30000); }();
    const long from = shownIndex(surface);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(shownIndex(surface) >= from + count, 30000); }();
    return !QTest::currentTestFailed() && from >= 0;
}

// One decoded picture of a recording: its time in the file (from the first picture) and the
// camera's running index painted into it.
struct Picture {
    double time = 0;
    long index = -1;
};

// A recording as two tool runs see it: ffprobe's streams, format and packets, and one decode of
// the whole file with the errors it printed and, for a file with video, its pictures' luma planes.
struct Look {
    QJsonObject probe;
    QByteArray luma;
    QString decodeErrors;
};

Look look(const QString& path, bool withVideo = true)
{
    Look result;
    result.probe = MediaProbe::probeWithPackets(path);
    if (withVideo)
        result.luma = MediaProbe::decodeLuma(path, &result.decodeErrors);
    else
        result.decodeErrors = MediaProbe::decodeErrors(path);
    return result;
}

// The pictures of a recording in presentation order, without the black closing picture. Empty
// when the decoder and the packet list disagree on the number of pictures.
QVector<Picture> pictures(const Look& recording, int width, int height)
{
    const QByteArray& luma = recording.luma;
    QVector<double> times = MediaProbe::packetTimes(recording.probe, "video");
    std::sort(times.begin(), times.end());
    const int frameSize = width * height;
    if (frameSize <= 0 || luma.size() / frameSize != times.size() || times.size() < 2)
        return {};
    QVector<Picture> result;
    for (int i = 0; i + 1 < times.size(); ++i)
        result.append({ times[i] - times[0],
            mediaforge_ns::SyntheticFrameIndex(
                reinterpret_cast<const uchar*>(luma.constData()) + i * frameSize, width, height) });
    return result;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Where the recording's time line sits on the camera's: the median of index - rate * time.
double cameraOffset(const QVector<Picture>& recorded, double rate)
{
    QVector<double> offsets;
    for (const Picture& picture : recorded)
        offsets << picture.index - rate * picture.time;
    return median(offsets);
}

// Empty when every picture is a readable camera picture and none is older than the one before.
QString outOfOrder(const QVector<Picture>& recorded)
{
    for (int i = 0; i < recorded.size(); ++i) {
        if (recorded[i].index < 0 || (i > 0 && recorded[i].index < recorded[i - 1].index))
            return QStringLiteral("picture %1 at %2 s shows %3")
                .arg(i)
                .arg(recorded[i].time)
                .arg(recorded[i].index);
    }
    return {};
}

} // namespace

class TestKxMediaforgeManger : public QObject {
    Q_OBJECT
private slots:
    void init();
    void deviceNamesAndRunTimeChanges();
    void modeChoice_data();
    void modeChoice();
    void previewSwitchingDeletesIdleSources();
    void recordWithoutPreviewGivesAValidFile();
    void nextSolutionChangesTheNextFile();
    void destroyingWhileRecordingLeavesAValidFile();
    void recordedToneHasNoGaps();
    void recordingsUnderLoadKeepTimeAndOrder();
};

void TestKxMediaforgeManger::init()
{
    mediaforge_ns::SetSyntheticDevices(
        { { { "教室摄像头", { { 320, 240 }, { 640, 480 } }, 25 }, { "Board", { { 160, 120 } }, 15 } }, 44100,
            2 });
    QCoreApplication::processEvents(); // the set's own change notice
}

void TestKxMediaforgeManger::deviceNamesAndRunTimeChanges()
{
    KxMediaforgeManger manager;
    QCOMPARE(manager.getVideoDeviceCount(), 2L);
    QCOMPARE(manager.getVideoDeviceName(0), QStringLiteral("教室摄像头"));
    QCOMPARE(manager.getVideoDeviceName(-1), QString());
    QCOMPARE(manager.getVideoDeviceName(2), QString());
    mediaforge_ns::AddSyntheticCamera({ "讲台", { { 320, 240 } }, 25 });
    QTRY_COMPARE_WITH_TIMEOUT(manager.getVideoDeviceCount(), 3L, 5000);
    QCOMPARE(manager.getVideoDeviceName(2), QStringLiteral("讲台"));
}

void TestKxMediaforgeManger::modeChoice_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("first wide mode is mode 0: the last") << "1280x720,640x480,320x240"
                                                         << "320:240";
    QTest::newRow("first wide mode") << "640x480,1280x720,1920x1080"
                                     << "1280:720";
    QTest::newRow("none wide: the last") << "320x240,640x480"
                                         << "640:480";
    QTest::newRow("one mode") << "352x288"
                              << "352:288";
}

void TestKxMediaforgeManger::modeChoice()
{
    QFETCH(QString, modes);
    std::vector<mediaforge_ns::SyntheticCamera> cameras;
    QVERIFY(mediaforge_ns::ParseSyntheticCameras(("Cam=" + modes + "@10").toStdString(), &cameras));
    mediaforge_ns::SetSyntheticDevices({ cameras, 44100, 2 });
    KxMediaforgeManger manager;
    QmlVlcVideoSurface surface;
    manager.previewVideo(0, &surface);
    QTEST(manager.getVideoSourceSolution(0), "chosen");
    const QStringList size = manager.getVideoSourceSolution(0).split(':');
    QCOMPARE(manager.getVideoRealWidth(0), size.value(0).toDouble());
    QCOMPARE(manager.getVideoRealHeight(0), size.value(1).toDouble());
}

void TestKxMediaforgeManger::previewSwitchingDeletesIdleSources()
{
    KxMediaforgeManger manager;
    QmlVlcVideoSurface surface;
    manager.previewVideo(0, &surface);
    QCOMPARE(manager.getVideoSourceSolution(0), QStringLiteral("640:480"));
    QTRY_VERIFY_WITH_TIMEOUT(surface.framesPresented() >= 3, 10000);
    QCOMPARE(int(surface.lastFrame()->width), 640);
    manager.previewVideo(1, &surface);
    QCOMPARE(manager.getVideoSourceSolution(0), QString()); // deleted: nothing else used it
    QCOMPARE(manager.getVideoSourceSolution(1), QStringLiteral("160:120"));
    QTRY_VERIFY_WITH_TIMEOUT(surface.lastFrame()->width == 160, 10000);
    // The picture lies in the program's own folder, the user's alone, where its reader finds it.
    const QString shot = manager.savecapturefile(1);
    QCOMPARE(QFileInfo(shot).absolutePath() + "/", KxDirHelper::tempImageDir());
    QCOMPARE(TestSupport::modeOf(shot), 0600);
    QCOMPARE(TestSupport::modeOf(KxDirHelper::tempImageDir()), 0700);
    QCOMPARE(TestSupport::readFile(shot).left(2), QByteArray("BM"));
    QCOMPARE(QFileInfo(shot).size(), qint64(54 + 160 * 3 * 120));
    QVERIFY(manager.savecapturefile(1) != shot);
    manager.stopPreviewVideo(1, &surface);
    QCOMPARE(manager.getVideoSourceSolution(1), QString());
    QCOMPARE(manager.getVideoRealWidth(1), 0.0);
}

void TestKxMediaforgeManger::recordWithoutPreviewGivesAValidFile()
{
    // A small picture keeps the two encoders on time on a loaded machine: a recorder that falls
    // behind shows later pictures at earlier times, which no rate check can tell from a fault.
    constexpr double kCameraRate = 25;
    mediaforge_ns::SetSyntheticDevices(
        { { { "Cam", { { 160, 120 }, { 320, 240 } }, int(kCameraRate) } }, 44100, 2 });
    KxMediaforgeManger manager;
    const QString first = manager.getVideoSaveFilePath();
    const QString second = manager.getVideoSaveFilePath();
    QVERIFY(first != second);
    QElapsedTimer wall;
    wall.start();
    QCOMPARE(manager.startRecordVideo(0, first), 0L);
    QCOMPARE(manager.startRecordVideo(0, first, true), -1L);
    QCOMPARE(manager.startRecordVideo(0, second), 0L);
    const double secondStartGap = wall.nsecsElapsed() / 1e9;
    const QString audio = manager.getAudioSaveFilePath();
    QCOMPARE(manager.startRecordAudio(audio), 0L);
    QCOMPARE(manager.startRecordAudio(audio), -1L);
    QTest::qWait(2500);
    QCOMPARE(manager.stopRecord(0, QStringLiteral("not recorded.mp4")), 0L);
    QCOMPARE(manager.getVideoSourceSolution(0), QStringLiteral("320:240"));
    manager.stopRecord(0, first);
    const double recordedFor = wall.nsecsElapsed() / 1e9;
    manager.stopRecord(0, second);
    const double secondRecordedFor = wall.nsecsElapsed() / 1e9;
    manager.stopRecordAudio(audio);
    QCOMPARE(manager.getVideoSourceSolution(0), QString()); // idle source deleted

    const Look lookA = look(first);
    const QJsonObject& probe = lookA.probe;
    const QJsonObject video = stream(probe, "video");
    QCOMPARE(video.value("width").toInt(), 320);
    QCOMPARE(video.value("height").toInt(), 240);
    QVERIFY(!stream(probe, "audio").isEmpty());
    // Never longer than the recording really ran (plus what closing the file adds); a loaded
    // machine may only shorten it, by at most the recorder's one second of catching up.
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(duration <= recordedFor + RecordingDriver::kClosingSeconds && duration >= 1.0,
        qPrintable(QStringLiteral("%1 s of %2 s").arg(duration).arg(recordedFor)));
    QVERIFY2(lookA.decodeErrors.isEmpty(), qPrintable(lookA.decodeErrors));

    // Every recorded picture is a camera picture, in the camera's order, and the pictures span the
    // camera time that passed while recording. A recorder that falls behind on a loaded machine
    // encodes later pictures at earlier file times, but never a picture from the future: the span
    // cannot exceed the camera's rate over the measured recording time, and a stuck, repeated or
    // slower source falls far below it.
    const QVector<Picture> recordedA = pictures(lookA, 320, 240);
    const QVector<Picture> recordedB = pictures(look(second), 320, 240);
    QVERIFY(recordedA.size() > 10);
    QVERIFY(recordedB.size() > 10);
    QVERIFY2(outOfOrder(recordedA).isEmpty(), qPrintable(outOfOrder(recordedA)));
    QVERIFY2(outOfOrder(recordedB).isEmpty(), qPrintable(outOfOrder(recordedB)));
    const struct {
        const QVector<Picture>& recorded;
        double seconds;
    } spans[] = { { recordedA, recordedFor }, { recordedB, secondRecordedFor } };
    for (const auto& [recorded, seconds] : spans) {
        const long span = recorded.last().index - recorded.first().index;
        QVERIFY2(span <= kCameraRate * seconds + 2 && span >= 0.5 * kCameraRate * seconds,
            qPrintable(QStringLiteral("%1 pictures in %2 s").arg(span).arg(seconds)));
    }

    // Both recordings took their pictures from the same frames: the second one's time line starts
    // at most secondStartGap later on the camera's, give or take one recorder tick.
    QVector<double> steps;
    for (int i = 1; i < recordedA.size(); ++i)
        steps << recordedA[i].time - recordedA[i - 1].time;
    const double tick = median(steps);
    const double shift = cameraOffset(recordedB, kCameraRate) - cameraOffset(recordedA, kCameraRate);
    const double slack = kCameraRate * tick + 1;
    QVERIFY2(shift >= -slack && shift <= kCameraRate * secondStartGap + slack,
        qPrintable(QStringLiteral("shift %1 pictures, started %2 s apart").arg(shift).arg(secondStartGap)));

    const QJsonObject audioProbe = MediaProbe::probe(audio);
    QVERIFY(stream(audioProbe, "video").isEmpty());
    QVERIFY(!stream(audioProbe, "audio").isEmpty());
}

void TestKxMediaforgeManger::nextSolutionChangesTheNextFile()
{
    KxMediaforgeManger manager;
    QmlVlcVideoSurface surface;
    manager.previewVideo(0, &surface);
    QCOMPARE(manager.getVideoSourceSolution(0), QStringLiteral("640:480"));
    manager.changeVideoSourceSolution(0); // wraps round to mode 0
    QCOMPARE(manager.getVideoSourceSolution(0), QStringLiteral("320:240"));
    QCOMPARE(manager.getVideoRealWidth(0), 640.0);
    const QString file = manager.getVideoSaveFilePath();
    manager.startRecordVideo(0, file);
    QTest::qWait(800);
    manager.stopRecord(0, file);
    const QJsonObject video = stream(MediaProbe::probe(file), "video");
    QCOMPARE(video.value("width").toInt(), 320);
    QCOMPARE(video.value("height").toInt(), 240);
    manager.changeVideoSourceSolution(0);
    QCOMPARE(manager.getVideoSourceSolution(0), QStringLiteral("640:480"));
}

void TestKxMediaforgeManger::destroyingWhileRecordingLeavesAValidFile()
{
    QString file;
    {
        KxMediaforgeManger manager;
        QmlVlcVideoSurface surface;
        manager.previewVideo(0, &surface);
        file = manager.getVideoSaveFilePath();
        manager.startRecordVideo(0, file);
        QTest::qWait(800);
    }
    const QJsonObject probe = MediaProbe::probe(file);
    QCOMPARE(stream(probe, "video").value("width").toInt(), 640);
    QVERIFY(MediaProbe::decodeErrors(file).isEmpty());
}

// Recordings with the preview running, as in a lesson. The synthetic microphone plays its tone in
// 20 ms buffers on its own clock, and in the middle of every recording one buffer is held back
// 120 ms, as a busy machine holds a capture thread up. The recorder waits up to its grace (250 ms)
// for late samples, so the tone must come out whole from 0.3 s on (the start is the encoder's).
// Only a buffer later than the grace less what may be owed already (a buffer and a tick) may
// leave a gap, so a loaded machine excuses a gap only with a buffer it held up over 200 ms. The
// sound also lasts as long as the picture, less what may be owed and the closing pictures: the
// audio clock keeps time while the encoding of the pictures falls behind.
void TestKxMediaforgeManger::recordedToneHasNoGaps()
{
#ifdef __SANITIZE_THREAD__
    QSKIP("measures real-time sound delivery, which the thread checker's slowdown cannot keep");
#endif
    constexpr int kWhole = 10;
    constexpr int kAttempts = 20;
    constexpr int kHoldMs = 120;
    constexpr long long kGivenUpUs = 200000;
    mediaforge_ns::SetSyntheticDevices({ { { "Cam", { { 640, 480 }, { 1280, 720 } }, 25 } }, 44100, 2 });
    KxMediaforgeManger manager;
    QmlVlcVideoSurface surface;
    manager.previewVideo(0, &surface);
    QTRY_VERIFY_WITH_TIMEOUT(surface.framesPresented() >= 3, 10000);
    int whole = 0;
    QStringList excused;
    for (int attempt = 0; attempt < kAttempts && whole < kWhole; ++attempt) {
        const QString file = manager.getVideoSaveFilePath();
        mediaforge_ns::ResetSyntheticAudioLateness();
        QCOMPARE(manager.startRecordVideo(0, file), 0L);
        QVERIFY(waitForCameraPictures(surface, 20)); // 0.8 s
        mediaforge_ns::HoldSyntheticMicrophone(kHoldMs);
        // The held buffer has come, and more follow before the recording stops.
        QTRY_VERIFY_WITH_TIMEOUT(mediaforge_ns::SyntheticAudioLatenessUs() >= kHoldMs * 1000, 10000);
        QVERIFY(waitForCameraPictures(surface, 20));
        const auto stopped = std::chrono::steady_clock::now();
        manager.stopRecord(0, file);
        // Buffers due while recording may still be held up: they are counted once a later one came.
        QTRY_VERIFY_WITH_TIMEOUT(mediaforge_ns::SyntheticAudioLastDue() > stopped, 10000);
        const long long givenUp = mediaforge_ns::SyntheticAudioBuffersLate(kGivenUpUs);
        const double latestMs = mediaforge_ns::SyntheticAudioLatenessUs() / 1000.0;

        double level = 0;
        const QVector<float> audio = MediaProbe::decodeAudio(file);
        const QVector<double> gaps = MediaProbe::toneGaps(audio, 0.3, 0.1, &level);
        const double pictureSeconds
            = stream(MediaProbe::probe(file), "video").value("duration").toString().toDouble();
        if (givenUp == 0)
            QVERIFY2(audio.size() / 44100.0 > pictureSeconds - 0.3,
                qPrintable(QStringLiteral("%1 s of sound, %2 s of picture")
                               .arg(audio.size() / 44100.0)
                               .arg(pictureSeconds)));
        // A microphone held up past the grace fills the file with the silence that stands for
        // the lost time; only a recording the machine kept up with must carry its tone throughout.
        if (givenUp == 0)
            QVERIFY2(level > 0.1, qPrintable(QStringLiteral("tone level %1 in %2").arg(level).arg(file)));
        QVERIFY2(gaps.size() <= givenUp,
            qPrintable(QStringLiteral("recording %1 (%2 buffers over 200 ms late, the latest %3 ms): %4 "
                                      "gaps, the first at %5 s")
                           .arg(attempt)
                           .arg(givenUp)
                           .arg(latestMs)
                           .arg(gaps.size())
                           .arg(gaps.value(0))));
        if (givenUp == 0)
            ++whole;
        else
            excused << QStringLiteral("%1 ms").arg(latestMs);
        QFile::remove(file);
    }
    if (whole < kWhole)
        QSKIP(qPrintable(QStringLiteral("the machine held the microphone up past the grace in %1 "
                                        "recordings (%2); the %3 others had no gap")
                             .arg(excused.size())
                             .arg(excused.join(", "))
                             .arg(whole)));
}

// Several recordings at once load the machine, so that the recorders' clock ticks run late: each
// file is still no longer than the time it was recorded for (measured around its start and stop,
// plus what closing a file adds), and its pictures keep the camera's order.
void TestKxMediaforgeManger::recordingsUnderLoadKeepTimeAndOrder()
{
    constexpr int kFilesPerCamera = 3;
    mediaforge_ns::SetSyntheticDevices(
        { { { "A", { { 320, 240 } }, 25 }, { "B", { { 320, 240 } }, 30 } }, 44100, 2 });
    KxMediaforgeManger manager;
    QmlVlcVideoSurface surface;
    manager.previewVideo(0, &surface);
    struct Recording {
        int device = 0;
        QString file;
        QElapsedTimer wall;
        double seconds = 0;
    };
    std::vector<Recording> recordings(2 * kFilesPerCamera + 1);
    for (size_t i = 0; i < recordings.size(); ++i) {
        Recording& recording = recordings[i];
        recording.device = i + 1 == recordings.size() ? -1 : int(i % 2);
        recording.file
            = recording.device < 0 ? manager.getAudioSaveFilePath() : manager.getVideoSaveFilePath();
        recording.wall.start();
        const long started = recording.device < 0
            ? manager.startRecordAudio(recording.file)
            : manager.startRecordVideo(recording.device, recording.file);
        QCOMPARE(started, 0L);
        // Started one after another, each a third of a second of camera time after the last.
        QVERIFY(waitForCameraPictures(surface, 8));
    }
    QVERIFY(waitForCameraPictures(surface, 25));
    for (Recording& recording : recordings) {
        if (recording.device < 0)
            manager.stopRecordAudio(recording.file);
        else
            manager.stopRecord(recording.device, recording.file);
        recording.seconds = recording.wall.nsecsElapsed() / 1e9;
    }
    // Two tool runs a file: on a starved machine each takes seconds, nearly all of them to start.
    for (const Recording& recording : recordings) {
        const Look seen = look(recording.file, recording.device >= 0);
        const double duration = seen.probe.value("format").toObject().value("duration").toString().toDouble();
        QVERIFY2(duration > 0 && duration <= recording.seconds + RecordingDriver::kClosingSeconds,
            qPrintable(QStringLiteral("%1: %2 s in the file, recorded for %3 s")
                           .arg(recording.file)
                           .arg(duration)
                           .arg(recording.seconds)));
        QVERIFY2(seen.decodeErrors.isEmpty(), qPrintable(recording.file + ": " + seen.decodeErrors));
        if (recording.device < 0)
            continue;
        const QVector<Picture> recorded = pictures(seen, 320, 240);
        QVERIFY2(recorded.size() >= 2, qPrintable(recording.file));
        QVERIFY2(outOfOrder(recorded).isEmpty(), qPrintable(recording.file + ": " + outOfOrder(recorded)));
    }
}

QTEST_MAIN(TestKxMediaforgeManger)
#include "tst_kxmediaforgemanger.moc"
