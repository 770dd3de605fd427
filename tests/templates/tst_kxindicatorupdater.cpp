/*
 * Runs the template updaters against a simulated cloud and checks three things: the requests that
 * reach it, the rows stored per account, and the sync windows recorded in the user database. An
 * operator updates one kind of template by asking page after page and window after window, while
 * the updater starts four such fetches together and signals once when they have ended. Every test
 * takes its own account number, so rows and windows left by one test do not reach another.
 * Scripted answers wait in a queue on the shared simulator, so a test queues them before it starts
 * a run, and the one that leaves some over stays last.
 */
#include "templatecloudfixture.h"

#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxindicatorupdateoperator.h"
#include "templates/kxindicatorupdater.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives an account's recorded windows for one sync method as a single string, sorted by start time
// so that two snapshots can be compared directly. The locker is declared before the query, so the
// query is destroyed before the mutex is released. No recorded window gives an empty string.
QString windows(int account, const QString& key)
{
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    query.prepare(
        "select SynBeginTime, SynEndTime from KxUserSynRecord where SynMethodName = ? order by SynBeginTime");
    query.addBindValue(key);
    query.exec();
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString() + " .. " + query.value(1).toString();
    return rows.join("; ");
}

// Turns a request's time into text that can be compared: "null" for an open end, "epoch" for the
// very first window, otherwise milliseconds. Going through milliseconds keeps the way the time was
// written out of the comparison.
QString timeInput(const QJsonValue& value)
{
    if (value.isNull())
        return "null";
    const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return t.toMSecsSinceEpoch() == 0 ? QString("epoch") : QString::number(t.toMSecsSinceEpoch());
}

} // namespace

class TestIndicatorUpdater : public QObject {
    Q_OBJECT
    TemplateCloudFixture cloud;
    // Taken and raised by each test, and once for each data row, so no account is used twice.
    int nextAccount = 600;

    // Starts the operator and waits up to a minute for its end. The spy is made before Start, so a
    // signal sent during the call is recorded too.
    bool runOperator(KxIndicatorUpdateOperator& op)
    {
        QSignalSpy done(&op, &KxIndicatorUpdateOperator::updatecomplete);
        op.Start();
        // wait only notices a signal that arrives while it is waiting. The count covers one that
        // was already sent from inside Start.
        return done.wait(60000) || done.count() == 1;
    }

private slots:
    void initTestCase() { QVERIFY(cloud.start()); }
    void cleanupTestCase() { cloud.stop(); }

    // Puts 2500 sets one millisecond apart, which makes pages of 1000, 1000 and 500, and checks
    // the exact order of the requests.
    void pagesThroughAWindow()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 2500; ++i)
            cloudsim::putTemplate(*cloud.sim, "evaluateindicator", account, QUuid::createUuid(),
                QString("set %1").arg(i), "[]", true, base.addMSecs(i));
        // The change time of the last set, i = 2499, which is where the first window has to end.
        const qint64 last = base.addMSecs(2499).toMSecsSinceEpoch();
        cloud.sim->clearRequests();
        KxIndicatorUpdateOperator op(nullptr, account, 1);
        const bool ended = runOperator(op);
        QStringList asked;
        for (const cloudsim::Request& r :
            cloud.sim->requests("syncdata", "LoadEvaluateIndicatorListByAccount"))
            asked << QString("%1 %2 %3 %4")
                         .arg(r.inputs["pageIndex"].toInt())
                         .arg(timeInput(r.inputs["beginTime"]), timeInput(r.inputs["endTime"]))
                         .arg(r.inputs["pageSize"].toInt());
        const QString end = QString::number(last);
        QVERIFY2(ended, qPrintable(asked.join(" | ")));
        // Page 1 is asked with an open end. Its answer fixes the end, and pages 2 and 3 repeat
        // that end so that all three cut the same range. The fourth request opens the next window
        // there, and with nothing newer the run ends.
        QCOMPARE(asked,
            QStringList({ "1 epoch null 1000", "2 epoch " + end + " 1000", "3 epoch " + end + " 1000",
                "1 " + end + " null 1000" }));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxEvaluateIndicator"), 2500);

        // A new run asks only after the window's end; a withdrawn set goes from the table.
        const QUuid gone = QUuid::createUuid();
        cloudsim::putTemplate(*cloud.sim, "evaluateindicator", account, gone, "gone", "[]");
        // The same operator object is started again here and below, so a finished run must leave
        // it ready for another.
        QVERIFY(runOperator(op));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxEvaluateIndicator"), 2501);
        cloudsim::putTemplate(*cloud.sim, "evaluateindicator", account, gone, "gone", "[]", false);
        QVERIFY(runOperator(op));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxEvaluateIndicator"), 2500);
    }

    // When the database refuses the rows, the run still has to signal its end, but the window must
    // not be recorded: a recorded window would make later runs skip rows that were never stored.
    void failedMergeKeepsTheWindow()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        cloudsim::putTemplate(*cloud.sim, "seattable", account, QUuid::createUuid(), "room", "{}");
        KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
        {
            // The inner block gives the mutex back before windows() takes it below.
            QMutexLocker lock(&db->mutex);
            // The trigger aborts each insert into this table, so the answer arrives normally and
            // only storing it fails.
            QVERIFY(db->Query().exec("CREATE TRIGGER refuse BEFORE INSERT ON KxSeatsTable "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        KxIndicatorUpdateOperator op(nullptr, account, 2);
        const QString before = windows(account, "SeatTable");
        cloud.sim->clearRequests();
        QVERIFY(runOperator(op));
        // One request only: after the failed merge the run asks for neither another page nor
        // another window.
        QCOMPARE(cloud.sim->requests().size(), 1);
        QCOMPARE(windows(account, "SeatTable"), before);
    }

    // A second update() during a run must start nothing, and the whole run must signal its end
    // once.
    void oneRunAtATime()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        KxIndicatorUpdater updater(account);
        // Holding back all four answers keeps the run open for as long as the test needs.
        // Otherwise it might be over before the second update() and the check would prove nothing.
        for (const char* op : { "LoadActivityIndicatorListByAccount", "LoadEvaluateIndicatorListByAccount",
                 "LoadSeatTableListByAccount" })
            cloud.sim->scriptNext("syncdata", op, cloudsim::ScriptedAnswer::real().heldUntilReleased());
        cloud.sim->scriptNext(
            "segmentindicator", "GetDefault", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        cloud.sim->clearRequests();
        QSignalSpy done(&updater, &KxIndicatorUpdater::updatecomplete);
        updater.update();
        QVERIFY(cloud.sim->waitForRequests(4, 10000));
        updater.update();
        // Gives requests from a second run, if there were one, time to reach the simulator before
        // they are counted.
        QTest::qWait(200);
        QCOMPARE(cloud.sim->requests().size(), 4);
        QVERIFY(updater.running());
        cloud.sim->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QVERIFY(!updater.running());
    }

    // Both runs receive the same segment with the same guid, so the second must replace the stored
    // row, not add to it.
    void segmentFetchedTwiceLeavesOneRow()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        cloudsim::putSegmentIndicator(*cloud.sim, account,
            QJsonObject { { "guid", QUuid::createUuid().toString() }, { "name", "环节" },
                { "contents", "[{\"name\":\"导入\"}]" } });
        KxIndicatorUpdater updater(account);
        for (int run = 0; run < 2; ++run) {
            QSignalSpy done(&updater, &KxIndicatorUpdater::updatecomplete);
            updater.update();
            QVERIFY(done.wait(20000));
        }
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxSegmentIndicator"), 1);
    }

    // Four failed requests must still add up to one updatecomplete. The second run shows that a
    // failure does not leave the updater marked as running, since update() would then do nothing
    // and the wait would time out.
    void allFourFailing()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        KxIndicatorUpdater updater(account);
        for (int run = 0; run < 2; ++run) {
            // Queued again for each run, because the first run uses up its answers.
            for (const char* op : { "LoadActivityIndicatorListByAccount",
                     "LoadEvaluateIndicatorListByAccount", "LoadSeatTableListByAccount" })
                cloud.sim->scriptNext("syncdata", op, cloudsim::ScriptedAnswer::status(500));
            cloud.sim->scriptNext("segmentindicator", "GetDefault", cloudsim::ScriptedAnswer::status(500));
            QSignalSpy done(&updater, &KxIndicatorUpdater::updatecomplete);
            updater.update();
            QVERIFY(done.wait(20000));
            // Leaves time for a surplus signal, such as one per failed request, to show up in the
            // count.
            QTest::qWait(200);
            QCOMPARE(done.count(), 1);
        }
    }

    // Creates a set through the store in this process, then lets a second process with its own
    // data folder list what the same account sees.
    void secondMachineSeesTheSet()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.signIn(account));
        KxActivityIndicatorStoreModel::Destroy();
        KxActivityIndicatorStoreModel* store = KxActivityIndicatorStoreModel::instance();
        KxActivityIndicator* set = store->createIndicator();
        set->setName("课堂活动");
        set->add();
        const QUuid id = set->id();
        // Clears a kDone left by earlier work, which would otherwise satisfy the wait below before
        // this set is finished.
        KxBusyIndicatorState::instance()->setState(KxBusyIndicatorState::kNullId);
        store->finishCreateIndicator();
        QTRY_COMPARE_WITH_TIMEOUT(
            KxBusyIndicatorState::instance()->state(), KxBusyIndicatorState::kDone, 10000);
        KxActivityIndicatorStoreModel::Destroy();

        QTemporaryDir secondData;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt on Linux takes its data location from this variable. With an empty folder the child
        // has no local copy, so the set can only come from the cloud.
        env.insert("XDG_DATA_HOME", secondData.path());
        // The child shares no memory with this process, so it gets its sign-in and the simulator's
        // certificate through the environment.
        env.insert(
            "VELMORA_TEST_AUTHORIZATION", QString::fromLatin1(cloudsim::signInForTests(*cloud.sim, account)));
        env.insert("VELMORA_TEST_CERTIFICATE", QString::fromLatin1(cloud.sim->certificate().toPem()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + "/velmora_templatechild",
            { TestSupport::shippedAppDir(), QString::number(cloud.sim->port()), QString::number(account) });
        // NotRunning also holds for a child that never started, so the listing compared below is
        // the real proof that it ran.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 30000);
        QCOMPARE(child.exitCode(), 0);
        const QString listed = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(listed, id.toString() + "\t课堂活动\n");
        QVERIFY(QFileInfo::exists(secondData.path()));
    }

    // A page that names one template twice (the cloud builds its pages from changes) is stored,
    // its later row winning and the page's other template with it, and recorded: the run moves on
    // to the next window, and no later run asks for that page again. The cloud sends the page to
    // every request whose window still starts before its changes, as a real one would.
    void aPageNamingOneTemplateTwiceGoesOn_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::newRow("activity sets") << 3 << "LoadActivityIndicatorListByAccount"
                                       << "KxActivityIndicator";
        QTest::newRow("evaluation sets") << 1 << "LoadEvaluateIndicatorListByAccount"
                                         << "KxEvaluateIndicator";
        QTest::newRow("seating charts") << 2 << "LoadSeatTableListByAccount"
                                        << "KxSeatsTable";
    }
    void aPageNamingOneTemplateTwiceGoesOn()
    {
        QFETCH(int, type);
        QFETCH(QString, operation);
        QFETCH(QString, table);
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        const QString changed = "2026-05-01T00:00:00.000Z";
        const QUuid twice = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        QJsonArray items;
        // The repeated id stands first and last with the other one between, and all three share
        // one change time, so only the position in the page can decide which name wins.
        for (const auto& [id, name] :
            { std::pair { twice, "一稿" }, std::pair { other, "其他" }, std::pair { twice, "二稿" } })
            items.append(QJsonObject { { "guid", id.toString() }, { "name", name }, { "contents", "[]" },
                { "updateTime", changed }, { "available", true } });
        // Three rows with a page size of 1000 make this the window's only page, so the next
        // request should begin a new window at the changed time.
        const QJsonObject pageAnswer { { "startTime", "1970-01-01T00:00:00.000Z" }, { "endTime", changed },
            { "count", 3 }, { "index", 1 }, { "size", 1000 }, { "items", items } };
        const auto isFirstPage = [](const cloudsim::Request& r) {
            return r.inputs["pageIndex"].toInt() == 1 && timeInput(r.inputs["beginTime"]) == "epoch";
        };

        cloud.sim->clearRequests();
        KxIndicatorUpdateOperator op(nullptr, account, type);
        for (int run = 0; run < 3; ++run) {
            const auto asked = cloud.sim->requests("syncdata", operation);
            // Queues the page only if nothing was asked yet or the last request was again for the
            // first page. Run 0 gets it and then asks from its end, so runs 1 and 2 queue nothing
            // and the count stays 1. If the page were not recorded, each run would ask for it
            // again and the count would reach 3.
            if (asked.isEmpty() || isFirstPage(asked.last()))
                cloud.sim->scriptNext("syncdata", operation, cloudsim::ScriptedAnswer::success(pageAnswer));
            QVERIFY(runOperator(op));
        }
        int firstPages = 0;
        for (const cloudsim::Request& r : cloud.sim->requests("syncdata", operation))
            firstPages += isFirstPage(r) ? 1 : 0;
        QCOMPARE(firstPages, 1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, table), 2);
        QCOMPARE(TemplateCloudFixture::column(account, table, twice, "Name").toString(), QString("二稿"));
        QCOMPARE(TemplateCloudFixture::column(account, table, other, "Name").toString(), QString("其他"));
    }

    // Last: it leaves scripted answers queued.
    void endlessRowsEndTheRun()
    {
        const int account = nextAccount++;
        QVERIFY(cloud.authorize(account));
        QJsonArray items;
        items.append(QJsonObject { { "guid", QUuid::createUuid().toString() }, { "name", "again" },
            { "contents", "[]" }, { "available", true } });
        // The answer claims 1000000 rows but brings the same single one each time, so the rows
        // received never come near the total and only the page limit can end the run.
        const QJsonObject pageAnswer { { "startTime", QJsonValue::Null },
            { "endTime", "2026-05-01T00:00:00.000Z" }, { "count", 1000000 }, { "index", 1 }, { "size", 1000 },
            { "items", items } };
        // Three times the limit is queued so that the script does not run out first and end the
        // run for another reason.
        cloud.sim->scriptNext("syncdata", "LoadActivityIndicatorListByAccount",
            cloudsim::ScriptedAnswer::success(pageAnswer), 3 * KxIndicatorUpdateOperator::kMaxPages);
        cloud.sim->clearRequests();
        KxIndicatorUpdateOperator op(nullptr, account, 3);
        QVERIFY(runOperator(op));
        const int asked = cloud.sim->requests().size();
        QVERIFY2(asked <= KxIndicatorUpdateOperator::kMaxPages + 1, qPrintable(QString::number(asked)));
        QTest::qWait(200);
        QCOMPARE(cloud.sim->requests().size(), asked); // nothing more after the end
    }
};

QTEST_MAIN(TestIndicatorUpdater)
#include "tst_kxindicatorupdater.moc"
