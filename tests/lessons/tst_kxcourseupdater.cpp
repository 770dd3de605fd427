#include "lessonfixture.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourseupdater.h"
#include "platform/cirrolink/client.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/courseanswers.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace LessonFixture;

namespace {
// One request as "pageIndex begin end pageSize"; times as "epoch", "null" or milliseconds.
QString timeInput(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return "null";
    const QDateTime t = velmora::json::read<QDateTime>(value);
    return t.toMSecsSinceEpoch() == 0 ? QString("epoch") : QString::number(t.toMSecsSinceEpoch());
}

QStringList asked(cloudsim::CloudSim& sim)
{
    QStringList out;
    for (const cloudsim::Request& r : sim.requests("syncdata", "LoadCourseListByAccount"))
        out << QString("%1 %2 %3 %4")
                   .arg(r.inputs["pageIndex"].toInt())
                   .arg(timeInput(r.inputs["beginTime"]), timeInput(r.inputs["endTime"]))
                   .arg(r.inputs["pageSize"].toInt());
    return out;
}

QList<int> askedAccounts(cloudsim::CloudSim& sim)
{
    QList<int> out;
    for (const cloudsim::Request& r : sim.requests("syncdata", "LoadCourseListByAccount"))
        out << r.inputs["accountId"].toInt();
    return out;
}
} // namespace

// The lesson-list synchronisation against the emulator: windows, pages, failures and accounts.
class TestKxCourseUpdater : public QObject {
    Q_OBJECT
    std::unique_ptr<cloudsim::CloudSim> sim;
    KxCourseModel* model = KxCourseModel::instance();

    // n lessons of the account in the cloud, updated one millisecond apart from a day ago; the
    // last update time in milliseconds.
    qint64 seed(int account, int n)
    {
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < n; ++i) {
            velmora::SharedPointer<velmora::CourseItem> item;
            velmora::CreateCourseItem(item.out());
            item->setGuid(QUuid::createUuid());
            item->setName(QString("课 %1").arg(i));
            item->setAccountId(account);
            item->setSubjectCode("SX");
            cloudsim::putCourse(*sim, item, base.addMSecs(i));
        }
        return base.addMSecs(n - 1).toMSecsSinceEpoch();
    }

    // The account is the program's signed-in one, with a session of the emulator.
    void signIn(int account)
    {
        KxAccountDetails::instance()->setAccountId(account);
        velmora::SetAuthorization(cloudsim::signInForTests(*sim, account));
    }

    // Runs the updater once; whether it announced its end exactly once.
    bool run(KxCourseUpdater& updater)
    {
        QSignalSpy done(&updater, &KxCourseUpdater::updatecomplete);
        updater.update();
        if (done.isEmpty() && !done.wait(60000))
            return false;
        QTest::qWait(0);
        return done.count() == 1 && !updater.running();
    }

    // A page the emulator would send, with one item of the account.
    QJsonObject endlessPage(int account, int n)
    {
        auto item = courseItem(QUuid::createUuid(), QString("无尽 %1").arg(n), account);
        velmora::SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> page;
        velmora::CreateItem(page.out());
        page->setItems({ item });
        page->setCount(1000000000);
        page->setIndex(1);
        page->setSize(1000);
        page->setStartTime(QDateTime::fromMSecsSinceEpoch(1000));
        page->setEndTime(QDateTime::fromMSecsSinceEpoch(2000 + n));
        return page->toJson();
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        sim = std::make_unique<cloudsim::CloudSim>();
        QVERIFY(sim->listen());
        QVERIFY(velmora::Init(sim->host(), sim->port(), { sim->certificate() }));
        velmora::SetTimeout(30000);
        velmora::SetAppToken("dGVzdHRva2Vu");
    }
    void cleanupTestCase()
    {
        velmora::Fini();
        sim.reset();
    }
    void init()
    {
        sim->clearRequests();
        model->Clear();
    }

    void newAccountAsksFromTheEpoch()
    {
        const int account = freshAccount();
        signIn(account);
        KxCourseUpdater updater(account);
        QVERIFY(qobject_cast<KxDataUpdaterItem*>(&updater));
        QVERIFY(updater.qt_metacast("KxDataUpdaterItem"));
        QVERIFY(run(updater));
        QCOMPARE(asked(*sim), QStringList({ "1 epoch null 1000" }));
        QCOMPARE(askedAccounts(*sim), QList<int>({ account }));
        QVERIFY(updater.loader()->IsComplete());
        QCOMPARE(
            updater.loader()->methodName(), QString("CourseUpdater{1c811e2d-bbe1-4fcd-adb6-00aa36ebd609}"));
    }

    // Every page with items is merged and followed by the next request of the same run.
    void threePages()
    {
        const int account = freshAccount();
        signIn(account);
        const QString last = QString::number(seed(account, 2500));
        KxCourseUpdater updater(account);
        QVERIFY(run(updater));
        QCOMPARE(asked(*sim),
            QStringList({ "1 epoch null 1000", "2 epoch " + last + " 1000", "3 epoch " + last + " 1000",
                "1 " + last + " null 1000" }));
        QCOMPARE(rows(account, "SELECT COUNT(*) AS n FROM KxCourse").value(0).value("n").toInt(), 2500);
        QCOMPARE(model->rowCount(), 2500);

        // The next run asks only after the window's end.
        sim->clearRequests();
        QVERIFY(run(updater));
        QCOMPARE(asked(*sim), QStringList({ "1 " + last + " null 1000" }));
    }

    void updateDuringARun()
    {
        const int account = freshAccount();
        signIn(account);
        KxCourseUpdater updater(account);
        sim->scriptNext(
            "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QSignalSpy done(&updater, &KxCourseUpdater::updatecomplete);
        updater.update();
        QTRY_COMPARE_WITH_TIMEOUT(sim->heldCount(), 1, 10000);
        QVERIFY(updater.running());
        updater.update();
        QCOMPARE(done.count(), 0);
        sim->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(sim->requests("syncdata", "LoadCourseListByAccount").size(), 1);
        QVERIFY(!updater.running());
    }

    // A failed answer ends the run; the next one asks for the very same page.
    void failureRepeatsTheRequest_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refusal") << "refusal";
        QTest::newRow("no answer") << "drop";
        QTest::newRow("merge fails") << "merge";
    }
    void failureRepeatsTheRequest()
    {
        QFETCH(QString, failure);
        const int account = freshAccount();
        signIn(account);
        const QString last = QString::number(seed(account, 1500));
        KxCourseUpdater updater(account);
        sim->scriptNext("syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real());
        if (failure == "refusal")
            sim->scriptNext(
                "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::refusal(500, "busy"));
        if (failure == "drop")
            sim->scriptNext(
                "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::dropConnection(), 2);
        if (failure == "merge") {
            // The second page's lessons cannot be stored.
            QVERIFY(exec(account,
                "CREATE TRIGGER refuse BEFORE INSERT ON KxCourse WHEN (SELECT COUNT(*) FROM KxCourse) >= "
                "1000 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        QVERIFY(run(updater));
        QStringList first = asked(*sim);
        first.removeDuplicates(); // a dropped connection is sent twice
        QCOMPARE(first, QStringList({ "1 epoch null 1000", "2 epoch " + last + " 1000" }));

        if (failure == "merge")
            QVERIFY(exec(account, "DROP TRIGGER refuse"));
        sim->clearRequests();
        QVERIFY(run(updater));
        QCOMPARE(asked(*sim).value(0), QString("2 epoch " + last + " 1000"));
        QCOMPARE(rows(account, "SELECT COUNT(*) AS n FROM KxCourse").value(0).value("n").toInt(), 1500);
    }

    void accountsKeepTheirOwnWindows()
    {
        const int a = freshAccount();
        const int b = freshAccount();
        QCOMPARE(KxCourseUpdater::instance(a), KxCourseUpdater::instance(a));
        QVERIFY(KxCourseUpdater::instance(a) != KxCourseUpdater::instance(b));
        const QString lastA = QString::number(seed(a, 3));
        signIn(a);
        QVERIFY(run(*KxCourseUpdater::instance(a)));
        QCOMPARE(model->rowCount(), 3);

        signIn(b);
        model->Clear();
        sim->clearRequests();
        QVERIFY(run(*KxCourseUpdater::instance(b)));
        QCOMPARE(asked(*sim), QStringList({ "1 epoch null 1000" }));
        QCOMPARE(askedAccounts(*sim), QList<int>({ b }));
        QCOMPARE(model->rowCount(), 0);

        signIn(a);
        sim->clearRequests();
        QVERIFY(run(*KxCourseUpdater::instance(a)));
        QCOMPARE(asked(*sim), QStringList({ "1 " + lastA + " null 1000" }));
    }

    // An updater of an account that is not signed in sends nothing and ends at once.
    void signedOutAccountSendsNothing()
    {
        const int account = freshAccount();
        KxAccountDetails::instance()->setAccountId(account + 1000);
        KxCourseUpdater updater(account);
        QSignalSpy done(&updater, &KxCourseUpdater::updatecomplete);
        updater.update();
        QCOMPARE(done.count(), 1);
        QVERIFY(!updater.running());
        QTest::qWait(0);
        QCOMPARE(sim->requests().size(), 0);
    }

    // Signed out while a page is on its way: it is merged into its own account's tables, never
    // into the lesson list, and the run ends without another request.
    void signedOutDuringARun()
    {
        const int account = freshAccount();
        signIn(account);
        seed(account, 1500);
        // Made before the request: the held answer must not outwait the request's time limit.
        const int other = freshAccount();
        KxCourseUpdater updater(account);
        sim->scriptNext(
            "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QSignalSpy done(&updater, &KxCourseUpdater::updatecomplete);
        updater.update();
        QTRY_COMPARE_WITH_TIMEOUT(sim->heldCount(), 1, 10000);
        KxAccountDetails::instance()->setAccountId(other);
        sim->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(sim->requests("syncdata", "LoadCourseListByAccount").size(), 1);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(rows(account, "SELECT COUNT(*) AS n FROM KxCourse").value(0).value("n").toInt(), 1000);
    }

    // A page that names one new lesson twice (the cloud builds its pages from changes) is merged
    // in the same round, its later row winning and the page's other lesson with it, and recorded:
    // the run moves on, and no later run asks for that page again. The cloud sends the page to
    // every request whose window still starts before its changes, as a real one would.
    void aPageNamingOneLessonTwiceGoesOn()
    {
        const int account = freshAccount();
        signIn(account);
        const QDateTime changed = QDateTime::fromMSecsSinceEpoch(1777593600000);
        const QUuid twice = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        velmora::SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> page;
        velmora::CreateItem(page.out());
        page->setItems({ courseItem(twice, "一稿", account), courseItem(other, "其他", account),
            courseItem(twice, "二稿", account) });
        page->setCount(3);
        page->setIndex(1);
        page->setSize(1000);
        page->setStartTime(QDateTime::fromMSecsSinceEpoch(0));
        page->setEndTime(changed);
        const QJsonObject pageAnswer = page->toJson();
        const auto isFirstPage = [](const cloudsim::Request& r) {
            return r.inputs["pageIndex"].toInt() == 1 && timeInput(r.inputs["beginTime"]) == "epoch";
        };

        KxCourseUpdater updater(account);
        for (int round = 0; round < 3; ++round) {
            const auto asked = sim->requests("syncdata", "LoadCourseListByAccount");
            if (asked.isEmpty() || isFirstPage(asked.last()))
                sim->scriptNext(
                    "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::success(pageAnswer));
            QVERIFY(run(updater));
        }
        int firstPages = 0;
        for (const cloudsim::Request& r : sim->requests("syncdata", "LoadCourseListByAccount"))
            firstPages += isFirstPage(r) ? 1 : 0;
        QCOMPARE(firstPages, 1);
        QCOMPARE(asked(*sim).value(1), "1 " + QString::number(changed.toMSecsSinceEpoch()) + " null 1000");
        QStringList stored;
        for (const QVariantMap& r : rows(account, "SELECT Name FROM KxCourse ORDER BY Name"))
            stored << r.value("Name").toString();
        QCOMPARE(stored, QStringList({ "二稿", "其他" }));
        QCOMPARE(model->rowCount(), 2);
    }

    // A cloud that keeps announcing more pages, each moving the window on, cannot hold a run.
    void endlessCloudEnds()
    {
        const int account = freshAccount();
        signIn(account);
        // One more than a run may ask for: the run must stop before it.
        for (int n = 0; n < KxCourseUpdater::kMaxPages + 1; ++n)
            sim->scriptNext("syncdata", "LoadCourseListByAccount",
                cloudsim::ScriptedAnswer::success(endlessPage(account, n)));
        KxCourseUpdater updater(account);
        QVERIFY(run(updater));
        QCOMPARE(sim->requests("syncdata", "LoadCourseListByAccount").size(), KxCourseUpdater::kMaxPages);
    }
};

QTEST_GUILESS_MAIN(TestKxCourseUpdater)
#include "tst_kxcourseupdater.moc"
