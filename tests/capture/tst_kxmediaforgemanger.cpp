#include "capture/kxmediaforgemanger.h"
#include "mediaprobe.h"
#include "platform/mediaforge/syntheticdevices.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

QJsonObject stream(const QJsonObject& probe, const QString& type)
{
    for (const QJsonValue& value : probe.value("streams").toArray()) {
        if (value.toObject().value("codec_type").toString() == type)
            return value.toObject();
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
};

void TestKxMediaforgeManger::init()
{
    mediaforge_ns::SetSyntheticDevices(
        {{{"教室摄像头", {{320, 240}, {640, 480}}, 25}, {"Board", {{160, 120}}, 15}}, 44100, 2});
    QCoreApplication::processEvents(); // the set's own change notice
}

void TestKxMediaforgeManger::deviceNamesAndRunTimeChanges()
{
    KxMediaforgeManger manager;
    QCOMPARE(manager.getVideoDeviceCount(), 2L);
    QCOMPARE(manager.getVideoDeviceName(0), QStringLiteral("教室摄像头"));
    QCOMPARE(manager.getVideoDeviceName(-1), QString());
    QCOMPARE(manager.getVideoDeviceName(2), QString());
    mediaforge_ns::AddSyntheticCamera({"讲台", {{320, 240}}, 25});
    QTRY_COMPARE_WITH_TIMEOUT(manager.getVideoDeviceCount(), 3L, 5000);
    QCOMPARE(manager.getVideoDeviceName(2), QStringLiteral("讲台"));
}

void TestKxMediaforgeManger::modeChoice_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("first wide mode is mode 0: the last") << "1280x720,640x480,320x240" << "320:240";
    QTest::newRow("first wide mode") << "640x480,1280x720,1920x1080" << "1280:720";
    QTest::newRow("none wide: the last") << "320x240,640x480" << "640:480";
    QTest::newRow("one mode") << "352x288" << "352:288";
}

void TestKxMediaforgeManger::modeChoice()
{
    QFETCH(QString, modes);
    std::vector<mediaforge_ns::SyntheticCamera> cameras;
    QVERIFY(mediaforge_ns::ParseSyntheticCameras(("Cam=" + modes + "@10").toStdString(), &cameras));
    mediaforge_ns::SetSyntheticDevices({cameras, 44100, 2});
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
    QVERIFY(!manager.savecapturefile(1).isEmpty());
    manager.stopPreviewVideo(1, &surface);
    QCOMPARE(manager.getVideoSourceSolution(1), QString());
    QCOMPARE(manager.getVideoRealWidth(1), 0.0);
}

void TestKxMediaforgeManger::recordWithoutPreviewGivesAValidFile()
{
    KxMediaforgeManger manager;
    const QString first = manager.getVideoSaveFilePath();
    const QString second = manager.getVideoSaveFilePath();
    QVERIFY(first != second);
    QCOMPARE(manager.startRecordVideo(0, first), 0L);
    QCOMPARE(manager.startRecordVideo(0, first, true), -1L);
    QCOMPARE(manager.startRecordVideo(0, second), 0L);
    const QString audio = manager.getAudioSaveFilePath();
    QCOMPARE(manager.startRecordAudio(audio), 0L);
    QCOMPARE(manager.startRecordAudio(audio), -1L);
    QTest::qWait(2500);
    QCOMPARE(manager.stopRecord(0, QStringLiteral("not recorded.mp4")), 0L);
    QCOMPARE(manager.getVideoSourceSolution(0), QStringLiteral("640:480"));
    manager.stopRecord(0, first);
    manager.stopRecord(0, second);
    manager.stopRecordAudio(audio);
    QCOMPARE(manager.getVideoSourceSolution(0), QString()); // idle source deleted

    const QJsonObject probe = MediaProbe::probe(first);
    const QJsonObject video = stream(probe, "video");
    QCOMPARE(video.value("width").toInt(), 640);
    QCOMPARE(video.value("height").toInt(), 480);
    QVERIFY(!stream(probe, "audio").isEmpty());
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(duration > 1.5 && duration < 4.0, qPrintable(QString::number(duration)));
    QVERIFY(MediaProbe::decodeErrors(first).isEmpty());

    // Both recordings took their pictures from the same frames: their index sequences agree.
    const QByteArray lumaA = MediaProbe::decodeLuma(first);
    const QByteArray lumaB = MediaProbe::decodeLuma(second);
    const int frameSize = 640 * 480;
    QVector<long> indicesA;
    QVector<long> indicesB;
    for (int i = 0; i + 1 < lumaA.size() / frameSize; ++i)
        indicesA << mediaforge_ns::SyntheticFrameIndex(reinterpret_cast<const uchar*>(lumaA.constData()) + i * frameSize, 640, 480);
    for (int i = 0; i + 1 < lumaB.size() / frameSize; ++i)
        indicesB << mediaforge_ns::SyntheticFrameIndex(reinterpret_cast<const uchar*>(lumaB.constData()) + i * frameSize, 640, 480);
    QVERIFY(indicesA.size() > 10);
    // The camera runs at 25 pictures a second and every recorded picture is a camera picture.
    const long span = indicesA.last() - indicesA.first();
    QVERIFY2(span > 25 && span < 100, qPrintable(QString::number(span)));
    const int common = qMin(indicesA.size(), indicesB.size()) - 2;
    for (int i = 2; i < common; ++i)
        QVERIFY2(qAbs(indicesA[i] - indicesB[i]) <= 2, qPrintable(QStringLiteral("%1 %2 %3").arg(i).arg(indicesA[i]).arg(indicesB[i])));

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

QTEST_MAIN(TestKxMediaforgeManger)
#include "tst_kxmediaforgemanger.moc"
