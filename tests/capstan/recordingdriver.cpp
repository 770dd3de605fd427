#include "recordingdriver.h"

#include "mediaprobe.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <thread>

RecordingDriver::RecordingDriver()
    : m_picture(kSourceWidth * kSourceHeight * 3 / 2, 128)
    , m_silence(kSourceRate / 50, 0)
{
    std::fill(m_picture.begin(), m_picture.begin() + kSourceWidth * kSourceHeight, 180);
    for (int i = 0; i < kSourceRate; ++i)
        m_tone.push_back(static_cast<short>(10000 * std::sin(2 * M_PI * 440 * i / kSourceRate)));
}

void RecordingDriver::feed(Windlass::Capstan* recorder, int ms, bool tone)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    for (int step = 0; step * 20 < ms; ++step) {
        std::this_thread::sleep_until(start + milliseconds(20 * step));
        if (step % 2 == 0)
            recorder->PushVideoFrame(kSourceWidth, kSourceHeight, m_picture.data());
        const int frames = kSourceRate / 50;
        const short* samples = m_silence.data();
        if (tone) {
            samples = m_tone.data() + m_tonePhase;
            m_tonePhase = (m_tonePhase + frames) % (kSourceRate - frames);
        }
        recorder->PushAudioSamples(kSourceRate, 1, frames, reinterpret_cast<const unsigned char*>(samples));
    }
    std::this_thread::sleep_until(start + milliseconds(ms));
}

void RecordingDriver::pushTone(Windlass::Capstan* recorder, int ms)
{
    const int frames = std::min<int>(kSourceRate * ms / 1000, static_cast<int>(m_tone.size()));
    recorder->PushAudioSamples(kSourceRate, 1, frames, reinterpret_cast<const unsigned char*>(m_tone.data()));
}

namespace {

bool checkAudioStream(const QJsonObject& audio)
{
    [&] {
        QCOMPARE(audio.value("codec_name").toString(), QString("aac"));
        QCOMPARE(audio.value("profile").toString(), QString("LC"));
        QCOMPARE(audio.value("sample_rate").toString(), QString("44100"));
        QCOMPARE(audio.value("channels").toInt(), 2);
    }();
    return !QTest::currentTestFailed();
}

bool checkDuration(const QString& path, double seconds)
{
    const double duration
        = MediaProbe::probe(path).value("format").toObject().value("duration").toString().toDouble();
    [&] {
        QVERIFY2(std::fabs(duration - seconds) < 0.35,
            qPrintable(QString("%1 s in the file, %2 s recorded").arg(duration).arg(seconds)));
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }();
    return !QTest::currentTestFailed();
}

} // namespace

bool RecordingDriver::checkVideoFile(const QString& path, int width, int height, double seconds, int barRows)
{
    [&] {
        const QJsonArray streams = MediaProbe::streams(path);
        QCOMPARE(streams.size(), 2);
        const QJsonObject video = streams.at(0).toObject();
        QCOMPARE(video.value("codec_name").toString(), QString("h264"));
        QCOMPARE(video.value("width").toInt(), width);
        QCOMPARE(video.value("height").toInt(), height);
        QVERIFY(checkAudioStream(streams.at(1).toObject()));

        const QVector<double> times = MediaProbe::packetTimes(path, "v");
        QVERIFY(times.size() >= 2);
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] > times[i - 1], qPrintable(QString("picture %1 at %2 s").arg(i).arg(times[i])));

        const QVector<double> luma = MediaProbe::meanLuma(path, width, height, 0, height);
        QCOMPARE(luma.size(), times.size());
        QVERIFY2(luma.last() < 20, qPrintable(QString::number(luma.last())));
        QVERIFY2(luma.at(luma.size() / 2) > 80, qPrintable(QString::number(luma.at(luma.size() / 2))));
        if (barRows > 0) {
            const QVector<double> bar = MediaProbe::meanLuma(path, width, height, 0, barRows);
            const QVector<double> bottom
                = MediaProbe::meanLuma(path, width, height, height - barRows, height);
            QVERIFY2(bar.at(bar.size() / 2) < 20, qPrintable(QString::number(bar.at(bar.size() / 2))));
            QVERIFY2(
                bottom.at(bottom.size() / 2) < 20, qPrintable(QString::number(bottom.at(bottom.size() / 2))));
        }
        QVERIFY(checkDuration(path, seconds));
    }();
    return !QTest::currentTestFailed();
}

bool RecordingDriver::checkAudioFile(const QString& path, double seconds)
{
    [&] {
        const QJsonArray streams = MediaProbe::streams(path);
        QCOMPARE(streams.size(), 1);
        QVERIFY(checkAudioStream(streams.at(0).toObject()));
        QVERIFY(checkDuration(path, seconds));
    }();
    return !QTest::currentTestFailed();
}

float RecordingDriver::audioPeak(const QString& path)
{
    float peak = 0;
    for (float s : MediaProbe::decodeAudio(path))
        peak = std::max(peak, std::fabs(s));
    return peak;
}
