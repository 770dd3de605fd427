/*
 * Feeds a recorder with a synthetic picture and sound at real-time pace, keeps wall-clock account
 * of what it recorded, and checks the finished files. Each feeding step notes how late it ran, and
 * the wrappers around the recorder's calls add up the run times. Both totals build up for the
 * current file and move to the finished one when it is closed, so they are read after that. The
 * file checks are static and share none of this state; they get the measured time as an argument.
 */
#include "recordingdriver.h"

#include "mediaprobe.h"
#include "mp4boxes.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <thread>

// The picture is planar 4:2:0: a luma plane of 1280 x 720 bytes, then two quarter-size chroma
// planes, 1382400 bytes in all. The silence is one 20 ms step, 960 samples.
RecordingDriver::RecordingDriver()
    : m_picture(kSourceWidth * kSourceHeight * 3 / 2, 128)
    , m_silence(kSourceRate / 50, 0)
{
    // Only the luma plane is raised to 180; the chroma bytes stay at 128, which is neutral, so the
    // picture is grey.
    std::fill(m_picture.begin(), m_picture.begin() + kSourceWidth * kSourceHeight, 180);
    for (int i = 0; i < kSourceRate; ++i)
        m_tone.push_back(static_cast<short>(10000 * std::sin(2 * M_PI * 440 * i / kSourceRate)));
}

void RecordingDriver::feed(Windlass::Capstan* recorder, int ms, bool tone)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    // Due times count from the start, not from the previous step, so a late step doesn't shift the
    // later ones: they follow without a sleep until the schedule is caught up. A length that is no
    // multiple of 20 is rounded up in steps: 50 ms gives three.
    for (int step = 0; step * 20 < ms; ++step) {
        const auto due = start + milliseconds(20 * step);
        std::this_thread::sleep_until(due);
        m_fileHeld = std::max(m_fileHeld, duration<double>(steady_clock::now() - due).count());
        if (step % 2 == 0)
            recorder->PushVideoFrame(kSourceWidth, kSourceHeight, m_picture.data());
        const int frames = kSourceRate / 50;
        const short* samples = m_silence.data();
        if (tone) {
            samples = m_tone.data() + m_tonePhase;
            // Wrapping at 47040 keeps a full step of 960 samples readable behind the phase, so the
            // pointer never runs past the one second of tone.
            m_tonePhase = (m_tonePhase + frames) % (kSourceRate - frames);
        }
        recorder->PushAudioSamples(kSourceRate, 1, frames, reinterpret_cast<const unsigned char*>(samples));
    }
    // The last step is due before the end, so this wait makes the call last the full time; waking
    // late from it counts as a hold too.
    std::this_thread::sleep_until(start + milliseconds(ms));
    m_fileHeld
        = std::max(m_fileHeld, duration<double>(steady_clock::now() - start - milliseconds(ms)).count());
}

int RecordingDriver::start(Windlass::Capstan* recorder)
{
    // A second start during a run keeps the clock going, so the time already recorded isn't lost.
    if (!m_running)
        m_run.start();
    m_running = true;
    return recorder->Start();
}

// Adds the run to the current file's time. For 2 s, a pause, 3 s and a stop, the pause leaves 2 s
// standing and the stop hands over 5 s.
void RecordingDriver::endRun(bool fileFinished)
{
    if (m_running)
        m_fileSeconds += m_run.nsecsElapsed() / 1e9;
    m_running = false;
    // An Open or Stop after a Stop finishes no file: the one finished last stays the one told.
    if (fileFinished && m_fileSeconds > 0) {
        m_finishedSeconds = m_fileSeconds;
        m_fileSeconds = 0;
        m_finishedHeld = m_fileHeld;
        m_fileHeld = 0;
    }
}

int RecordingDriver::pause(Windlass::Capstan* recorder)
{
    // The run is closed whatever the recorder returns, here and in the wrappers below.
    const int result = recorder->Pause();
    endRun(false);
    return result;
}

int RecordingDriver::stop(Windlass::Capstan* recorder)
{
    const int result = recorder->Stop();
    endRun(true);
    return result;
}

int RecordingDriver::open(Windlass::Capstan* recorder, int width, int height, const QString& path)
{
    const int result = recorder->Open(width, height, path.toUtf8().constData());
    endRun(true);
    return result;
}

int RecordingDriver::release(Windlass::Capstan* recorder)
{
    const int count = recorder->Release();
    endRun(true);
    return count;
}

void RecordingDriver::pushTone(Windlass::Capstan* recorder, int ms)
{
    // Capped at the one second of tone held: 1500 ms would be 72000 samples and pushes 48000. It
    // reads from the start of the tone and leaves the phase of the paced feeding alone.
    const int frames = std::min<int>(kSourceRate * ms / 1000, static_cast<int>(m_tone.size()));
    recorder->PushAudioSamples(kSourceRate, 1, frames, reinterpret_cast<const unsigned char*>(m_tone.data()));
}

namespace {

bool checkAudioStream(const QJsonObject& audio)
{
    // The Qt Test macros leave the enclosing function with a plain return on failure, which a
    // function returning bool can't do; the lambda takes that return. The result also turns false
    // if the test had failed earlier.
    [&] {
        QCOMPARE(audio.value("codec_name").toString(), QString("aac"));
        QCOMPARE(audio.value("profile").toString(), QString("LC"));
        QCOMPARE(audio.value("sample_rate").toString(), QString("44100"));
        QCOMPARE(audio.value("channels").toInt(), 2);
    }();
    return !QTest::currentTestFailed();
}

// errors: what decoding the whole file printed.
bool checkDuration(const QJsonObject& probe, const QString& errors, double seconds, double recordedFor)
{
    // The probe gives the duration as text. A missing one becomes 0 and fails the lower bound
    // below.
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    [&] {
        // Never longer than the recorder ran (a pause would show), however late its clocks ticked;
        // shorter only when a starved machine made the clocks miss their ticks, which a heavily
        // loaded test run does.
        QVERIFY2(duration <= recordedFor + RecordingDriver::kClosingSeconds && duration > seconds * 0.25,
            qPrintable(QString("%1 s in the file, %2 s meant, recorded for %3 s")
                           .arg(duration)
                           .arg(seconds)
                           .arg(recordedFor)));
        QCOMPARE(errors, QString());
    }();
    return !QTest::currentTestFailed();
}

} // namespace

bool RecordingDriver::checkVideoFile(
    const QString& path, int width, int height, double seconds, double recordedFor)
{
    // Black rows above and below a 16:9 picture, less a few for the scaler's soft edge.
    const int pictureHeight = std::min(height, width * 9 / 16);
    // For 640x480 the picture is 360 rows high, each bar 60, and 56 of those are checked. For
    // 640x360 the result is 0 and the bar check is skipped.
    const int barRows = std::max(0, (height - pictureHeight) / 2 - 4);
    [&] {
        // A finished recording is the plain MP4 it always was, whatever it was while it ran.
        const QStringList boxes = Mp4Boxes::layout(path);
        QVERIFY2(Mp4Boxes::isPlain(boxes), qPrintable(boxes.join(QLatin1Char(' '))));
        // Two tool runs: on a starved machine each takes seconds, nearly all of them to start.
        const QJsonObject probe = MediaProbe::probeWithPackets(path);
        const QJsonArray streams = probe.value("streams").toArray();
        QCOMPARE(streams.size(), 2);
        const QJsonObject video = streams.at(0).toObject();
        QCOMPARE(video.value("codec_name").toString(), QString("h264"));
        QCOMPARE(video.value("width").toInt(), width);
        QCOMPARE(video.value("height").toInt(), height);
        QVERIFY(checkAudioStream(streams.at(1).toObject()));

        const QVector<double> times = MediaProbe::packetTimes(probe, "video");
        QVERIFY(times.size() >= 2);
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] > times[i - 1], qPrintable(QString("picture %1 at %2 s").arg(i).arg(times[i])));

        QString errors;
        const QByteArray luma = MediaProbe::decodeLuma(path, &errors);
        // One byte per pixel, so 640x360 takes 230400 bytes a picture.
        const int pictures = luma.size() / (width * height);
        // ffmpeg's own output may drop a picture on a badly loaded machine; the checks below need two.
        QVERIFY2(pictures >= 2 && pictures <= times.size(), qPrintable(QString::number(pictures)));
        const double last = MediaProbe::meanLuma(luma, width, height, pictures - 1, 0, height);
        // Video black is luma 16 in the usual limited range, so 20 leaves little room for coding
        // noise; the source's 180 likewise stays clear of the 150 asked for below.
        QVERIFY2(last < 20, qPrintable(QString::number(last)));
        const int middle = pictures / 2;
        const double picture = MediaProbe::meanLuma(luma, width, height, middle, barRows, height - barRows);
        QVERIFY2(picture > 150, qPrintable(QString::number(picture)));
        if (barRows > 0) {
            const double top = MediaProbe::meanLuma(luma, width, height, middle, 0, barRows);
            const double bottom = MediaProbe::meanLuma(luma, width, height, middle, height - barRows, height);
            QVERIFY2(top < 20 && bottom < 20, qPrintable(QString("%1 %2").arg(top).arg(bottom)));
        }
        QVERIFY(checkDuration(probe, errors, seconds, recordedFor));
    }();
    return !QTest::currentTestFailed();
}

bool RecordingDriver::checkAudioFile(const QString& path, double seconds, double recordedFor)
{
    [&] {
        const QStringList boxes = Mp4Boxes::layout(path);
        QVERIFY2(Mp4Boxes::isPlain(boxes), qPrintable(boxes.join(QLatin1Char(' '))));
        const QJsonObject probe = MediaProbe::probe(path);
        const QJsonArray streams = probe.value("streams").toArray();
        QCOMPARE(streams.size(), 1);
        QVERIFY(checkAudioStream(streams.at(0).toObject()));
        QVERIFY(checkDuration(probe, MediaProbe::decodeErrors(path), seconds, recordedFor));
    }();
    return !QTest::currentTestFailed();
}

// Negative swings count by their size: -0.8 and 0.5 give 0.8. No samples give 0, the same as
// silence.
float RecordingDriver::peak(const QVector<float>& samples)
{
    float result = 0;
    for (float s : samples)
        result = std::max(result, std::fabs(s));
    return result;
}
