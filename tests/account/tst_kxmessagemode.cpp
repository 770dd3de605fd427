#include "messagefixture.h"

#include "account/kxmessagemode.h"
#include "platform/cloudsim/messageanswers.h"
#include "tests/templates/templatecloudfixture.h"

#include <QAbstractItemModelTester>
#include <QtTest>

Q_DECLARE_METATYPE(cloudsim::ScriptedAnswer)

namespace {

QStringList titles(const KxMessageMode& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), KxMessageMode::TitleRole).toString();
    return out;
}

QVariantList roleColumn(const KxMessageMode& model, int role)
{
    QVariantList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), role);
    return out;
}

} // namespace

// The message list over the account's table, with the embedded emulator as the cloud.
class TestKxMessageMode : public QObject {
    Q_OBJECT
    TemplateCloudFixture cloud;
    int nextAccount = 2400;

    // A new signed-in account whose cloud holds the messages (title, minutes after 2018-05-03 14:00),
    // synchronised into its table.
    int accountWith(const QVector<QPair<QString, int>>& messages, QMap<QString, QUuid>* ids = nullptr)
    {
        const int account = nextAccount++;
        for (const auto& m : messages) {
            cloudsim::NewMessage posted;
            posted.accountId = account;
            posted.title = m.first;
            posted.contents = m.first + "的内容";
            posted.category = 3;
            posted.updateTime = QDateTime(QDate(2018, 5, 3), QTime(14, 0)).addSecs(60 * m.second);
            const QUuid id = cloudsim::postMessage(*cloud.sim, posted);
            if (ids)
                ids->insert(m.first, id);
        }
        if (!cloud.signIn(account))
            qWarning("no emulator session");
        if (!MessageFixture::syncFromCloud(account))
            qWarning("the message synchronisation did not end");
        cloud.sim->clearRequests();
        return account;
    }

    // Posts one more message and brings it into the table.
    QUuid postAndSync(int account, const QString& title, int minutes)
    {
        cloudsim::NewMessage posted;
        posted.accountId = account;
        posted.title = title;
        posted.updateTime = QDateTime(QDate(2018, 5, 3), QTime(14, 0)).addSecs(60 * minutes);
        const QUuid id = cloudsim::postMessage(*cloud.sim, posted);
        MessageFixture::syncFromCloud(account);
        return id;
    }

private slots:
    void initTestCase() { QVERIFY(cloud.start()); }
    void cleanupTestCase() { cloud.stop(); }
    // Whatever a failed case left held is answered now, to models that are gone.
    void cleanup() { cloud.sim->releaseHeld(); }

    void rolesOfARow()
    {
        QMap<QString, QUuid> ids;
        const int account = accountWith({ { "通知", 7 } }, &ids);
        KxMessageMode model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAccountId(account);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.totalCount(), 1);
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, KxMessageMode::GuidRole).toUuid(), ids["通知"]);
        QCOMPARE(model.data(row, KxMessageMode::ContentRole).toString(), QString("通知的内容"));
        QCOMPARE(model.data(row, KxMessageMode::CategoryRole).toString(), QString("3"));
        QCOMPARE(model.data(row, KxMessageMode::IsFlagRole).toBool(), false);
        QCOMPARE(model.data(row, KxMessageMode::FilterRole).toBool(), true);
        QCOMPARE(model.data(row, KxMessageMode::PicUrlRole).toString(), QString());
        QCOMPARE(model.data(row, KxMessageMode::DateRole).toString(), QString("2018/05/03"));
        QCOMPARE(model.data(row, KxMessageMode::TimeRole).toString(), QString("14:07"));
        QVERIFY(!model.data(row, KxMessageMode::TimeRole + 1).isValid());
        QVERIFY(!model.data(model.index(1), KxMessageMode::TitleRole).isValid());
        QCOMPARE(model.roleNames().value(257), QByteArray("guid"));
        QCOMPARE(model.roleNames().value(268), QByteArray("time"));
    }

    void filterTable_data()
    {
        QTest::addColumn<int>("filterType");
        QTest::addColumn<QVariantList>("filter"); // rows newest first: 乙 (flagged), 甲
        QTest::newRow("all") << 0 << QVariantList { true, true };
        QTest::newRow("with category") << 1 << QVariantList { true, true };
        QTest::newRow("flagged") << 2 << QVariantList { true, false };
        QTest::newRow("unknown") << 7 << QVariantList { false, false };
        QTest::newRow("negative") << -1 << QVariantList { false, false };
    }
    void filterTable()
    {
        QFETCH(int, filterType);
        QFETCH(QVariantList, filter);
        QMap<QString, QUuid> ids;
        const int account = accountWith({ { "甲", 1 }, { "乙", 2 } }, &ids);
        QVERIFY(MessageFixture::exec(account, "update KxMessage set IsFlag = 1 where Title = '乙'"));
        KxMessageMode model;
        model.setAccountId(account);
        QSignalSpy changed(&model, &KxMessageMode::filterTypeChanged);
        QSignalSpy rows(&model, &KxMessageMode::dataChanged);
        model.setFilterType(filterType);
        QCOMPARE(roleColumn(model, KxMessageMode::FilterRole), filter);
        QCOMPARE(changed.count(), filterType == 0 ? 0 : 1);
        QCOMPARE(rows.count(), filterType == 0 ? 0 : 1);
        // The filter also holds for the rows of a reload.
        model.Reload();
        QCOMPARE(roleColumn(model, KxMessageMode::FilterRole), filter);
        model.setFilterType(filterType);
        QCOMPARE(changed.count(), filterType == 0 ? 0 : 1);
    }

    // Under the flagged filter a flag change shows in "isflag" at once, in "filter" only after the
    // filter type changes or the list reloads; the cloud and the table get the new value.
    void changeFlagUnderTheFlaggedFilter()
    {
        QMap<QString, QUuid> ids;
        const int account = accountWith({ { "甲", 1 } }, &ids);
        KxMessageMode model;
        model.setAccountId(account);
        model.setFilterType(KxMessageMode::Flagged);
        QCOMPARE(roleColumn(model, KxMessageMode::FilterRole), QVariantList { false });
        QSignalSpy rows(&model, &KxMessageMode::dataChanged);
        model.changeFlag(0);
        QVERIFY(rows.wait(10000));
        QCOMPARE(roleColumn(model, KxMessageMode::IsFlagRole), QVariantList { true });
        QCOMPARE(roleColumn(model, KxMessageMode::FilterRole), QVariantList { false });
        QVERIFY(cloudsim::storedMessage(*cloud.sim, ids["甲"]).isFlag);
        QCOMPARE(MessageFixture::column(account, "select IsFlag from KxMessage"), QStringList { "1" });
        model.Reload();
        QCOMPARE(roleColumn(model, KxMessageMode::FilterRole), QVariantList { true });

        model.changeFlag(0);
        QVERIFY(rows.wait(10000));
        QVERIFY(!cloudsim::storedMessage(*cloud.sim, ids["甲"]).isFlag);
        QCOMPARE(MessageFixture::column(account, "select IsFlag from KxMessage"), QStringList { "0" });
    }

    // Two flag changes of one row before the first answer send the same value, and the row ends
    // with that value.
    void twoFlagChangesBeforeTheAnswer()
    {
        QMap<QString, QUuid> ids;
        const int account = accountWith({ { "甲", 1 } }, &ids);
        KxMessageMode model;
        model.setAccountId(account);
        cloud.sim->scriptNext("message", "SetFlag", cloudsim::ScriptedAnswer::real().heldUntilReleased(), 2);
        model.changeFlag(0);
        model.changeFlag(0);
        QVERIFY(cloud.sim->waitForRequests(2, 10000));
        const auto sent = cloud.sim->requests("message", "SetFlag");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).inputs.value("isFlag").toBool(), true);
        QCOMPARE(sent.at(1).inputs.value("isFlag").toBool(), true);
        QSignalSpy rows(&model, &KxMessageMode::dataChanged);
        QCOMPARE(cloud.sim->releaseHeld(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 2, 10000);
        QCOMPARE(roleColumn(model, KxMessageMode::IsFlagRole), QVariantList { true });
        QCOMPARE(MessageFixture::column(account, "select IsFlag from KxMessage"), QStringList { "1" });
    }

    void reloadFromAnEmptyTable()
    {
        const int account = accountWith({ { "甲", 1 }, { "乙", 2 } });
        KxMessageMode model;
        model.setAccountId(account);
        QCOMPARE(model.totalCount(), 2);
        QVERIFY(MessageFixture::exec(account, "delete from KxMessage"));
        QSignalSpy removed(&model, &KxMessageMode::rowsRemoved);
        QSignalSpy count(&model, &KxMessageMode::totalCountChanged);
        model.Reload();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.totalCount(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(count.count(), 1);
        model.Reload();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(count.count(), 1);
    }

    // A table that cannot be read leaves the rows; another account's rows never stay.
    void failedReads()
    {
        const int first = accountWith({ { "甲", 1 } });
        KxMessageMode model;
        model.setAccountId(first);
        QVERIFY(MessageFixture::exec(first, "alter table KxMessage rename to KxMessageAway"));
        model.Reload();
        QCOMPARE(titles(model), QStringList { "甲" });
        QVERIFY(MessageFixture::exec(first, "alter table KxMessageAway rename to KxMessage"));

        const int second = nextAccount++;
        QVERIFY(MessageFixture::exec(second, "drop table KxMessage"));
        model.setAccountId(second);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.totalCount(), 0);
    }

    void indexesOutsideTheListCallNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        QTest::newRow("count") << 2;
        QTest::newRow("far") << 1000;
    }
    void indexesOutsideTheListCallNothing()
    {
        QFETCH(int, index);
        const int account = accountWith({ { "甲", 1 }, { "乙", 2 } });
        KxMessageMode model;
        model.setAccountId(account);
        model.remove(index);
        model.changeFlag(index);
        QTest::qWait(100);
        QVERIFY(cloud.sim->requests().isEmpty());
        QCOMPARE(model.rowCount(), 2);
    }

    void removeDeletesInTheCloudTheListAndTheTable()
    {
        QMap<QString, QUuid> ids;
        const int account = accountWith({ { "甲", 1 }, { "乙", 2 } }, &ids);
        KxMessageMode model;
        model.setAccountId(account);
        QSignalSpy count(&model, &KxMessageMode::totalCountChanged);
        model.remove(1);
        QVERIFY(count.wait(10000));
        QCOMPARE(titles(model), QStringList { "乙" });
        QCOMPARE(model.totalCount(), 1);
        QCOMPARE(MessageFixture::storedTitles(account), QStringList { "乙" });
        QVERIFY(!cloudsim::storedMessage(*cloud.sim, ids["甲"]).available);
        QCOMPARE(cloud.sim->requests("message", "DeleteByClient").at(0).inputs.value("accountId").toInt(),
            account);
    }

    // A refused or unreachable cloud leaves the row and the table as they were.
    void failedCloudCallsChangeNothing_data()
    {
        QTest::addColumn<cloudsim::ScriptedAnswer>("answer");
        QTest::newRow("refused") << cloudsim::ScriptedAnswer::refusal(500, "busy");
        QTest::newRow("unreachable") << cloudsim::ScriptedAnswer::status(502);
    }
    void failedCloudCallsChangeNothing()
    {
        QFETCH(cloudsim::ScriptedAnswer, answer);
        const int account = accountWith({ { "甲", 1 } });
        KxMessageMode model;
        model.setAccountId(account);
        QSignalSpy rows(&model, &KxMessageMode::dataChanged);
        QSignalSpy removed(&model, &KxMessageMode::rowsRemoved);
        cloud.sim->scriptNext("message", "DeleteByClient", answer);
        cloud.sim->scriptNext("message", "SetFlag", answer);
        model.remove(0);
        model.changeFlag(0);
        QVERIFY(cloud.sim->waitForRequests(2, 10000));
        QTest::qWait(200);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(rows.count(), 0);
        QCOMPARE(titles(model), QStringList { "甲" });
        QCOMPARE(
            MessageFixture::column(account, "select Title || IsFlag from KxMessage"), QStringList { "甲0" });
    }

    // The answers find their message by id: a reload that moved the rows in between touches no other
    // message, in the list or the table.
    void aReloadBetweenRequestAndAnswer()
    {
        QMap<QString, QUuid> ids;
        const int account = accountWith({ { "甲", 1 }, { "乙", 2 } }, &ids);
        KxMessageMode model;
        model.setAccountId(account);
        QCOMPARE(titles(model), QStringList({ "乙", "甲" }));
        cloud.sim->scriptNext(
            "message", "DeleteByClient", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        cloud.sim->scriptNext("message", "SetFlag", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        model.remove(1); // 甲
        model.changeFlag(0); // 乙
        QVERIFY(cloud.sim->waitForRequests(2, 10000));

        postAndSync(account, "丙", 3);
        model.Reload();
        QCOMPARE(cloud.sim->heldCount(), 2);
        QCOMPARE(titles(model), QStringList({ "丙", "乙", "甲" }));

        QSignalSpy count(&model, &KxMessageMode::totalCountChanged);
        QCOMPARE(cloud.sim->releaseHeld(), 2);
        QVERIFY(count.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(
            roleColumn(model, KxMessageMode::IsFlagRole), (QVariantList { false, true }), 10000);
        QCOMPARE(titles(model), QStringList({ "丙", "乙" }));
        QCOMPARE(MessageFixture::column(account, "select Title || IsFlag from KxMessage order by UpdateTime"),
            QStringList({ "乙1", "丙0" }));
    }

    // Another account's sign-in: the list shows its messages, and an answer for the first account
    // that arrives afterwards touches neither list nor table.
    void answersForThePreviousAccountAreDropped()
    {
        const int first = accountWith({ { "甲", 1 } });
        KxMessageMode model;
        model.setAccountId(first);
        cloud.sim->scriptNext(
            "message", "DeleteByClient", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        cloud.sim->scriptNext("message", "SetFlag", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        model.remove(0);
        model.changeFlag(0);
        QVERIFY(cloud.sim->waitForRequests(2, 10000));

        const int second = accountWith({ { "乙", 1 } });
        model.setAccountId(second);
        QCOMPARE(titles(model), QStringList { "乙" });
        QSignalSpy rows(&model, &KxMessageMode::dataChanged);
        QSignalSpy removed(&model, &KxMessageMode::rowsRemoved);
        QCOMPARE(cloud.sim->releaseHeld(), 2);
        QTest::qWait(300);
        QCOMPARE(rows.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(
            MessageFixture::column(second, "select Title || IsFlag from KxMessage"), QStringList { "乙0" });
        QCOMPARE(
            MessageFixture::column(first, "select Title || IsFlag from KxMessage"), QStringList { "甲0" });
    }
};

QTEST_MAIN(TestKxMessageMode)
#include "tst_kxmessagemode.moc"
