/*
 * Runs KxMessageUpdater against an emulated cloud and compares two traces of a run: the page
 * requests the emulator logged and the rows left in the account's own database. A test typically
 * takes a new account number, fills its cloud, scripts special answers if it needs them, and then
 * calls update(). The request log is emptied before the run, so request counts start from zero.
 * One emulator serves the whole class, so scripted answers can outlive the test that queued them
 * and the order of the slots matters.
 */
#include "messagefixture.h"

#include "account/kxmessageupdater.h"
#include "platform/cloudsim/messageanswers.h"
#include "tests/templates/templatecloudfixture.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Turns a request's time into text that is easy to compare: JSON null becomes "null", the start of
// 1970 "epoch", and other times milliseconds, which do not depend on how the time string was
// written.
QString timeInput(const QJsonValue& value)
{
    if (value.isNull())
        return "null";
    // The milliseconds must survive parsing, because accountWith() spaces its messages one
    // millisecond apart.
    const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return t.toMSecsSinceEpoch() == 0 ? QString("epoch") : QString::number(t.toMSecsSinceEpoch());
}

// "page begin end" of every message page asked for.
QStringList asked(cloudsim::CloudSim& sim)
{
    QStringList out;
    // A first request for everything reads "1 epoch null": page 1, from 1970, with an open end.
    for (const cloudsim::Request& r : sim.requests("syncdata", "LoadMessageListByAccount"))
        out << QString("%1 %2 %3")
                   .arg(r.inputs["pageIndex"].toInt())
                   .arg(timeInput(r.inputs["beginTime"]), timeInput(r.inputs["endTime"]));
    return out;
}

// Joins the recorded windows into one string, ordered by start, so that a copy taken before a run
// can be compared with one taken after it.
QString windows(int account)
{
    return MessageFixture::column(account,
        "select SynBeginTime || ' .. ' || SynEndTime from KxUserSynRecord where SynMethodName = "
        "'MessageUpdater' "
        "order by SynBeginTime")
        .join("; ");
}

} // namespace

// The message synchronisation of one account against the embedded emulator.
class TestKxMessageUpdater : public QObject {
    Q_OBJECT
    TemplateCloudFixture cloud;
    // Advanced for each account taken, which keeps rows and windows of one test out of the next.
    // onlyTheSignedInAccount() also signs in the number after its own without advancing this.
    int nextAccount = 2500;

    // A new signed-in account whose cloud holds count messages updated one millisecond apart; the
    // update time of the last one.
    qint64 accountWith(int count, int* account)
    {
        *account = nextAccount++;
        // QVERIFY cannot be used here, since it returns without a value and this function returns
        // a qint64.
        if (!cloud.signIn(*account))
            qWarning("no emulator session");
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        QSqlDatabase store = cloud.sim->database();
        store.transaction();
        for (int i = 0; i < count; ++i) {
            cloudsim::NewMessage m;
            m.accountId = *account;
            m.title = QString("消息 %1").arg(i);
            m.updateTime = base.addMSecs(i);
            cloudsim::postMessage(*cloud.sim, m);
        }
        store.commit();
        // Drops whatever the setup logged, so that a test can expect exactly one request after its
        // first page.
        cloud.sim->clearRequests();
        // For 1500 messages this is base + 1499 ms, the end expected of the first window. For 0
        // messages it names no message, and the callers that pass 0 ignore it.
        return base.addMSecs(count - 1).toMSecsSinceEpoch();
    }

    // One more run; whether it ended with one more synccomplete.
    static bool run(KxMessageUpdater& updater, QSignalSpy& done)
    {
        // The spy keeps counting over several runs, so success is measured against the count
        // before this one.
        const int before = done.count();
        updater.update();
        // The signal may already have come inside update(), and waiting for it then would time
        // out. A second signal that follows later is not seen here, which is why some tests wait
        // 200 ms and count again.
        return done.count() == before + 1 || (done.wait(60000) && done.count() == before + 1);
    }

    // Starts a run whose first page is answered only when the test releases it.
    bool startWithTheFirstPageHeld(KxMessageUpdater& updater)
    {
        // Must be queued before update(), or the first request would get an ordinary answer.
        cloud.sim->scriptNext(
            "syncdata", "LoadMessageListByAccount", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        updater.update();
        // Once the request has arrived the run is in flight, and the test can act in the middle of
        // it.
        return cloud.sim->waitForRequests(1, 10000);
    }

private slots:
    void initTestCase() { QVERIFY(cloud.start()); }
    void cleanupTestCase() { cloud.stop(); }
    // Also runs after a failed check has left a test early, so a held answer does not stay behind
    // for the next test.
    void cleanup() { cloud.sim->releaseHeld(); }

    // Two pages of messages and an empty page: both merged, all three recorded, one synccomplete.
    // The next run asks only after the window's end and takes the withdrawals and flags made
    // elsewhere.
    void twoPagesAndAnEmptyPage()
    {
        int account = 0;
        const QString end = QString::number(accountWith(1500, &account));
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(run(updater, done));
        // A page holds 1000 messages, so 1500 need two. The second request carries the end of the
        // window, which the first left open; the third opens a new window at that end and finds
        // nothing.
        QCOMPARE(asked(*cloud.sim), QStringList({ "1 epoch null", "2 epoch " + end, "1 " + end + " null" }));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 1500);
        QVERIFY(!updater.running());
        QTest::qWait(200);
        QCOMPARE(done.count(), 1);
        // Three requests leave a single record, and its end is where the next run starts.
        QCOMPARE(updater.loader()->records().size(), 1);
        QCOMPARE(updater.loader()->records().first().SynEndTime.toMSecsSinceEpoch(), end.toLongLong());

        // The two oldest messages: the first is withdrawn, the second flagged.
        const QStringList ids
            = MessageFixture::column(account, "select Id from KxMessage order by UpdateTime limit 2");
        int accountId = account;
        bool answered = false;
        velmora::message::DeleteByClient(QSharedPointer<bool>(), &accountId, { QUuid::fromString(ids[0]) },
            [&](velmora::SharedPointer<velmora::InvokeResultOfInt32> r) {
                answered = r && r->getData() == 1;
            });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        const QUuid flagged = QUuid::fromString(ids[1]);
        const bool flag = true;
        // Reset, or the wait below would pass at once on the answer to the withdrawal.
        answered = false;
        velmora::message::SetFlag(QSharedPointer<bool>(), &accountId, &flagged, &flag,
            [&](velmora::SharedPointer<velmora::InvokeResultOfBoolean> r) { answered = r && r->getData(); });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        // Without this, value(0) below would still be "1 epoch null" from the first run.
        cloud.sim->clearRequests();
        QVERIFY(run(updater, done));
        QCOMPARE(asked(*cloud.sim).value(0), "1 " + end + " null");
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 1499);
        QCOMPARE(MessageFixture::column(account, "select Id from KxMessage where IsFlag = 1"),
            QStringList { ids[1] });
    }

    void updateDuringARunDoesNothing()
    {
        int account = 0;
        accountWith(3, &account);
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(startWithTheFirstPageHeld(updater));
        updater.update();
        QTest::qWait(200);
        QCOMPARE(cloud.sim->requests().size(), 1);
        QCOMPARE(done.count(), 0);
        QVERIFY(updater.running());
        QCOMPARE(cloud.sim->releaseHeld(), 1);
        QVERIFY(done.wait(10000));
        // Had the second update() been queued instead of ignored, its run would start now and add
        // a second synccomplete.
        QTest::qWait(200);
        QCOMPARE(done.count(), 1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 3);
    }

    // A failure on the third page ends the run and keeps the first two pages; the next run asks for
    // the third page again.
    void failureOnTheThirdPage()
    {
        int account = 0;
        accountWith(2500, &account);
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        // Scripted answers are used in order: two real pages first, then status 500 for the third
        // request.
        cloud.sim->scriptNext("syncdata", "LoadMessageListByAccount", cloudsim::ScriptedAnswer::real(), 2);
        cloud.sim->scriptNext("syncdata", "LoadMessageListByAccount", cloudsim::ScriptedAnswer::status(500));
        QVERIFY(run(updater, done));
        const QStringList first = asked(*cloud.sim);
        QCOMPARE(first.size(), 3);
        QVERIFY(first[2].startsWith("3 epoch "));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 2000);
        QVERIFY(!updater.running());

        cloud.sim->clearRequests();
        QVERIFY(run(updater, done));
        // The same text means the same page, start and end: the run resumes the old window instead
        // of opening a new one. Its 500 remaining rows bring 2000 to 2500.
        QCOMPARE(asked(*cloud.sim).value(0), first[2]);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 2500);
    }

    // A page that cannot be merged ends the run without recording it.
    void failedMergeKeepsTheWindow()
    {
        int account = 0;
        accountWith(2, &account);
        // Makes each insert into KxMessage fail while the other tables, including the one for
        // windows, stay writable.
        QVERIFY(MessageFixture::exec(account,
            "create trigger refuse before insert on KxMessage begin select raise(abort, 'refused'); end"));
        KxMessageUpdater updater(account);
        // Read after the updater is built, so that a difference can come only from the run.
        const QString before = windows(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(run(updater, done));
        QCOMPARE(asked(*cloud.sim).size(), 1);
        QCOMPARE(windows(account), before);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 0);
    }

    // A page that names one message twice is merged (its later row wins) and recorded, and the run
    // goes on to the next window; the next run does not ask for that page again.
    void aPageNamingOneMessageTwiceGoesOn()
    {
        int account = 0;
        accountWith(0, &account);
        const QString changed = "2026-05-01T00:00:00.000Z";
        const QString id = QUuid::createUuid().toString();
        QJsonArray items;
        // Both rows share guid and update time, so only their position in the page can decide
        // which title stays.
        for (const char* title : { "一稿", "二稿" })
            items.append(QJsonObject {
                { "guid", id }, { "title", title }, { "updateTime", changed }, { "available", true } });
        // A count of 2 with a size of 1000 leaves no second page, so the run moves on to the
        // window that starts at endTime.
        const QJsonObject pageAnswer { { "startTime", "1970-01-01T00:00:00.000Z" }, { "endTime", changed },
            { "count", 2 }, { "index", 1 }, { "size", 1000 }, { "items", items } };
        cloud.sim->scriptNext(
            "syncdata", "LoadMessageListByAccount", cloudsim::ScriptedAnswer::success(pageAnswer));
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(run(updater, done));
        QCOMPARE(MessageFixture::storedTitles(account), QStringList { "二稿" });
        const QString end
            = QString::number(QDateTime::fromString(changed, Qt::ISODateWithMs).toMSecsSinceEpoch());
        QCOMPARE(asked(*cloud.sim), QStringList({ "1 epoch null", "1 " + end + " null" }));

        cloud.sim->clearRequests();
        QVERIFY(run(updater, done));
        QCOMPARE(asked(*cloud.sim), QStringList { "1 " + end + " null" });
    }

    void instancePerAccount()
    {
        const int account = nextAccount++;
        const QSharedPointer<KxMessageUpdater> one = KxMessageUpdater::instance(account);
        QVERIFY(one);
        QCOMPARE(KxMessageUpdater::instance(account), one);
        QCOMPARE(one->accountId(), account);
        // An offset of 1000 keeps this second number clear of the ones nextAccount hands out.
        const QSharedPointer<KxMessageUpdater> other = KxMessageUpdater::instance(account + 1000);
        QVERIFY(other != one);
        QCOMPARE(other->accountId(), account + 1000);
        QCOMPARE(one->loader()->methodName(), QString("MessageUpdater"));
    }

    // Only the signed-in account is synchronised: another account's sign-in ends a run before its
    // next request, and a run of an account not signed in asks nothing.
    void onlyTheSignedInAccount()
    {
        int account = 0;
        accountWith(1500, &account);
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(startWithTheFirstPageHeld(updater));
        // Signs in the other account while the first page is still held. That page is merged all
        // the same, giving 1000 rows, but the remaining 500 are not asked for.
        QVERIFY(cloud.signIn(account + 1));
        QCOMPARE(cloud.sim->releaseHeld(), 1);
        QVERIFY(done.wait(10000));
        QTest::qWait(200);
        QCOMPARE(cloud.sim->requests().size(), 1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxMessage"), 1000);

        QVERIFY(run(updater, done));
        QCOMPARE(done.count(), 2);
        // The log was not cleared, so a total of 1 shows that the second run sent nothing, though
        // it did end with synccomplete.
        QCOMPARE(cloud.sim->requests().size(), 1);
    }

    void missingDatabaseEndsTheRun()
    {
        QTemporaryDir emptyApp;
        // Set before the sign-in and the updater, so that neither finds the shipped files for this
        // new account.
        KxDirHelper::setApplicationDirForTesting(emptyApp.path());
        const int account = nextAccount++;
        QVERIFY(cloud.signIn(account));
        cloud.sim->clearRequests();
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(run(updater, done));
        // The following test needs the shipped directory again.
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        QVERIFY(cloud.sim->requests().isEmpty());
        QVERIFY(!updater.running());
    }

    // Last: it leaves scripted answers queued.
    // A cloud that keeps announcing more rows cannot hold a run: it ends after a bounded number of
    // pages, with one synccomplete.
    void endlessPagesEndTheRun()
    {
        int account = 0;
        accountWith(0, &account);
        QJsonArray items;
        items.append(QJsonObject { { "guid", QUuid::createUuid().toString() }, { "title", "again" },
            { "updateTime", "2026-05-01T00:00:00.000Z" }, { "available", true } });
        // A count of 1000000 at 1000 a page promises 1000 pages, yet each answer repeats the same
        // single row.
        const QJsonObject pageAnswer { { "startTime", "1970-01-01T00:00:00.000Z" },
            { "endTime", "2026-05-01T00:00:00.000Z" }, { "count", 1000000 }, { "index", 1 }, { "size", 1000 },
            { "items", items } };
        // Three times the limit, so the script cannot run out before the updater stops by itself.
        // At least two thirds of the answers stay queued.
        cloud.sim->scriptNext("syncdata", "LoadMessageListByAccount",
            cloudsim::ScriptedAnswer::success(pageAnswer), 3 * KxMessageUpdater::kMaxPages);
        KxMessageUpdater updater(account);
        QSignalSpy done(&updater, &KxMessageUpdater::synccomplete);
        QVERIFY(run(updater, done));
        const int requests = cloud.sim->requests().size();
        QVERIFY2(requests <= KxMessageUpdater::kMaxPages, qPrintable(QString::number(requests)));
        QTest::qWait(200);
        // The count must not grow after synccomplete, which shows that the run really stopped.
        QCOMPARE(cloud.sim->requests().size(), requests);
        QCOMPARE(done.count(), 1);
    }
};

QTEST_MAIN(TestKxMessageUpdater)
#include "tst_kxmessageupdater.moc"
