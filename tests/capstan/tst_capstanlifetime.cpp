/*
 * Drives a recorder through CreateCapstan() and RecordingDriver and checks the files it leaves
 * when calls come at awkward moments: a release or a new open during recording, a failed open, and
 * control calls mixed with pushes from other threads. A test opens a path, starts, feeds and ends
 * the recording, then reads the finished file back and compares its length with what was fed and
 * with the driver's recordedSeconds(). The driver and the temporary folder are shared by the
 * tests, while each test creates and releases its own recorder.
 */
#include "capstan/capstan.h"
#include "mediaprobe.h"
#include "recordingdriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>

class TestCapstanLifetime : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, and a failure here skips that
    // run.
    void init() { QVERIFY(m_dir.isValid()); }

    void releaseWhileRecordingFinishesTheFile()
    {
        const QString path = m_dir.filePath("released.mp4");
        Windlass::Capstan* recorder = CreateCapstan();
        QVERIFY(recorder);
        QCOMPARE(recorder->Open(640, 480, path.toUtf8().constData()), 0);
        m_driver.start(recorder);
        m_driver.feed(recorder, 1000);
        // No stop comes first, so this call has to finish the file. The result 0 shows that the
        // one reference from CreateCapstan() was the last.
        QCOMPARE(m_driver.release(recorder), 0);
        QVERIFY(RecordingDriver::checkVideoFile(path, 640, 480, 1.0, m_driver.recordedSeconds()));
    }

    void openWhileRecordingFinishesThePreviousFile()
    {
        const QString first = m_dir.filePath("a.mp4");
        const QString second = m_dir.filePath("b.mp4");
        Windlass::Capstan* recorder = CreateCapstan();
        QCOMPARE(recorder->Open(640, 480, first.toUtf8().constData()), 0);
        m_driver.start(recorder);
        m_driver.feed(recorder, 1000);
        QCOMPARE(m_driver.open(recorder, 320, 240, second), 0);
        // Checked before the next start, while the driver's recorded time still belongs to the
        // first file.
        QVERIFY(RecordingDriver::checkVideoFile(first, 640, 480, 1.0, m_driver.recordedSeconds()));
        m_driver.start(recorder);
        m_driver.feed(recorder, 800);
        m_driver.stop(recorder);
        recorder->Release();
        QVERIFY(RecordingDriver::checkVideoFile(second, 320, 240, 0.8, m_driver.recordedSeconds()));
    }

    void chineseFileName()
    {
        const QString path = m_dir.filePath(QString::fromUtf8("课堂 录像: 一.mp4"));
        Windlass::Capstan* recorder = CreateCapstan();
        // Width and height 0 ask for a file with sound only, hence the audio check below.
        QCOMPARE(recorder->Open(0, 0, path.toUtf8().constData()), 0);
        m_driver.start(recorder);
        m_driver.feed(recorder, 500);
        m_driver.release(recorder);
        QVERIFY(RecordingDriver::checkAudioFile(path, 0.5, m_driver.recordedSeconds()));
    }

    // A failed Open leaves no file and the recorder usable for the next Open.
    void failedOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // filePath() only joins the names and creates no folder, so the open has nowhere to put
        // its file.
        QTest::newRow("missing folder") << "missing/folder/x.mp4" << 640 << 480;
        QTest::newRow("missing folder, audio only") << "missing/x.mp4" << 0 << 0;
        QTest::newRow("picture the encoder refuses") << "huge.mp4" << 100000 << 100000;
    }
    void failedOpen()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        const QString bad = m_dir.filePath(name);
        // The rows share the folder, so a later row opens this name over the file the previous row
        // left.
        const QString good = m_dir.filePath("good.mp4");
        Windlass::Capstan* recorder = CreateCapstan();
        QVERIFY(recorder->Open(width, height, bad.toUtf8().constData()) < 0);
        QVERIFY(!QFile::exists(bad));
        // Driving a recorder without a file does nothing harmful.
        recorder->Start();
        m_driver.feed(recorder, 300);
        recorder->Stop();
        QVERIFY(!QFile::exists(bad));

        QCOMPARE(recorder->Open(640, 480, good.toUtf8().constData()), 0);
        m_driver.start(recorder);
        m_driver.feed(recorder, 1000);
        m_driver.stop(recorder);
        recorder->Release();
        QVERIFY(RecordingDriver::checkVideoFile(good, 640, 480, 1.0, m_driver.recordedSeconds()));
    }

    // Start, Pause, Stop and Open in random order while two other threads push pictures and
    // samples at the same time, as the capture source does it: the pushes share its lock, the
    // control operations hold it alone. Run under the thread sanitizer too.
    void churn()
    {
        Windlass::Capstan* recorder = CreateCapstan();
        std::shared_mutex sourceLock;
        std::atomic<bool> done { false };
        std::thread pictures([&] {
            // One and a half bytes per pixel: 640 * 360 * 3 / 2 = 345600 bytes.
            std::vector<unsigned char> picture(640 * 360 * 3 / 2, 200);
            while (!done) {
                {
                    std::shared_lock<std::shared_mutex> lock(sourceLock);
                    recorder->PushVideoFrame(640, 360, picture.data());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        std::thread samples([&] {
            // 441 stereo frames at 44100 Hz last 10 ms but are pushed about every 3 ms, so sound
            // can arrive some three times faster than real time.
            std::vector<short> buffer(441 * 2, 1000);
            while (!done) {
                {
                    std::shared_lock<std::shared_mutex> lock(sourceLock);
                    recorder->PushAudioSamples(
                        44100, 2, 441, reinterpret_cast<unsigned char*>(buffer.data()));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        // The fixed seed repeats the same operations and pauses on each run; only the interleaving
        // of the threads varies.
        std::mt19937 random(11);
        QStringList files;
        for (int i = 0; i < 60; ++i) {
            {
                std::unique_lock<std::shared_mutex> lock(sourceLock);
                switch (random() % 4) {
                case 0:
                    recorder->Start();
                    break;
                case 1:
                    recorder->Pause();
                    break;
                case 2:
                    recorder->Stop();
                    break;
                default:
                    files.append(m_dir.filePath(QString("churn%1.mp4").arg(i)));
                    // Opens may hit a recorder in any state, and width 0 with height 240 must be
                    // accepted too.
                    QCOMPARE(
                        recorder->Open(random() % 2 ? 320 : 0, 240, files.last().toUtf8().constData()), 0);
                    break;
                }
            }
            // Sleeps 0 to 79 ms with the lock released, so that pushes get in between two
            // operations.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 80));
        }
        const QString last = m_dir.filePath("churn-last.mp4");
        {
            std::unique_lock<std::shared_mutex> lock(sourceLock);
            // Ends whatever the random rounds left running. Open and start share one lock, so no
            // push falls between them.
            QCOMPARE(m_driver.open(recorder, 320, 240, last), 0);
            m_driver.start(recorder);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        done = true;
        // Both threads use the plain recorder pointer, so they must have ended before the release
        // below destroys it.
        pictures.join();
        samples.join();
        QCOMPARE(m_driver.release(recorder), 0);
        // Every file is a finished MP4 (one opened and stopped at once holds no samples).
        for (const QString& file : files)
            QVERIFY2(MediaProbe::probe(file).contains("format"), qPrintable(file));
        QVERIFY(RecordingDriver::checkVideoFile(last, 320, 240, 1.0, m_driver.recordedSeconds()));
    }

private:
    // Lives as long as the test object and deletes the recorded files with it.
    QTemporaryDir m_dir;
    RecordingDriver m_driver;
};

QTEST_GUILESS_MAIN(TestCapstanLifetime)
#include "tst_capstanlifetime.moc"
