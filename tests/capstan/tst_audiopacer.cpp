#include "capstan/audiopacer.h"
#include "capstan/capstanresult.h"
#include "capstan/samplequeue.h"

#include <QtTest>

#include <cmath>
#include <vector>

using Windlass::AudioPacer;
using Windlass::SampleQueue;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Interleaved S16 stereo frames whose left sample is its index from first and whose right is its negation.
std::vector<int16_t> numberedFrames(int first, int count)
{
    std::vector<int16_t> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(static_cast<int16_t>(first + i));
        frames.push_back(static_cast<int16_t>(-(first + i)));
    }
    return frames;
}

std::vector<int16_t> tone(int rate, int channels, int frames)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * i / rate)));
    }
    return samples;
}

const uint8_t* bytes(const std::vector<int16_t>& samples)
{
    return reinterpret_cast<const uint8_t*>(samples.data());
}

float peak(const std::vector<float>& samples)
{
    float result = 0;
    for (float s : samples)
        result = std::max(result, std::fabs(s));
    return result;
}

} // namespace

class TestAudioPacer : public QObject {
    Q_OBJECT
private slots:
    void queueRead_data()
    {
        QTest::addColumn<std::vector<int>>("chunks"); // sample frames per pushed chunk
        QTest::addColumn<std::vector<int>>("reads"); // sample frames asked for, in turn
        QTest::addColumn<std::vector<int>>("results");
        QTest::addColumn<int>("bufferedAfter");

        QTest::newRow("across three chunks") << std::vector<int> { 100, 100, 100 } << std::vector<int> { 250 }
                                             << std::vector<int> { 250 } << 50;
        QTest::newRow("inside the first chunk, then on")
            << std::vector<int> { 100, 100 } << std::vector<int> { 30, 30, 100 }
            << std::vector<int> { 30, 30, 100 } << 40;
        QTest::newRow("exactly one chunk")
            << std::vector<int> { 64, 64 } << std::vector<int> { 64, 64 } << std::vector<int> { 64, 64 } << 0;
        QTest::newRow("more than buffered")
            << std::vector<int> { 10, 20 } << std::vector<int> { 100, 5 } << std::vector<int> { 30, 0 } << 0;
        QTest::newRow("empty queue") << std::vector<int> {} << std::vector<int> { 441 }
                                     << std::vector<int> { 0 } << 0;
        QTest::newRow("count of 0") << std::vector<int> { 10 } << std::vector<int> { 0 }
                                    << std::vector<int> { Windlass::kCapstanBadArgument } << 10;
    }
    void queueRead()
    {
        QFETCH(std::vector<int>, chunks);
        QFETCH(std::vector<int>, reads);
        QFETCH(std::vector<int>, results);
        SampleQueue queue;
        queue.configure(44100, 2, 2);
        int pushed = 0;
        for (int frames : chunks) {
            const std::vector<int16_t> data = numberedFrames(pushed, frames);
            QCOMPARE(queue.push(bytes(data), frames * 4), frames);
            pushed += frames;
        }
        QCOMPARE(queue.buffered(), pushed);
        int next = 0; // the frame number the next read must start with
        for (size_t i = 0; i < reads.size(); ++i) {
            std::vector<int16_t> out(std::max(1, reads[i]) * 2, 0x7777);
            const int got = queue.read(reads[i], reinterpret_cast<uint8_t*>(out.data()));
            QCOMPARE(got, results[i]);
            for (int f = 0; f < std::max(0, got); ++f) {
                QCOMPARE(out[2 * f], static_cast<int16_t>(next + f));
                QCOMPARE(out[2 * f + 1], static_cast<int16_t>(-(next + f)));
            }
            next += std::max(0, got);
        }
        QTEST(queue.buffered(), "bufferedAfter");
    }

    void queueRefusesWithoutLayout()
    {
        SampleQueue queue;
        const std::vector<int16_t> data = numberedFrames(0, 10);
        QCOMPARE(queue.push(bytes(data), 40), 0);
        queue.configure(44100, 2, 0); // the layout after a failed open: no sample format
        QCOMPARE(queue.push(bytes(data), 40), 0);
        QCOMPARE(queue.buffered(), 0);
        QCOMPARE(queue.read(10, nullptr), Windlass::kCapstanBadArgument);
    }

    // One audio tick with a given amount of converted audio waiting: it owes 441 frames (10 ms at
    // 44100 Hz) and moves as many of them as wait, the oldest first; nothing waiting is waited for.
    void tick_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("pacedAfter");
        QTest::addColumn<int>("waitingAfter");
        QTest::newRow("nothing waiting") << 0 << 0 << 0;
        QTest::newRow("less than a tick") << 200 << 200 << 0;
        QTest::newRow("exactly a tick") << 441 << 441 << 0;
        QTest::newRow("plenty") << 5000 << 441 << 4559;
    }
    void tick()
    {
        QFETCH(int, waiting);
        QFETCH(int, pacedAfter);
        AudioPacer pacer;
        pacer.configure(44100, 2, AV_SAMPLE_FMT_FLT);
        if (waiting > 0) {
            const std::vector<int16_t> input(static_cast<size_t>(waiting) * 2, 8000);
            QCOMPARE(pacer.push(44100, 2, waiting, bytes(input)), 0);
        }
        QCOMPARE(pacer.resampled().buffered(), waiting);
        QCOMPARE(pacer.tick(10), 0);
        QCOMPARE(pacer.paced().buffered(), pacedAfter);
        QCOMPARE(pacer.owed(), 441 - pacedAfter);
        QTEST(pacer.resampled().buffered(), "waitingAfter");
        std::vector<float> out(441 * 2);
        QCOMPARE(pacer.paced().read(441, reinterpret_cast<uint8_t*>(out.data())), pacedAfter);
        if (pacedAfter > 0)
            QVERIFY(std::fabs(out[0] - 8000.0f / 32768) < 1e-4);
    }

    void steadyStateIs441PerTick()
    {
        AudioPacer pacer;
        pacer.configure(44100, 2, AV_SAMPLE_FMT_FLT);
        const std::vector<int16_t> second = tone(44100, 2, 44100);
        QCOMPARE(pacer.push(44100, 2, 44100, bytes(second)), 0);
        for (int i = 1; i <= 100; ++i) {
            QCOMPARE(pacer.tick(10), 0);
            QCOMPARE(pacer.paced().buffered(), 441 * i);
        }
        QCOMPARE(pacer.resampled().buffered(), 0);
        QCOMPARE(pacer.owed(), 0);
        QCOMPARE(pacer.tick(0), -1);
        QCOMPARE(pacer.push(44100, 2, 5000, bytes(second)), 0);
        QCOMPARE(pacer.tick(250), 0); // counted as 100 ms
        QCOMPARE(pacer.paced().buffered(), 441 * 100 + 4410);
        QCOMPARE(pacer.resampled().buffered(), 5000 - 4410);
    }

    // 20 ms buffers (882 sample frames) due at every second tick, the eleventh of them late. Up to
    // the grace (250 ms) it is waited for: no silence goes in, and once it has come the paced
    // audio is where the ticks' real time says. A buffer later still is given up on: the waited
    // ticks and every tick until it comes are silence, and nothing is lost.
    void lateBuffer_data()
    {
        QTest::addColumn<int>("lateTicks");
        QTest::addColumn<bool>("pushFirst"); // a buffer due with a tick comes before it
        QTest::addColumn<int>("silentTicks"); // after the first sound
        QTest::newRow("on time") << 0 << true << 0;
        QTest::newRow("on time, tick first") << 0 << false << 0;
        QTest::newRow("10 ms late") << 1 << true << 0;
        QTest::newRow("10 ms late, tick first") << 1 << false << 0;
        QTest::newRow("30 ms late") << 3 << true << 0;
        QTest::newRow("30 ms late, tick first") << 3 << false << 0;
        QTest::newRow("240 ms late") << 24 << true << 0;
        QTest::newRow("240 ms late, tick first") << 24 << false << 0;
        // The grace runs out with the 26th tick owed; the ticks up to the buffer's are silent.
        QTest::newRow("300 ms late") << 30 << true << 30;
        QTest::newRow("300 ms late, tick first") << 30 << false << 31;
    }
    void lateBuffer()
    {
        QFETCH(int, lateTicks);
        QFETCH(bool, pushFirst);
        constexpr int kBuffers = 30;
        constexpr int kLate = 10;
        constexpr int kTicks = 2 * kBuffers;
        AudioPacer pacer;
        pacer.configure(44100, 2, AV_SAMPLE_FMT_FLT);
        const std::vector<int16_t> buffer(882 * 2, 8000);
        // Buffers come in order: one held back holds back those due before it arrives.
        std::vector<int> arrival(kBuffers);
        for (int b = 0; b < kBuffers; ++b)
            arrival[b] = std::max(2 * b + (b == kLate ? lateTicks : 0), b > 0 ? arrival[b - 1] : 0);
        int next = 0;
        const auto pushDue = [&](int tick) {
            for (; next < kBuffers && arrival[next] <= tick; ++next)
                QCOMPARE(pacer.push(44100, 2, 882, bytes(buffer)), 0);
        };
        for (int tick = 0; tick < kTicks; ++tick) {
            if (pushFirst)
                pushDue(tick);
            QCOMPARE(pacer.tick(10), 0);
            if (!pushFirst)
                pushDue(tick);
            // The paced audio is never more than the grace behind the ticks.
            QVERIFY(pacer.owed() <= 11025);
        }
        const int paced = pacer.paced().buffered();
        QCOMPARE(paced + pacer.owed(), kTicks * 441);
        std::vector<float> out(static_cast<size_t>(paced) * 2);
        QCOMPARE(pacer.paced().read(paced, reinterpret_cast<uint8_t*>(out.data())), paced);
        int silent = 0;
        int heard = 0;
        for (int f = 0; f < paced; ++f) {
            const bool sound = out[2 * f] != 0.0f;
            silent += heard > 0 && !sound ? 1 : 0;
            heard += sound ? 1 : 0;
        }
        QTEST(silent / 441, "silentTicks");
        QCOMPARE(silent % 441, 0);
        QCOMPARE(heard + pacer.resampled().buffered(), kBuffers * 882);
    }

    // Reset between two files: nothing of the first reaches the second, neither the queued
    // samples nor the tail the resampler's filter still holds nor what its ticks owed.
    void resetForgetsTheLastFile()
    {
        AudioPacer pacer;
        pacer.configure(44100, 2, AV_SAMPLE_FMT_FLT);
        const std::vector<int16_t> loud = tone(48000, 1, 4800);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(pacer.push(48000, 1, 4800, bytes(loud)), 0);
            QCOMPARE(pacer.tick(10), 0);
        }
        QVERIFY(pacer.paced().buffered() > 0);
        pacer.reset();
        QCOMPARE(pacer.resampled().buffered(), 0);
        QCOMPARE(pacer.paced().buffered(), 0);

        const std::vector<int16_t> quiet(4800, 0);
        QCOMPARE(pacer.push(48000, 1, 4800, bytes(quiet)), 0);
        const int got = pacer.resampled().buffered();
        QVERIFY2(got > 4000, qPrintable(QString::number(got)));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pacer.tick(10), 0);
        std::vector<float> out(static_cast<size_t>(got) * 2, 1.0f);
        QCOMPARE(pacer.paced().read(3 * 441, reinterpret_cast<uint8_t*>(out.data())), 3 * 441);
        QCOMPARE(
            pacer.resampled().read(got, reinterpret_cast<uint8_t*>(out.data()) + 3 * 441 * 8), got - 3 * 441);
        QCOMPARE(peak(out), 0.0f);

        // Owed ticks are forgotten: the next tick takes one tick's worth.
        pacer.reset();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pacer.tick(10), 0);
        QCOMPARE(pacer.owed(), 3 * 441);
        pacer.reset();
        QCOMPARE(pacer.owed(), 0);
        const std::vector<int16_t> twoTicks(882 * 2, 8000);
        QCOMPARE(pacer.push(44100, 2, 882, bytes(twoTicks)), 0);
        QCOMPARE(pacer.tick(10), 0);
        QCOMPARE(pacer.resampled().buffered(), 441);

        // So is an input that ran dry: the next file waits for its first samples again.
        pacer.reset();
        for (int i = 0; i < 40; ++i)
            QCOMPARE(pacer.tick(10), 0);
        QCOMPARE(pacer.paced().buffered(), 40 * 441);
        pacer.reset();
        QCOMPARE(pacer.tick(10), 0);
        QCOMPARE(pacer.paced().buffered(), 0);
        QCOMPARE(pacer.owed(), 441);
    }

    // Input of any rate and channel count comes out at 44100 Hz stereo, a change of input rate
    // included; the counts allow for the resampler's filter delay.
    void conversion_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("secondRate");
        QTest::newRow("48000 Hz mono") << 48000 << 1 << 0;
        QTest::newRow("44100 Hz stereo") << 44100 << 2 << 0;
        QTest::newRow("16000 Hz mono then 48000 Hz") << 16000 << 1 << 48000;
        QTest::newRow("8000 Hz stereo") << 8000 << 2 << 0;
    }
    void conversion()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, secondRate);
        AudioPacer pacer;
        pacer.configure(44100, 2, AV_SAMPLE_FMT_FLT);
        const std::vector<int16_t> input = tone(rate, channels, rate);
        QCOMPARE(pacer.push(rate, channels, rate, bytes(input)), 0);
        int expected = 44100;
        if (secondRate > 0) {
            const std::vector<int16_t> more = tone(secondRate, channels, secondRate / 2);
            QCOMPARE(pacer.push(secondRate, channels, secondRate / 2, bytes(more)), 0);
            expected += 22050;
        }
        const int got = pacer.resampled().buffered();
        QVERIFY2(got <= expected && got >= expected - 2 * 64, qPrintable(QString::number(got)));

        std::vector<float> out(static_cast<size_t>(got) * 2);
        QCOMPARE(pacer.resampled().read(got, reinterpret_cast<uint8_t*>(out.data())), got);
        for (int i = 0; i < got; ++i)
            QCOMPARE(out[2 * i], out[2 * i + 1]);
        // Mono is spread over both sides at -3 dB, stereo kept as it is.
        const float expectedPeak = 10000.0f / 32768 * (channels == 1 ? std::sqrt(0.5f) : 1.0f);
        QVERIFY2(std::fabs(peak(out) - expectedPeak) < 0.02f, qPrintable(QString::number(peak(out))));
    }

    void badInputIsDropped_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("data");
        QTest::newRow("rate 0") << 0 << 1 << 100 << true;
        QTest::newRow("no channels") << 48000 << 0 << 100 << true;
        QTest::newRow("negative count") << 48000 << 1 << -5 << true;
        QTest::newRow("null data") << 48000 << 1 << 100 << false;
    }
    void badInputIsDropped()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, count);
        QFETCH(bool, data);
        AudioPacer pacer;
        pacer.configure(44100, 2, AV_SAMPLE_FMT_FLT);
        const std::vector<int16_t> input(1000, 100);
        QVERIFY(pacer.push(rate, channels, count, data ? bytes(input) : nullptr) != 0);
        QCOMPARE(pacer.resampled().buffered(), 0);
        // The pacer still works afterwards.
        QCOMPARE(pacer.push(44100, 1, 441, bytes(input)), 0);
        QVERIFY(pacer.resampled().buffered() > 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioPacer)
#include "tst_audiopacer.moc"
