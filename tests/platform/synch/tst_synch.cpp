/*
 * Exercises the two ways Synch moves work between threads: RunAsync hands a task to a worker,
 * RunSync has the GUI thread run one while the caller waits. Every test runs between an Init and a
 * Fini, and a test that calls Fini itself gets a second one from cleanup. The test bodies occupy
 * the GUI thread, so a worker's RunSync is served only while a body runs events (the QTRY macros,
 * qWait) or sits in Fini. The tasks capture locals by reference, so a test has to see its workers
 * finish before it returns.
 */
#include "platform/synch/synch.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

class TestSynch : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(Synch::Init()); }
    void cleanup() { Synch::Fini(2000); }

    void runAsyncRunsOnceOnAWorkerAfterReturning()
    {
        std::atomic<int> runs { 0 };
        std::atomic<bool> returned { false };
        std::atomic<bool> sawReturn { false };
        // Atomic: the semaphore's ordering lives inside Qt, where a thread checker cannot see it.
        std::atomic<QThread*> worker { nullptr };
        QSemaphore done;
        QVERIFY(Synch::RunAsync([&] {
            worker = QThread::currentThread();
            // The call itself must not wait for the task.
            QElapsedTimer t;
            t.start();
            // Bounded, so that a RunAsync that waited for its task would leave sawReturn false
            // after 2 s instead of hanging the test.
            while (!returned && t.elapsed() < 2000)
                QThread::msleep(1);
            sawReturn = returned.load();
            ++runs;
            done.release();
        }));
        returned = true;
        QVERIFY(done.tryAcquire(1, 5000));
        QVERIFY(worker.load() != QThread::currentThread());
        QVERIFY(sawReturn);
        // Leaves time for a wrong second run to show before the count is compared.
        QTest::qWait(50);
        QCOMPARE(runs.load(), 1);
    }

    void runSyncFromAWorkerRunsOnTheGuiThreadAndWaits()
    {
        QThread* ranOn = nullptr;
        std::atomic<bool> workerSawResult { false };
        std::atomic<bool> done { false };
        Synch::RunAsync([&] {
            int value = 0;
            Synch::RunSync([&] {
                ranOn = QThread::currentThread();
                value = 7;
            });
            // Still 0 here if RunSync came back before its lambda had run.
            workerSawResult = value == 7;
            done = true;
        });
        // Waiting this way runs the event loop, without which the worker's RunSync would not be
        // served; done is set last, so workerSawResult is final by then.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        QCOMPARE(ranOn, qApp->thread());
        QVERIFY(workerSawResult);
    }

    void runSyncOnTheGuiThreadRunsAtOnce()
    {
        bool ran = false;
        Synch::RunSync([&] { ran = true; });
        QVERIFY(ran);
    }

    void boundedGuiWaitForAWorkerDoesNotDeadlock()
    {
        // The GUI thread waits for the worker without running events while the worker waits in
        // RunSync for the GUI thread: the GUI's wait times out, the event loop then serves the
        // worker.
        QSemaphore finished;
        Synch::RunAsync([&] {
            Synch::RunSync([] {});
            finished.release();
        });
        QVERIFY(!finished.tryAcquire(1, 300));
        QTRY_COMPARE_WITH_TIMEOUT(finished.available(), 1, 5000);
    }

    void finiServesWorkersWaitingInRunSync()
    {
        std::atomic<int> served { 0 };
        for (int i = 0; i < 4; ++i) {
            Synch::RunAsync([&] {
                QThread::msleep(50);
                Synch::RunSync([&] { ++served; });
            });
        }
        QElapsedTimer timer;
        timer.start();
        Synch::Fini(5000); // no event loop runs meanwhile
        // Less than the 5000 given to Fini: it must return because the workers are finished, not
        // because its time ran out.
        QVERIFY(timer.elapsed() < 4000);
        QCOMPARE(served.load(), 4);
    }

    void finiReturnsWhileATaskStillRuns()
    {
        QSemaphore release;
        std::atomic<bool> syncRan { false };
        std::atomic<bool> workerDone { false };
        std::atomic<bool> started { false };
        Synch::RunAsync([&] {
            started = true;
            release.tryAcquire(1, 10000);
            Synch::RunSync([&] { syncRan = true; }); // after Fini: dropped, returns at once
            workerDone = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000); // a task not started yet would just be dropped
        // Has to precede Fini, as only messages logged later are matched; an expected message that
        // never comes fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("still runs"));
        QElapsedTimer timer;
        timer.start();
        Synch::Fini(300);
        QVERIFY(timer.elapsed() < 3000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RunSync outside"));
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(workerDone.load(), 5000);
        QVERIFY(!syncRan);
    }

    void nothingRunsAfterFini()
    {
        Synch::Fini();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RunAsync outside"));
        bool ran = false;
        QVERIFY(!Synch::RunAsync([&] { ran = true; }));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RunSync outside"));
        // The GUI thread blocks in join without running events, so a RunSync that still waited for
        // it would hang here.
        std::thread outside([&] { Synch::RunSync([&] { ran = true; }); });
        outside.join();
        QTest::qWait(50);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestSynch)
#include "tst_synch.moc"
