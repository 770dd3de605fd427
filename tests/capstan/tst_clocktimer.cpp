#include "capstan/clockeventhandler.h"
#include "capstan/clocktimer.h"
#include "capstan/systemclocksource.h"
#include "manualclocksource.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using Windlass::ClockTimer;

namespace {

// Counts ticks per clock and remembers the last elapsed time each reported.
class CountingHandler : public Windlass::ClockEventHandler {
public:
    int OnClockEvent(ClockTimer* clock, uint32_t elapsedMs, uint32_t, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ticks[clock];
        m_lastElapsed[clock] = elapsedMs;
        if (m_busyMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_busyMs));
        if (m_closed)
            ++m_lateTicks;
        return 0;
    }
    int ticks(ClockTimer* clock)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ticks[clock];
    }
    uint32_t lastElapsed(ClockTimer* clock)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastElapsed[clock];
    }

    int m_busyMs = 0;
    std::atomic<bool> m_closed { false }; // set once pause or stop returned
    std::atomic<int> m_lateTicks { 0 };

private:
    std::mutex m_mutex;
    std::map<ClockTimer*, int> m_ticks;
    std::map<ClockTimer*, uint32_t> m_lastElapsed;
};

// Remembers, per clock, the deadline each tick was due at and how late on the system clock it came.
class DeadlineHandler : public Windlass::ClockEventHandler {
public:
    struct Tick {
        uint32_t dueMs;
        int32_t lateMs;
    };
    int OnClockEvent(ClockTimer* clock, uint32_t, uint32_t nowMs, uint32_t) override
    {
        const auto late = static_cast<int32_t>(Windlass::SystemClockSource::instance().tickCountMs() - nowMs);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ticks[clock].push_back({ nowMs, late });
        return 0;
    }
    std::vector<Tick> ticks(ClockTimer* clock)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ticks[clock];
    }
    int count(ClockTimer* clock) { return static_cast<int>(ticks(clock).size()); }

private:
    std::mutex m_mutex;
    std::map<ClockTimer*, std::vector<Tick>> m_ticks;
};

} // namespace

class TestClockTimer : public QObject {
    Q_OBJECT
private slots:
    // Scripts of clock operations on a hand-driven time line: "s66" starts with 66 ms, "a1000"
    // advances the time by 1000 ms, "p" pauses, "x" stops.
    void script_data()
    {
        QTest::addColumn<uint>("startMs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<uint>("lastElapsed");
        QTest::addColumn<uint>("elapsedAfter");

        QTest::newRow("restart after pause continues, no gap")
            << 0u << "s66 a1000 p a1000 s66 a66" << 16 << 1056u << 1056u;
        QTest::newRow("stop then start counts from 0") << 0u << "s66 a500 x s66 a66" << 8 << 66u << 66u;
        QTest::newRow("pause of a clock that never ran") << 0u << "p a1000" << 0 << 0u << 0u;
        QTest::newRow("stop of a clock that never ran") << 0u << "x a1000" << 0 << 0u << 0u;
        QTest::newRow("start while running keeps the time") << 0u << "s66 a330 s66 a66" << 6 << 396u << 396u;
        QTest::newRow("pause keeps the last tick's time") << 0u << "s66 a100 p a500" << 1 << 66u << 66u;
        QTest::newRow("stop resets the time") << 0u << "s10 a100 x a500" << 10 << 100u << 0u;
        QTest::newRow("across the tick count's wrap") << 0xFFFFFF00u << "s10 a1000" << 100 << 1000u << 1000u;
        QTest::newRow("pause and start across the wrap")
            << 0xFFFFFFF0u << "s10 a50 p a100 s10 a50" << 10 << 100u << 100u;
    }
    void script()
    {
        QFETCH(uint, startMs);
        QFETCH(QString, script);
        ManualClockSource source(startMs);
        CountingHandler handler;
        ClockTimer clock(&handler, source);
        for (const QString& step : script.split(' ')) {
            const uint value = step.mid(1).toUInt();
            switch (step.at(0).toLatin1()) {
            case 's':
                clock.start(value, value / 2);
                break;
            case 'a':
                source.advanceBy(value);
                break;
            case 'p':
                clock.pause();
                break;
            case 'x':
                clock.stop();
                break;
            }
        }
        QTEST(handler.ticks(&clock), "ticks");
        QTEST(handler.lastElapsed(&clock), "lastElapsed");
        QTEST(clock.elapsedMs(), "elapsedAfter");
    }

    void destructionEndsTheTimer()
    {
        ManualClockSource source;
        CountingHandler handler;
        {
            ClockTimer clock(&handler, source);
            clock.start(10, 5);
            QCOMPARE(source.runningTimers(), 1);
        }
        QCOMPARE(source.runningTimers(), 0);
    }

    // The video and the audio clock on the system clock for a second of ticks: each tick is due a
    // whole number of intervals after its start, none is missing or doubled, none comes before its
    // deadline, and late wake-ups never add up to drift. A machine may hold the clock's thread up
    // for as long as it likes: the held-up ticks follow, and the test waits for them.
    void realTimeRates()
    {
        Windlass::SystemClockSource& system = Windlass::SystemClockSource::instance();
        DeadlineHandler handler;
        ClockTimer video(&handler, system);
        ClockTimer audio(&handler, system);
        const uint32_t before = system.tickCountMs();
        video.start(66, 13);
        audio.start(10, 5);
        const uint32_t after = system.tickCountMs();
        QTRY_VERIFY_WITH_TIMEOUT(handler.count(&video) >= 15 && handler.count(&audio) >= 100, 60000);
        video.stop();
        audio.stop();
        for (ClockTimer* clock : { &video, &audio }) {
            const uint32_t interval = clock == &video ? 66 : 10;
            const std::vector<DeadlineHandler::Tick> ticks = handler.ticks(clock);
            const auto latest = std::max_element(
                ticks.begin(), ticks.end(), [](const auto& a, const auto& b) { return a.lateMs < b.lateMs; });
            if (latest->lateMs > 1000)
                QSKIP(qPrintable(QString("the machine held a clock up %1 ms; a clock so far behind "
                                         "counts its deadlines afresh")
                                     .arg(latest->lateMs)));
            const uint32_t first = ticks.front().dueMs - interval;
            QVERIFY2(first - before <= after - before,
                qPrintable(
                    QString("first tick due %1 ms after the start").arg(ticks.front().dueMs - before)));
            for (size_t i = 0; i < ticks.size(); ++i) {
                QVERIFY2(ticks[i].dueMs == static_cast<uint32_t>(first + (i + 1) * interval),
                    qPrintable(QString("tick %1 of the %2 ms clock due at %3 ms")
                                   .arg(i)
                                   .arg(interval)
                                   .arg(ticks[i].dueMs - first)));
                QVERIFY2(ticks[i].lateMs >= 0,
                    qPrintable(QString("tick %1 came %2 ms early").arg(i).arg(-ticks[i].lateMs)));
            }
        }
    }

    // A tick busy inside the handler while pause or stop is called must end before they return,
    // and no tick may follow.
    void noTickAfterReturn_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("pause") << false;
        QTest::newRow("stop") << true;
    }
    void noTickAfterReturn()
    {
        QFETCH(bool, stop);
        CountingHandler handler;
        handler.m_busyMs = 5;
        ClockTimer clock(&handler, Windlass::SystemClockSource::instance());
        clock.start(2, 1);
        QTRY_VERIFY_WITH_TIMEOUT(handler.ticks(&clock) >= 3, 60000);
        if (stop)
            clock.stop();
        else
            clock.pause();
        handler.m_closed = true;
        const int ticks = handler.ticks(&clock);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCOMPARE(handler.ticks(&clock), ticks);
        QCOMPARE(handler.m_lateTicks.load(), 0);
        QVERIFY(!clock.isRunning());
    }

    // Start, pause and stop in quick succession from two threads while ticks run.
    void churn()
    {
        CountingHandler handler;
        ClockTimer clock(&handler, Windlass::SystemClockSource::instance());
        std::atomic<bool> done { false };
        std::thread reader([&] {
            while (!done)
                (void)clock.elapsedMs();
        });
        std::mt19937 random(7);
        for (int i = 0; i < 300; ++i) {
            handler.m_closed = false;
            clock.start(1 + random() % 2, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            if (random() % 2)
                clock.pause();
            else
                clock.stop();
            handler.m_closed = true;
        }
        done = true;
        reader.join();
        QCOMPARE(handler.m_lateTicks.load(), 0);
        QVERIFY(handler.ticks(&clock) > 0);
    }
};

QTEST_GUILESS_MAIN(TestClockTimer)
#include "tst_clocktimer.moc"
