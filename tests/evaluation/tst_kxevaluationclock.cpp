#include "evaluation/kxevaluationclock.h"

#include <QSignalSpy>
#include <QtTest>

// The clock's state follows the evaluation model's steps, and only those that succeeded.
class TestKxEvaluationClock : public QObject {
    Q_OBJECT
private:
    // What the model's steps answer, and what was asked of them.
    bool m_startOk = true;
    bool m_finishOk = true;
    bool m_keepOk = true;
    QStringList m_asked;
    // Its callbacks use the flags and the log above; declared after them, it is destroyed before
    // them.
    std::unique_ptr<KxEvaluationClock> m_clock;

    // A step of the model that notes it was asked and answers as told.
    std::function<bool()> step(const QString& name, const bool* ok)
    {
        // The flag is captured as a pointer and read at the call, so a test can change the answer
        // after the clock was built.
        return [this, name, ok] {
            m_asked << name;
            return *ok;
        };
    }
    KxEvaluationClock::Steps modelSteps()
    {
        // The cancel callback returns nothing, so unlike the other three it cannot refuse. No tick
        // callback is given here.
        return { step("start", &m_startOk), step("finish", &m_finishOk), step("keep", &m_keepOk),
            [this] { m_asked << "cancel"; } };
    }

    // The clock taken to the state by its own steps.
    void bringTo(const QString& state)
    {
        if (state == "ready")
            return;
        // Needs the flags still true, as init() leaves them. A failing QVERIFY leaves only this
        // helper, so the caller compares the state again.
        QVERIFY(m_clock->start());
        if (state == "finished")
            QVERIFY(m_clock->finish());
        else if (state == "kept")
            QVERIFY(m_clock->keep());
        // Drops the requests made on the way, so the log holds only those of the step under test.
        m_asked.clear();
    }

private slots:
    void init()
    {
        m_startOk = m_finishOk = m_keepOk = true;
        m_asked.clear();
        // Runs before each data row too, so no row inherits a state from the one before.
        m_clock = std::make_unique<KxEvaluationClock>(modelSteps(), nullptr);
    }

    void aNewClockIsReady()
    {
        QCOMPARE(m_clock->state(), QString("ready"));
        QVERIFY(!m_clock->running());
    }

    // Each step from each state: which steps of the model are asked, and where the clock ends.
    void eachStep_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("to");
        QTest::newRow("start") << "ready"
                               << "start" << true << QStringList { "start" } << "running";
        QTest::newRow("start refused") << "ready"
                                       << "start" << false << QStringList { "start" } << "ready";
        QTest::newRow("start while running") << "running"
                                             << "start" << true << QStringList {} << "running";
        // The callback would answer true, yet the empty list expects that it is not even asked:
        // the state alone rules the step out.
        QTest::newRow("start once finished") << "finished"
                                             << "start" << true << QStringList {} << "finished";
        QTest::newRow("start once kept") << "kept"
                                         << "start" << true << QStringList {} << "kept";
        QTest::newRow("finish") << "running"
                                << "finish" << true << QStringList { "finish" } << "finished";
        // A refused finish leaves the clock running rather than half ended.
        QTest::newRow("finish that cannot write")
            << "running"
            << "finish" << false << QStringList { "finish" } << "running";
        QTest::newRow("finish before the start") << "ready"
                                                 << "finish" << true << QStringList {} << "ready";
        QTest::newRow("keep") << "running"
                              << "keep" << true << QStringList { "keep" } << "kept";
        QTest::newRow("keep that cannot write") << "running"
                                                << "keep" << false << QStringList { "keep" } << "running";
        QTest::newRow("keep once finished") << "finished"
                                            << "keep" << true << QStringList {} << "finished";
        QTest::newRow("cancel running") << "running"
                                        << "cancel" << true << QStringList { "cancel" } << "ready";
        QTest::newRow("cancel finished") << "finished"
                                         << "cancel" << true << QStringList { "cancel" } << "ready";
    }
    void eachStep()
    {
        QFETCH(QString, from);
        QFETCH(QString, step);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, asked);
        QFETCH(QString, to);
        bringTo(from);
        QCOMPARE(m_clock->state(), from);
        // Set only after bringTo(), whose own steps would otherwise fail in the rows that expect a
        // refusal.
        m_startOk = m_finishOk = m_keepOk = succeeds;
        // Created after bringTo() so that the changes leading to the starting state are not
        // counted.
        QSignalSpy changed(m_clock.get(), &KxEvaluationClock::stateChanged);
        bool answer = true;
        if (step == "start")
            answer = m_clock->start();
        else if (step == "finish")
            answer = m_clock->finish();
        else if (step == "keep")
            answer = m_clock->keep();
        else
            m_clock->cancel();
        QCOMPARE(m_asked, asked);
        QCOMPARE(m_clock->state(), to);
        // A step that moves nothing must return false: "start while running" expects false
        // although the callback would say true. For cancel, the initial true stands.
        QCOMPARE(answer, from != to || step == "cancel");
        QCOMPARE(changed.count(), from == to ? 0 : 1);
        QCOMPARE(m_clock->running(), to == "running");
    }

    // The lesson time ticks once a second from startTicking until stopTicking, whatever the
    // state: the model starts and stops it (a fixed lesson time has none).
    void ticksBetweenStartAndStop()
    {
        int ticks = 0;
        KxEvaluationClock::Steps steps = modelSteps();
        // Holds a local by reference, so the clock must not tick after this method returns.
        steps.tick = [&ticks] { ++ticks; };
        m_clock = std::make_unique<KxEvaluationClock>(std::move(steps), nullptr);
        QVERIFY(!m_clock->ticking());
        QVERIFY(m_clock->start());
        // Longer than one interval, so a tick begun by start() itself would show up.
        QTest::qWait(KxEvaluationClock::tickIntervalMs + 500);
        QCOMPARE(ticks, 0);

        m_clock->startTicking();
        QVERIFY(m_clock->ticking());
        // Two ticks prove that it repeats; the long limit allows for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 30000);
        m_clock->stopTicking();
        QVERIFY(!m_clock->ticking());
        const int stoppedAt = ticks;
        QTest::qWait(KxEvaluationClock::tickIntervalMs + 500);
        QCOMPARE(ticks, stoppedAt);
        QCOMPARE(m_clock->state(), QString("running"));
    }
};

QTEST_GUILESS_MAIN(TestKxEvaluationClock)
#include "tst_kxevaluationclock.moc"
