/*
 * Checks when a KxUpdateManager runs its updaters: at once when one is added, again on each timer
 * round, and not while the manager is held, stopped or belongs to an account that is not signed
 * in. FakeUpdater counts its runs, and signedIn gives a test its own account and manager. The
 * tests call OnTimerEvent directly in place of waiting for the two-minute timer. The signed-in
 * account is shared through the KxAccountDetails singleton, so each test sets it before it uses a
 * manager.
 */
#include "account/kxaccountdetails.h"
#include "account/kxupdatemanager.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QtTest>

namespace {
// An updater whose run ends only when the test says so, as a real one ends in its cloud callbacks.
class FakeUpdater : public QObject, public KxDataUpdaterItem {
public:
    // A call during a run is counted in ignored and starts nothing. Otherwise the run is counted,
    // and it stays open only if holdRuns is set; with holdRuns false it has ended when the call
    // returns.
    void update() override
    {
        if (busy) {
            ++ignored;
            return;
        }
        ++runs;
        busy = holdRuns;
    }
    bool holdRuns = false;
    // A held run is ended by the test setting this back to false.
    bool busy = false;
    int runs = 0;
    int ignored = 0;
};
} // namespace

class TestKxUpdateManager : public QObject {
    Q_OBJECT
    TestSupport::WarningRecorder warnings;
    // Raised before each use, so the first manager belongs to account 901. A reused id would bring
    // back an earlier test's manager with its updaters and timer.
    int nextAccount = 900;

    // A fresh manager of the signed-in account.
    QSharedPointer<KxUpdateManager> signedIn()
    {
        KxAccountDetails::instance()->setAccountId(++nextAccount);
        return KxUpdateManager::instance(nextAccount);
    }

private slots:
    void init() { warnings.clear(); }
    void cleanup() { QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n'))); }

    void addedTwiceRunsOnce()
    {
        auto manager = signedIn();
        QVERIFY(!manager->isTimerActive());
        auto updater = QSharedPointer<FakeUpdater>::create();
        manager->Add(updater);
        // The second Add finds the updater already listed, so it neither runs it again nor lists
        // it twice.
        manager->Add(updater);
        QCOMPARE(updater->runs, 1);
        QCOMPARE(manager->items().size(), 1);
        QVERIFY(manager->isTimerActive());
        // The interval is in milliseconds, so a round comes every two minutes.
        QCOMPARE(manager->findChild<QTimer*>()->interval(), 120000);
        manager->Add({});
        QCOMPARE(manager->items().size(), 1);
    }

    void addingWhileTheTimerRunsKeepsItsPhase()
    {
        auto manager = signedIn();
        auto first = QSharedPointer<FakeUpdater>::create();
        manager->Add(first);
        const QTimer* timer = manager->findChild<QTimer*>();
        QTest::qWait(100);
        const int before = timer->remainingTime();
        // At least 50 of the 100 ms waited must show as elapsed, or the comparison after the
        // second Add would prove nothing.
        QVERIFY(before < 120000 - 50);
        auto second = QSharedPointer<FakeUpdater>::create();
        manager->Add(second);
        QCOMPARE(second->runs, 1);
        QCOMPARE(first->runs, 1);
        // Had Add restarted the timer, the remaining time would have jumped back towards 120000.
        QVERIFY(timer->remainingTime() <= before);

        manager->OnTimerEvent(); // a round counts the interval from its end
        QVERIFY(timer->isActive());
        QVERIFY(timer->remainingTime() > before);
    }

    void aTickRunsEveryUpdaterAndABusyOneIgnoresIt()
    {
        auto manager = signedIn();
        auto busy = QSharedPointer<FakeUpdater>::create();
        busy->holdRuns = true;
        auto idle = QSharedPointer<FakeUpdater>::create();
        manager->Add(busy);
        manager->Add(idle);
        QVERIFY(busy->busy);

        // The manager calls both updaters and leaves it to each one to refuse: the busy one stays
        // at 1 run with 1 call ignored, and the idle one goes from 1 to 2.
        manager->OnTimerEvent();
        QCOMPARE(busy->runs, 1);
        QCOMPARE(busy->ignored, 1);
        QCOMPARE(idle->runs, 2);
        QVERIFY(manager->isTimerActive());

        busy->busy = false; // its run ended
        manager->OnTimerEvent();
        QCOMPARE(busy->runs, 2);
        QCOMPARE(idle->runs, 3);
    }

    void everyAccountHasItsOwnManager()
    {
        auto first = signedIn();
        // Asking again for the same account returns the same object, so separate callers share one
        // list of updaters.
        QCOMPARE(KxUpdateManager::instance(nextAccount), first);
        QCOMPARE(first->accountId(), nextAccount);
        auto second = signedIn();
        QVERIFY(second != first);
        auto a = QSharedPointer<FakeUpdater>::create();
        auto b = QSharedPointer<FakeUpdater>::create();
        second->Add(b);
        QCOMPARE(first->items().size(), 0);
        QCOMPARE(second->items().size(), 1);
        Q_UNUSED(a)
    }

    void nothingRunsForAnAccountThatIsNotSignedIn()
    {
        auto earlier = signedIn();
        const int earlierAccount = nextAccount;
        auto updater = QSharedPointer<FakeUpdater>::create();
        earlier->Add(updater);
        QCOMPARE(updater->runs, 1);

        auto now = signedIn(); // another account signs in
        auto late = QSharedPointer<FakeUpdater>::create();
        // Adding to the manager of an account that is not signed in keeps the updater but does not
        // run it.
        earlier->Add(late);
        earlier->OnTimerEvent();
        QCOMPARE(updater->runs, 1);
        QCOMPARE(late->runs, 0);
        QVERIFY(earlier->isTimerActive()); // the manager and its timer stay

        KxAccountDetails::instance()->setAccountId(earlierAccount); // back again
        earlier->OnTimerEvent();
        // The next round after the account returns runs both: the first updater goes from 1 to 2,
        // and the late one has its first run.
        QCOMPARE(updater->runs, 2);
        QCOMPARE(late->runs, 1);
        Q_UNUSED(now)
    }

    void stoppedRunsNothingUntilAddedAgain()
    {
        auto manager = signedIn();
        auto updater = QSharedPointer<FakeUpdater>::create();
        manager->Add(updater);
        manager->Stop();
        QVERIFY(!manager->isTimerActive());
        QVERIFY(manager->items().isEmpty());
        // Such a tick must neither run anything nor start the timer again.
        manager->OnTimerEvent(); // a tick already queued
        QCOMPARE(updater->runs, 1);
        QVERIFY(!manager->isTimerActive());

        // Stop emptied the list, so this counts as a first Add and runs the updater at once.
        manager->Add(updater); // the account signs in again
        QCOMPARE(updater->runs, 2);
        QVERIFY(manager->isTimerActive());
    }

    // An account announced before its session: its updaters are kept but run only when the session
    // is there, at once, and the interval counts from that round.
    void aHeldManagerRunsOnlyOnceReleased()
    {
        auto manager = signedIn();
        manager->Hold();
        auto updater = QSharedPointer<FakeUpdater>::create();
        manager->Add(updater);
        QCOMPARE(updater->runs, 0);
        QCOMPARE(manager->items().size(), 1);
        manager->OnTimerEvent();
        QCOMPARE(updater->runs, 0);

        manager->Release();
        QCOMPARE(updater->runs, 1);
        QVERIFY(!manager->isHeld());
        QVERIFY(manager->isTimerActive());
        manager->Release(); // not held: no extra round
        QCOMPARE(updater->runs, 1);

        // A sign-out ends the hold with the rest: the next sign-in's updaters run at once.
        manager->Hold();
        // If Stop left the hold in place, the Add that follows would keep the updater without
        // running it, and the count would stay at 1.
        manager->Stop();
        manager->Add(updater);
        QCOMPARE(updater->runs, 2);
    }

    void theProgramExitsWithoutQtWarnings()
    {
        // Warnings printed while a program shuts down come after its tests have ended, so a
        // separate process is run to its end and its error output is read afterwards.
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationDirPath() + "/velmora_accountchild",
            { TestSupport::shippedAppDir() });
        QVERIFY(child.waitForFinished(30000));
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        // The exit status is checked first because the exit code means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(
            child.exitCode() == 0, qPrintable(QString::fromUtf8(child.readAllStandardOutput()) + errors));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
};

QTEST_MAIN(TestKxUpdateManager)
#include "tst_kxupdatemanager.moc"
