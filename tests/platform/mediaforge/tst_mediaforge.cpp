/*
 * Tests the capture interfaces with synthetic devices: the parsing of camera descriptions, the
 * delivery of pictures and sound, the notices of device changes and the saving of snapshots. Tests
 * that need devices install their own set with SetSyntheticDevices before they make an engine. A
 * capture then follows a fixed order of choosing devices, OpenDevices, Prepare, the Deliver calls
 * and Run. Results arrive while the test waits, so it polls with a timeout instead of expecting
 * them at once.
 */
#include "enginecollector.h"
#include "platform/mediaforge/syntheticdevices.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace mediaforge_ns;

namespace {

class ChangeObserver : public IDeviceEventObserver {
public:
    long OnDeviceChange(long kind, long) override
    {
        if (kind == 1) {
            // Written before the atomic count goes up, so a test that has seen the count rise can
            // read the thread without a lock, as long as no further notice is on its way.
            thread = std::this_thread::get_id();
            ++changes;
        }
        return 0;
    }
    std::atomic<int> changes { 0 };
    std::thread::id thread;
};

} // namespace

class TestMediaforge : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void frameIndexSurvivesPainting();
    void captureDeliversNumberedFramesAndTone();
    void deviceChangesReachObserversOnTheirThread();
    void snapshotIsTheUsersAlone_data();
    void snapshotIsTheUsersAlone();
};

void TestMediaforge::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<int>("modes");
    QTest::addColumn<int>("fps");
    // The 15 after @ replaces the rate of 25 that the next row gets by default.
    QTest::newRow("two cameras") << "教室=640x480,1280x720@15;B=320x240" << true << "教室" << 2 << 15;
    QTest::newRow("default rate") << "A=320x240" << true << "A" << 1 << 25;
    // For a text that must be refused only the result is compared, so the last three columns of
    // these rows are fillers.
    QTest::newRow("no size") << "A=" << false << "" << 0 << 0;
    QTest::newRow("bad size") << "A=640*480" << false << "" << 0 << 0;
    QTest::newRow("bad rate") << "A=640x480@0" << false << "" << 0 << 0;
    QTest::newRow("no name") << "=640x480" << false << "" << 0 << 0;
}

void TestMediaforge::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, firstName);
    QFETCH(int, modes);
    QFETCH(int, fps);
    std::vector<SyntheticCamera> cameras;
    QCOMPARE(ParseSyntheticCameras(text.toStdString(), &cameras), ok);
    if (!ok)
        return;
    QCOMPARE(QString::fromStdString(cameras.at(0).name), firstName);
    QCOMPARE(int(cameras.at(0).modes.size()), modes);
    QCOMPARE(cameras.at(0).framesPerSecond, fps);
}

void TestMediaforge::frameIndexSurvivesPainting()
{
    // At 50 pictures a second the ten awaited below take about 0.2 s, far less than the limit of
    // 10 s.
    SetSyntheticDevices({ { { "Cam", { { 160, 120 } }, 50 } }, 44100, 2 });
    auto engine = makeEngine();
    QVERIFY(engine);
    EngineCollector collector;
    engine->SetEventHandler(&collector);
    QCOMPARE(engine->SetVideoDevice(0), kOk);
    QCOMPARE(engine->SetAudioDevice(0), kOk);
    QCOMPARE(engine->OpenDevices(1), kOk);
    QCOMPARE(engine->Prepare(), kOk);
    // DeliverAudio() is left out on purpose, although an audio device is chosen: the sample count
    // must still be 0 at the end.
    engine->DeliverVideo();
    QCOMPARE(engine->Run(), kOk);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> l(collector.mutex);
            return collector.indices.size() >= 10;
        }(),
        10000);
    engine->Stop();
    std::lock_guard<std::mutex> lock(collector.mutex);
    // The picture at position i must carry index i, so the numbers start at 0 and have no gap,
    // repeat or swap.
    for (size_t i = 0; i < collector.indices.size(); ++i)
        QCOMPARE(collector.indices[i], long(i));
    QCOMPARE(collector.samples, 0L); // samples were not asked for
}

void TestMediaforge::captureDeliversNumberedFramesAndTone()
{
    SetSyntheticDevices({ { { "Cam", { { 320, 240 }, { 640, 480 } }, 25 } }, 48000, 1 });
    auto engine = makeEngine();
    EngineCollector collector;
    engine->SetEventHandler(&collector);
    engine->SetVideoDevice(0);
    engine->SetAudioDevice(0);
    QCOMPARE(engine->GetModeCount(), 2L);
    uint16_t w = 0;
    uint16_t h = 0;
    // Two modes have the indices 0 and 1, so 2 is the first one past the end.
    QCOMPARE(engine->GetModeSize(2, &w, &h), kNoDevice);
    QCOMPARE(engine->SetMode(1), kOk);
    engine->GetCaptureSize(&w, &h);
    QCOMPARE(int(w), 640);
    QCOMPARE(int(h), 480);
    QVERIFY(engine->Prepare() < 0); // not open yet
    engine->OpenDevices(1);
    engine->Prepare();
    engine->DeliverVideo();
    engine->DeliverAudio();
    engine->Run();
    // At least 0.3 s of capture, however late a loaded machine runs the capture thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> l(collector.mutex);
            // Five pictures at 25 a second take 0.2 s and 14400 samples at 48000 a second take 0.3
            // s, so the sound normally decides when the wait ends.
            return collector.indices.size() >= 5 && collector.samples >= 48000 * 3 / 10;
        }(),
        10000);
    // After SetEventHandler(nullptr) returns no callback reaches the old handler.
    engine->SetEventHandler(nullptr);
    size_t seen = 0;
    {
        // The lock ends with this block, so a late callback could still get in during the wait
        // below and would be noticed.
        std::lock_guard<std::mutex> lock(collector.mutex);
        seen = collector.indices.size();
        QVERIFY(seen >= 5);
        QCOMPARE(collector.lastWidth, 640L);
        QCOMPARE(collector.audioRate, 48000L);
        QCOMPARE(collector.audioChannels, 1L);
        QVERIFY(collector.samples >= 48000 * 3 / 10);
    }
    // The engine is still running, and 200 ms is the time of five pictures at 25 a second: a
    // handler still in use would see its count grow.
    QTest::qWait(200);
    std::lock_guard<std::mutex> lock(collector.mutex);
    QCOMPARE(collector.indices.size(), seen);
    char path[260] = {};
    QCOMPARE(engine->Snapshot("", path), kOk);
    QFile bmp(QString::fromLocal8Bit(path));
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    QCOMPARE(bmp.read(2), QByteArray("BM"));
    // A header of 54 bytes and three bytes per pixel. A row of 640 * 3 = 1920 bytes is already a
    // multiple of 4, so BMP adds no padding: 54 + 921600 = 921654.
    QCOMPARE(bmp.size(), qint64(54 + 640 * 3 * 480));
    bmp.remove();
}

void TestMediaforge::deviceChangesReachObserversOnTheirThread()
{
    SetSyntheticDevices({ { { "A", { { 320, 240 } }, 25 } }, 44100, 2 });
    void* object = nullptr;
    CreateObjectInterface(&object, kDeviceNotifier, 0);
    auto* notifier = static_cast<IDeviceNotifier*>(object);
    ChangeObserver observer;
    notifier->RegisterObserver(&observer);
    auto engine = makeEngine();
    QCOMPARE(engine->GetVideoDeviceCount(), 1L);
    QTest::qWait(200); // the replaced set's own notice
    // Starts the count afresh, so that adding B makes it 1 and removing A makes it 2.
    observer.changes = 0;
    AddSyntheticCamera({ "B", { { 320, 240 } }, 25 });
    QTRY_COMPARE_WITH_TIMEOUT(observer.changes.load(), 1, 5000);
    QVERIFY(observer.thread != std::this_thread::get_id());
    QCOMPARE(engine->GetVideoDeviceCount(), 2L);
    char name[4] = {};
    QCOMPARE(engine->GetVideoDeviceName(1, sizeof name, name), kOk);
    QCOMPARE(QByteArray(name), QByteArray("B"));
    QVERIFY(RemoveSyntheticCamera("A"));
    // The second removal finds no A and must say so without a notice of its own, as the count is
    // expected to stay at 2.
    QVERIFY(!RemoveSyntheticCamera("A"));
    QTRY_COMPARE_WITH_TIMEOUT(observer.changes.load(), 2, 5000);
    notifier->UnregisterObserver(&observer);
    AddSyntheticCamera({ "C", { { 320, 240 } }, 25 });
    // Gives a notice for C the time to arrive if the observer were still registered.
    QTest::qWait(100);
    QCOMPARE(observer.changes.load(), 2);
}

// The temporary folder is every user's: another user may have planted a link at the name the
// picture is saved under, or made the folder the engine would save into.
void TestMediaforge::snapshotIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("planted"); // what another user left there before
    QTest::addColumn<bool>("named"); // a name given, else the engine's own folder
    QTest::addColumn<bool>("saved");
    QTest::newRow("no name") << "" << false << true;
    QTest::newRow("no name, the folder a link") << "folder link" << false << false;
    QTest::newRow("no name, the folder open to all") << "open folder" << false << false;
    QTest::newRow("a name") << "" << true << true;
    QTest::newRow("a name taken by a link") << "file link" << true << false;
    // A plain file in the way is refused just like a link, so a snapshot does not replace what is
    // already there.
    QTest::newRow("a name taken by a file") << "file" << true << false;
}

void TestMediaforge::snapshotIsTheUsersAlone()
{
    QFETCH(QString, planted);
    QFETCH(bool, named);
    QFETCH(bool, saved);
    QTemporaryDir shared; // stands for /tmp
    QVERIFY(shared.isValid());
    // Each hex digit is one of Qt's permission groups (owner, user, group, other), and 7 grants
    // read, write and execute.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", shared.path().toLocal8Bit());
    // Runs on every way out of the function, also when a failed check returns early.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
    // Has to match the name the engine gives its own folder, or the planted link or folder would
    // not be in its way. For user id 1000 it ends in mediaforge-1000.
    const QString folder = shared.path() + "/mediaforge-" + QString::number(geteuid());
    const QString name = shared.path() + "/snapshot.bmp";
    // The victim file and the decoy folder are what the planted links point to. Both are checked
    // in every row, whether the snapshot was to be saved or not.
    const QString victim = shared.path() + "/victim";
    QVERIFY(TestSupport::writeFile(victim, "another user's file"));
    QVERIFY(QDir().mkpath(shared.path() + "/decoy"));
    if (planted == "folder link")
        QVERIFY(QFile::link(shared.path() + "/decoy", folder));
    if (planted == "open folder") {
        // A real folder with the right name: only its permissions give the engine a reason to
        // refuse it.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    }
    if (planted == "file link")
        QVERIFY(QFile::link(victim, name));
    if (planted == "file")
        QVERIFY(TestSupport::writeFile(name, "another user's file"));

    SetSyntheticDevices({ { { "Cam", { { 160, 120 } }, 25 } }, 44100, 2 });
    auto engine = makeEngine();
    QCOMPARE(engine->SetVideoDevice(0), kOk);
    QCOMPARE(engine->SetAudioDevice(0), kOk);
    QCOMPARE(engine->OpenDevices(1), kOk);
    QCOMPARE(engine->Prepare(), kOk);
    // No handler is set and DeliverVideo() is not called: a snapshot has to work without either.
    QCOMPARE(engine->Run(), kOk);
    // A picture to save: a failure below is the file's, not the want of a picture.
    QTemporaryDir own;
    char path[260] = {};
    int probes = 0;
    // Tried until the engine has a picture. Each try uses a new name, because a name that is
    // already taken is refused.
    const auto probe = [&] {
        const QByteArray file = (own.path() + "/probe" + QString::number(++probes) + ".bmp").toLocal8Bit();
        return engine->Snapshot(file.constData(), path) == kOk;
    };
    QTRY_VERIFY_WITH_TIMEOUT(probe(), 10000);

    // Clears the path left by the probe, so that it cannot pass for the result of the call under
    // test.
    std::memset(path, 0, sizeof path);
    const QByteArray given = named ? name.toLocal8Bit() : QByteArray();
    const long result = engine->Snapshot(given.constData(), path);
    engine->Stop();
    QCOMPARE(TestSupport::readFile(victim), QByteArray("another user's file"));
    QVERIFY(QDir(shared.path() + "/decoy").isEmpty());
    if (!saved) {
        QVERIFY(result < 0);
        if (planted == "file")
            QCOMPARE(TestSupport::readFile(name), QByteArray("another user's file"));
        return;
    }
    QCOMPARE(result, kOk);
    const QString file = QString::fromLocal8Bit(path);
    QCOMPARE(QFileInfo(file).absolutePath(), named ? shared.path() : folder);
    if (!named) {
        // The process id in the name is this one's, as the engine runs inside the test.
        QVERIFY(QFileInfo(file).fileName().startsWith("mediaforge-" + QString::number(getpid()) + "-"));
        QCOMPARE(TestSupport::modeOf(folder), 0700);
    }
    QCOMPARE(TestSupport::modeOf(file), 0600);
    QCOMPARE(TestSupport::readFile(file).left(2), QByteArray("BM"));
    // A row of 160 * 3 = 480 bytes needs no padding either, so the size is 54 + 57600 = 57654.
    QCOMPARE(QFileInfo(file).size(), qint64(54 + 160 * 3 * 120));
}

QTEST_GUILESS_MAIN(TestMediaforge)
#include "tst_mediaforge.moc"
