#include "capstan/capstan.h"
#include "mediaprobe.h"
#include "recordingdriver.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <thread>

namespace {

// Releases a recorder that a test still holds when it fails half-way.
struct RecorderRef {
    Windlass::Capstan* recorder = CreateCapstan();
    ~RecorderRef()
    {
        if (recorder)
            recorder->Release();
    }
    Windlass::Capstan* operator->() const { return recorder; }
};

// The index of a virtual function's slot, read from its member pointer (Itanium C++ ABI: the
// pointer holds 1 + the slot's byte offset in the virtual table).
template <typename Member> long slotOf(Member member)
{
    struct {
        long pointer;
        long adjustment;
    } raw;
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(&raw, &member, sizeof(raw));
    return (raw.pointer & 1) ? (raw.pointer - 1) / static_cast<long>(sizeof(void*)) : -1;
}

} // namespace

class TestCapstanRecording : public QObject {
    Q_OBJECT

    // Why a test of a short file cannot judge whether its sound was recorded.
    static QString heldReason(double held)
    {
        return QString("the machine held the recording up %1 s, and the clocks' ticks owed at a "
                       "pause or stop went with it")
            .arg(held);
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // The program calls the recorder through these slots of the virtual table.
    void interfaceSlots()
    {
        using Windlass::Capstan;
        QCOMPARE(slotOf(&Capstan::AddRef), 0L);
        QCOMPARE(slotOf(&Capstan::Release), 1L);
        QCOMPARE(slotOf(&Capstan::Open), 2L);
        QCOMPARE(slotOf(&Capstan::PushVideoFrame), 3L);
        QCOMPARE(slotOf(&Capstan::PushAudioSamples), 4L);
        QCOMPARE(slotOf(&Capstan::Start), 5L);
        QCOMPARE(slotOf(&Capstan::Pause), 6L);
        QCOMPARE(slotOf(&Capstan::Stop), 7L);
    }

    void referenceCount()
    {
        Windlass::Capstan* recorder = CreateCapstan();
        QVERIFY(recorder);
        QCOMPARE(recorder->AddRef(), 2);
        QCOMPARE(recorder->Release(), 1);
        QCOMPARE(recorder->Release(), 0);
    }

    void videoAndAudio_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fileWidth");
        QTest::addColumn<int>("fileHeight");
        QTest::newRow("640x480, letterboxed") << 640 << 480 << 640 << 480;
        QTest::newRow("odd 321x241 becomes 322x242") << 321 << 241 << 322 << 242;
        QTest::newRow("16:9 1280x720, no bars") << 1280 << 720 << 1280 << 720;
    }
    void videoAndAudio()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fileWidth);
        QFETCH(int, fileHeight);
        const QString path = m_dir.filePath("av.mp4");
        RecorderRef recorder;
        QCOMPARE(recorder->Open(width, height, path.toUtf8().constData()), 0);
        QCOMPARE(m_driver.start(recorder.recorder), 0);
        m_driver.feed(recorder.recorder, 2000);
        QCOMPARE(m_driver.stop(recorder.recorder), 0);
        QVERIFY(
            RecordingDriver::checkVideoFile(path, fileWidth, fileHeight, 2.0, m_driver.recordedSeconds()));
        QVERIFY(RecordingDriver::peak(MediaProbe::decodeAudio(path)) > 0.1f);
    }

    void audioOnly()
    {
        const QString path = m_dir.filePath("audio.mp4");
        RecorderRef recorder;
        QCOMPARE(recorder->Open(0, 0, path.toUtf8().constData()), 0);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 1500); // pictures included: stored, never encoded
        m_driver.stop(recorder.recorder);
        QVERIFY(RecordingDriver::checkAudioFile(path, 1.5, m_driver.recordedSeconds()));
        QVERIFY(RecordingDriver::peak(MediaProbe::decodeAudio(path)) > 0.1f);
    }

    void pauseLeavesNoGap()
    {
        const QString path = m_dir.filePath("paused.mp4");
        RecorderRef recorder;
        QCOMPARE(recorder->Open(640, 480, path.toUtf8().constData()), 0);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 1000);
        m_driver.pause(recorder.recorder);
        m_driver.feed(recorder.recorder, 1000);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 1000);
        m_driver.stop(recorder.recorder);
        // The paused second is not part of the recorded time.
        QVERIFY(RecordingDriver::checkVideoFile(path, 640, 480, 2.0, m_driver.recordedSeconds()));
        const QVector<double> times = MediaProbe::packetTimes(path, "v");
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] < 0.2, qPrintable(QString("gap before %1 s").arg(times[i])));
    }

    // Samples are kept only while recording: a tone pushed at any other time must not be heard,
    // neither in this file nor in the next one.
    void samplesOutsideRecordingAreDropped_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("heard");
        QTest::newRow("before start") << "before" << false;
        QTest::newRow("while paused") << "paused" << false;
        QTest::newRow("after stop") << "after" << false;
        QTest::newRow("while recording") << "recording" << true;
    }
    void samplesOutsideRecordingAreDropped()
    {
        QFETCH(QString, when);
        const QString first = m_dir.filePath("first.mp4");
        const QString second = m_dir.filePath("second.mp4");
        RecorderRef recorder;
        QCOMPARE(m_driver.open(recorder.recorder, 0, 0, first), 0);
        if (when == "before")
            m_driver.pushTone(recorder.recorder, 900);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 1000, when == "recording");
        m_driver.pause(recorder.recorder);
        if (when == "paused")
            m_driver.feed(recorder.recorder, 500, true);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 600, false);
        m_driver.stop(recorder.recorder);
        const double firstSeconds = m_driver.recordedSeconds();
        const double firstHeld = m_driver.heldSeconds();
        if (when == "after")
            m_driver.pushTone(recorder.recorder, 900);
        QCOMPARE(m_driver.open(recorder.recorder, 0, 0, second), 0);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 600, false);
        m_driver.stop(recorder.recorder);
        const double secondSeconds = m_driver.recordedSeconds();

        // The decoded lengths show that both files were recorded, for no longer than their recorder
        // ran (a held-up machine oversleeps the feeding); the other checks of audio files are
        // audioOnly's.
        const QVector<float> firstSamples = MediaProbe::decodeAudio(first);
        const QVector<float> secondSamples = MediaProbe::decodeAudio(second);
        QVERIFY2(firstSamples.size() < (firstSeconds + 0.35) * 44100,
            qPrintable(QString("%1 samples, recorded for %2 s").arg(firstSamples.size()).arg(firstSeconds)));
        QVERIFY2(secondSamples.size() < (secondSeconds + 0.35) * 44100,
            qPrintable(
                QString("%1 samples, recorded for %2 s").arg(secondSamples.size()).arg(secondSeconds)));
        const float peak
            = std::max(RecordingDriver::peak(firstSamples), RecordingDriver::peak(secondSamples));
        QFETCH(bool, heard);
        if (!heard)
            QVERIFY2(peak < 0.01f, qPrintable(QString::number(peak)));

        const double held = std::max(firstHeld, m_driver.heldSeconds());
        if (held > RecordingDriver::kMaxHeldSeconds)
            QSKIP(qPrintable(heldReason(held)));
        QVERIFY2(firstSamples.size() > 1.6 * 0.25 * 44100, qPrintable(QString::number(firstSamples.size())));
        QVERIFY2(
            secondSamples.size() > 0.6 * 0.25 * 44100, qPrintable(QString::number(secondSamples.size())));
        if (heard)
            QVERIFY2(peak > 0.1f, qPrintable(QString::number(peak)));
    }

    // A file stopped before its first video tick holds one black picture and decodes cleanly.
    void stoppedBeforeTheFirstPicture()
    {
        const QString path = m_dir.filePath("empty.mp4");
        RecorderRef recorder;
        QCOMPARE(recorder->Open(640, 480, path.toUtf8().constData()), 0);
        recorder->Start();
        recorder->Stop();
        QCOMPARE(MediaProbe::packetTimes(path, "v").size(), 1);
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }

    // A file that follows one which ended in a tone starts silent when silence is fed: nothing of
    // the last file's samples, neither queued nor held in the resampler's filter, reaches it.
    void nextFileStartsSilent_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("opened while recording") << false;
        QTest::newRow("stopped, then opened") << true;
    }
    void nextFileStartsSilent()
    {
        QFETCH(bool, stopFirst);
        const QString first = m_dir.filePath("tone.mp4");
        const QString second = m_dir.filePath("after the tone.mp4");
        RecorderRef recorder;
        QCOMPARE(m_driver.open(recorder.recorder, 0, 0, first), 0);
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 800, true);
        if (stopFirst)
            m_driver.stop(recorder.recorder);
        QCOMPARE(m_driver.open(recorder.recorder, 0, 0, second), 0);
        const double firstHeld = m_driver.heldSeconds();
        m_driver.start(recorder.recorder);
        m_driver.feed(recorder.recorder, 600, false);
        m_driver.stop(recorder.recorder);
        const QVector<float> next = MediaProbe::decodeAudio(second);
        QVERIFY2(
            RecordingDriver::peak(next) < 0.01f, qPrintable(QString::number(RecordingDriver::peak(next))));

        const double held = std::max(firstHeld, m_driver.heldSeconds());
        if (held > RecordingDriver::kMaxHeldSeconds)
            QSKIP(qPrintable(heldReason(held)));
        QVERIFY(RecordingDriver::peak(MediaProbe::decodeAudio(first)) > 0.1f);
        QVERIFY2(next.size() > 0.6 * 0.25 * 44100, qPrintable(QString::number(next.size())));
    }

private:
    QTemporaryDir m_dir;
    RecordingDriver m_driver;
};

QTEST_GUILESS_MAIN(TestCapstanRecording)
#include "tst_capstanrecording.moc"
