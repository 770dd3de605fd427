/*
 * Checks the lifetime of the threads behind Slidecast::start() by watching
 * SlidecastThread::liveCount(). The conversions are made to fail early, then the test waits for
 * the count to fall back to 0, with the item alive or already destroyed. The count covers the
 * whole process, so a thread left over from one test would upset the exact counts of the next.
 */
#include "slidecast/slidecast.h"
#include "slidecast/slidecastthread.h"
#include "slidegrab/slidegrab.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The conversion thread ends and is destroyed after reporting, also when the item is gone.
class TestSlidecastThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void threadIsDestroyedAfterItsResult_data();
    void threadIsDestroyedAfterItsResult();
    void itemMayGoFirst();

private:
    QUrl missingDeck() const { return QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/none.pptx")); }
    QUrl pictures() const { return QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/pictures/")); }
};

void TestSlidecastThread::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_slidecastthread"));
    QCOMPARE(SlidecastThread::liveCount(), 0);
}

void TestSlidecastThread::init()
{
    // Also drops the converter path that an earlier data row may have set.
    QSettings().clear();
    // The check looks at every process of the machine: a name of this run's own keeps the
    // stand-ins of the plug-in test (of this run or another) from blocking these conversions.
    QSettings().setValue(QStringLiteral("slidecast/presentationProgram"),
        QStringLiteral("PPT%1.EXE").arg(QCoreApplication::applicationPid() % 10000000));
}

void TestSlidecastThread::threadIsDestroyedAfterItsResult_data()
{
    QTest::addColumn<bool>("missingConverter");
    QTest::addColumn<int>("expected");
    QTest::newRow("copy fails") << false << SLIDEGRAB_E_COPY;
    QTest::newRow("converter cannot start") << true << -1;
}

void TestSlidecastThread::threadIsDestroyedAfterItsResult()
{
    QFETCH(bool, missingConverter);
    QFETCH(int, expected);
    QUrl deck = missingDeck();
    if (missingConverter) {
        QSettings().setValue(
            QStringLiteral("slidegrab/converter"), QDir::homePath() + QStringLiteral("/no/soffice"));
        // The test's own executable serves as a deck that exists, so the failure is the
        // converter's -1 and not SLIDEGRAB_E_COPY.
        deck = QUrl::fromLocalFile(QCoreApplication::applicationFilePath());
    }

    Slidecast item;
    QSignalSpy failed(&item, &Slidecast::failed);
    QSignalSpy done(&item, &Slidecast::done);
    item.start(deck, pictures());
    // No events run between start() and this line, so the thread must still be counted even if its
    // work has already ended.
    QCOMPARE(SlidecastThread::liveCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(failed.at(0).at(0).toInt(), expected);
    // The thread may outlive its report for a moment, so its end gets a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(SlidecastThread::liveCount(), 0, 5000);
    QCOMPARE(done.count(), 0);
}

void TestSlidecastThread::itemMayGoFirst()
{
    {
        Slidecast item;
        item.start(missingDeck(), pictures());
        // A second start on the same item makes a second thread beside the first, hence the 2
        // below.
        item.start(missingDeck(), pictures());
        QCOMPARE(SlidecastThread::liveCount(), 2);
    }
    // The item is gone by now; both threads must still finish and be destroyed with nobody left to
    // report to.
    QTRY_COMPARE_WITH_TIMEOUT(SlidecastThread::liveCount(), 0, 10000);
}

QTEST_MAIN(TestSlidecastThread)
#include "tst_slidecastthread.moc"
