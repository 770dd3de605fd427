/*
 * Checks which pushes a recorder passes on for each kind, and that a Chinese file name reaches the
 * library as UTF-8. The first test hands the recorder a fake that counts calls, and reads the
 * counters once the recorder is gone. The second passes no fake and looks for a real file on disk.
 */
#include "capstan/capstan.h"
#include "capture/kxavrecorder.h"

#include <QtTest>

namespace {

class CountingRecorder : public Windlass::Capstan {
public:
    int AddRef() override { return ++refs; }
    // Only counts and never deletes, so the fake can live on the stack and still be read after its
    // last release.
    int Release() override
    {
        ++releases;
        return --refs;
    }
    int Open(int, int, const char* fileName) override
    {
        openedName = fileName;
        return 0;
    }
    int PushVideoFrame(int, int, const unsigned char*) override { return ++videoPushes, 0; }
    int PushAudioSamples(int, int, int, const unsigned char*) override { return ++audioPushes, 0; }
    int Start() override { return 0; }
    int Pause() override { return 0; }
    int Stop() override { return 0; }

    int refs = 1;
    int releases = 0;
    int videoPushes = 0;
    int audioPushes = 0;
    QByteArray openedName;
};

} // namespace

class TestKxAVRecorder : public QObject {
    Q_OBJECT
private slots:
    void pushesFollowTheKind_data();
    void pushesFollowTheKind();
    void chineseFileNameReachesTheLibraryAsUtf8();
};

void TestKxAVRecorder::pushesFollowTheKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("videoPushes");
    QTest::addColumn<int>("audioPushes");
    QTest::newRow("video and audio") << 0 << 1 << 1;
    QTest::newRow("video only") << 1 << 1 << 0;
    QTest::newRow("audio only") << 2 << 0 << 1;
}

void TestKxAVRecorder::pushesFollowTheKind()
{
    QFETCH(int, kind);
    CountingRecorder fake;
    {
        // The inner block ends the recorder's life before the counters are compared, so a release
        // made on destruction is counted.
        KxAVRecorder recorder(kind, &fake);
        const QByteArray picture(16 * 16 * 3 / 2, '\0');
        const QByteArray samples(441 * 4, '\0');
        // Must give 0 for kind 2 as well, where the fake sees no picture: a push left out is not
        // an error.
        QCOMPARE(recorder.PushVideo(16, 16, reinterpret_cast<const uchar*>(picture.constData())), 0);
        QCOMPARE(recorder.PushAudio(44100, 2, 441, reinterpret_cast<const uchar*>(samples.constData())), 0);
        QCOMPARE(recorder.Open(0, 0, QStringLiteral("课堂录像.mp4")), 0);
        QCOMPARE(fake.openedName, QStringLiteral("课堂录像.mp4").toUtf8());
    }
    QTEST(fake.videoPushes, "videoPushes");
    QTEST(fake.audioPushes, "audioPushes");
    QCOMPARE(fake.releases, 1);
}

void TestKxAVRecorder::chineseFileNameReachesTheLibraryAsUtf8()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("第一节课.mp4"));
    {
        KxAVRecorder recorder(2);
        QCOMPARE(recorder.Open(0, 0, path), 0);
        recorder.Start();
        const QByteArray samples(441 * 4, '\0');
        // 441 stereo frames at 44100 Hz last 10 ms, so 20 pushes make 200 ms of silence.
        for (int i = 0; i < 20; ++i)
            recorder.PushAudio(44100, 2, 441, reinterpret_cast<const uchar*>(samples.constData()));
        QTest::qWait(200);
        recorder.Stop();
    }
    QVERIFY(QFileInfo(path).size() > 0);
}

QTEST_GUILESS_MAIN(TestKxAVRecorder)
#include "tst_kxavrecorder.moc"
