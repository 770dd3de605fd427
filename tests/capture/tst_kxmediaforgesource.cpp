/*
 * Opens KxMediaforgeSource on synthetic cameras and sound, and checks which engine switches each
 * kind sets, that a removed camera stops delivering, and that recordings stay readable when
 * sources are destroyed mid-stream. The device list is state the tests share: init() installs it,
 * and the tests address cameras by their position in it, 0 for Front and 1 for Back. Pictures end
 * up at a QmlVlcVideoSurface, whose framesPresented() tells how far the stream has come.
 */
#include "capture/kxmediaforgemanger.h"
#include "capture/kxmediaforgesource.h"
#include "mediaprobe.h"
#include "platform/mediaforge/syntheticdevices.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestKxMediaforgeSource : public QObject {
    Q_OBJECT
private slots:
    void init();
    void kindSelectsTheSwitches_data();
    void kindSelectsTheSwitches();
    void removedCameraStopsItsPictures();
    void churnWhilePicturesFlow();
};

void TestKxMediaforgeSource::init()
{
    // Qt Test runs init() before each test function and each data row, so the Front camera that
    // one test removes is back for the next.
    mediaforge_ns::SetSyntheticDevices(
        { { { "Front", { { 320, 240 } }, 25 }, { "Back", { { 160, 120 } }, 25 } }, 44100, 2 });
}

void TestKxMediaforgeSource::kindSelectsTheSwitches_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("videoDevice");
    QTest::addColumn<int>("audioDevice");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<long>("openedVideo");
    QTest::addColumn<long>("openedAudio");
    QTest::newRow("video and audio") << 0 << 1 << 0 << true << true << true << 1L << 0L;
    QTest::newRow("video only") << 1 << 0 << 0 << true << true << false << 0L << -1L;
    // Camera 1 is passed in, but this kind leaves it closed, so -1 is expected.
    QTest::newRow("audio only") << 2 << 1 << 0 << true << false << true << -1L << 0L;
    QTest::newRow("audio only, no camera chosen") << 2 << -1 << 0 << true << false << true << -1L << 0L;
    QTest::newRow("video without a camera") << 1 << -1 << -1 << false << false << false << -1L << -1L;
    // The cameras are 0 and 1; asking for 2 fails the whole open, although audio device 0 exists.
    QTest::newRow("no such camera") << 0 << 2 << 0 << false << false << false << -1L << -1L;
}

void TestKxMediaforgeSource::kindSelectsTheSwitches()
{
    QFETCH(int, kind);
    QFETCH(int, videoDevice);
    QFETCH(int, audioDevice);
    QFETCH(bool, opens);
    // Cleared first, so that a row whose Open() fails does not read back the switches of an
    // earlier row.
    mediaforge_ns::RecordOpenedSwitchesForTesting({});
    KxMediaforgeSource source;
    QCOMPARE(source.Open(kind, videoDevice, audioDevice) >= 0, opens);
    const mediaforge_ns::EngineSwitches switches = mediaforge_ns::LastOpenedSwitches();
    QTEST(switches.video, "video");
    QTEST(switches.audio, "audio");
    QTEST(switches.videoDevice, "openedVideo");
    QTEST(switches.audioDevice, "openedAudio");
}

void TestKxMediaforgeSource::removedCameraStopsItsPictures()
{
    KxMediaforgeSource source;
    QmlVlcVideoSurface surface;
    source.AddSurface(&surface);
    QVERIFY(source.Open(1, 0, -1) >= 0);
    // Shows that the camera was delivering: a count stuck at zero would also pass the last
    // comparison.
    QTRY_VERIFY_WITH_TIMEOUT(surface.framesPresented() >= 3, 10000);
    QVERIFY(mediaforge_ns::RemoveSyntheticCamera("Front"));
    // Pictures already on their way may still arrive; then none.
    QTest::qWait(300);
    const int presented = surface.framesPresented();
    QTest::qWait(400);
    QCOMPARE(surface.framesPresented(), presented);
}

// Sources started, recorded from, shown and destroyed in every order while pictures flow: each
// file left behind is a valid recording. Run under the address and thread sanitizers.
void TestKxMediaforgeSource::churnWhilePicturesFlow()
{
    QTemporaryDir folder;
    QStringList files;
    // Twelve rounds pair each remainder of 3, which picks the kind, once with each remainder of 4,
    // which picks the step before destruction. Round 11, for one, is video only from camera 1 and
    // calls NextSolution().
    for (int round = 0; round < 12; ++round) {
        // Declared before the source so that it outlives it, even when a failed check returns
        // early.
        QmlVlcVideoSurface surface;
        auto source = std::make_unique<KxMediaforgeSource>();
        source->AddSurface(&surface);
        QVERIFY(source->Open(round % 3 == 2 ? 1 : 0, round % 2, 0) >= 0);
        const QString file = folder.filePath(QStringLiteral("round %1.mp4").arg(round));
        QCOMPARE(source->StartRecordVideo(file, true), 0);
        files << file;
        QTRY_VERIFY_WITH_TIMEOUT(surface.framesPresented() >= 2, 10000);
        if (round % 4 == 1)
            QCOMPARE(source->StopRecordVideo(file), 1);
        if (round % 4 == 2)
            source->RemoveSurface(&surface);
        if (round % 4 == 3)
            source->NextSolution();
        source.reset(); // with queued pictures still on their way to the surface
        QCoreApplication::processEvents();
    }
    {
        // The manager's preview switching at the same pace.
        KxMediaforgeManger manager;
        QmlVlcVideoSurface surface;
        for (int round = 0; round < 6; ++round) {
            manager.previewVideo(round % 2, &surface);
            QTest::qWait(60);
        }
        manager.stopPreviewVideo(1, &surface);
    }
    // Only rounds 1, 5 and 9 stopped their recording; the other files were left to the source's
    // destruction to finish.
    for (const QString& file : qAsConst(files)) {
        const QJsonObject probe = MediaProbe::probe(file);
        QVERIFY2(!probe.value("streams").toArray().isEmpty(), qPrintable(file));
    }
    QVERIFY(MediaProbe::decodeErrors(files.last()).isEmpty());
}

QTEST_MAIN(TestKxMediaforgeSource)
#include "tst_kxmediaforgesource.moc"
