#include "messagefixture.h"

#include "account/kxmessagedbhelper.h"
#include "core/kxdirhelper.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using MessageFixture::message;
using MessageFixture::page;

// The statements on the account's message table, on real database files copied from the template.
class TestKxMessageDBHelper : public QObject {
    Q_OBJECT
    int nextAccount = 2300;

    // A store of a new account, so that every case starts from the shipped template.
    std::unique_ptr<KxMessageDBHelper> freshStore(int* account)
    {
        *account = nextAccount++;
        auto store = std::make_unique<KxMessageDBHelper>();
        store->setAccountId(*account);
        return store;
    }

    // Logs every change of the table into MessageLog, in the order the statements ran.
    static bool logChanges(int account)
    {
        return MessageFixture::exec(account, "create table MessageLog (n integer primary key, op text)")
            && MessageFixture::exec(account,
                "create trigger logDelete after delete on KxMessage begin insert into MessageLog (op) values "
                "('delete ' || old.Title); end")
            && MessageFixture::exec(account,
                "create trigger logUpdate after update on KxMessage begin insert into MessageLog (op) values "
                "('update ' || new.Title); end")
            && MessageFixture::exec(account,
                "create trigger logInsert after insert on KxMessage begin insert into MessageLog (op) values "
                "('insert ' || new.Title); end");
    }
    static QStringList changes(int account)
    {
        return MessageFixture::column(account, "select op from MessageLog order by n");
    }

private slots:
    void initTestCase() { KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir()); }

    // New, stored and withdrawn messages in one page: the withdrawn one is deleted first, then the
    // stored one updated in every field, then the new one inserted.
    void mixedPageDeletesUpdatesInsertsInThatOrder()
    {
        int account = 0;
        auto store = freshStore(&account);
        const QUuid kept = QUuid::createUuid();
        const QUuid gone = QUuid::createUuid();
        const QUuid fresh = QUuid::createUuid();
        QCOMPARE(store->MergeSyncedMessages(page({ message(kept, "旧标题"), message(gone, "撤回") })), 1);
        QVERIFY(logChanges(account));

        auto changed = message(kept, "新标题", true, QDateTime(QDate(2018, 6, 1), QTime(9, 30)));
        changed->setContents("新内容");
        changed->setType(5);
        changed->setIsFlag(true);
        QCOMPARE(
            store->MergeSyncedMessages(page({ message(fresh, "新消息"), changed, message(gone, "", false) })),
            1);
        QCOMPARE(changes(account), QStringList({ "delete 撤回", "update 新标题", "insert 新消息" }));

        QList<KxMessageItem> all;
        QCOMPARE(store->GetAll(all), 1);
        QCOMPARE(all.size(), 2);
        const KxMessageItem& updated = all.at(0);
        QCOMPARE(updated.guid, kept);
        QCOMPARE(updated.title, QString("新标题"));
        QCOMPARE(updated.content, QString("新内容"));
        QCOMPARE(updated.type, 5);
        QVERIFY(updated.isFlag);
        QCOMPARE(updated.updateTime, QDateTime(QDate(2018, 6, 1), QTime(9, 30)));
        QCOMPARE(updated.appendGuid, changed->getResourseGuid());
        QCOMPARE(updated.appendId, 77);
        QCOMPARE(updated.category, QString("3"));
        QVERIFY(updated.picUrl.isEmpty());
        QVERIFY(updated.filter);
        QCOMPARE(all.at(1).guid, fresh);
    }

    void allWithdrawnPageOnlyDeletes()
    {
        int account = 0;
        auto store = freshStore(&account);
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        QCOMPARE(store->MergeSyncedMessages(page({ message(a, "甲"), message(b, "乙") })), 1);
        QVERIFY(logChanges(account));
        QCOMPARE(store->MergeSyncedMessages(
                     page({ message(a, "", false), message(QUuid::createUuid(), "", false) })),
            1);
        QCOMPARE(changes(account), QStringList({ "delete 甲" }));
        QCOMPARE(MessageFixture::storedTitles(account), QStringList({ "乙" }));
    }

    // A failing insert leaves the deletes and updates of that page applied, and none of its inserts.
    void failedInsertKeepsDeletesAndUpdates()
    {
        int account = 0;
        auto store = freshStore(&account);
        const QUuid kept = QUuid::createUuid();
        const QUuid gone = QUuid::createUuid();
        QCOMPARE(store->MergeSyncedMessages(page({ message(kept, "旧"), message(gone, "撤回") })), 1);
        QVERIFY(MessageFixture::exec(account,
            "create trigger refuse before insert on KxMessage when new.Title = '坏' "
            "begin select raise(abort, 'refused'); end"));
        QCOMPARE(store->MergeSyncedMessages(page({ message(QUuid::createUuid(), "好"),
                     message(QUuid::createUuid(), "坏"), message(kept, "新"), message(gone, "", false) })),
            -1);
        QCOMPARE(MessageFixture::storedTitles(account), QStringList({ "新" }));
    }

    // One message named more than once in a page (the cloud's page is built from changes, and a
    // message changed twice may come twice): merged once, as its last row says, and the page's
    // other messages with it.
    void aMessageNamedTwiceInAPageIsMergedOnce_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("rows"); // the titles of its rows in page order; "" withdrawn
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("new, twice") << false << QStringList { "一稿", "二稿" }
                                    << QStringList { "二稿", "其他" };
        QTest::newRow("new, three times")
            << false << QStringList { "一稿", "二稿", "三稿" } << QStringList { "三稿", "其他" };
        QTest::newRow("stored, twice")
            << true << QStringList { "一稿", "二稿" } << QStringList { "二稿", "其他" };
        QTest::newRow("stored, then withdrawn")
            << true << QStringList { "一稿", "" } << QStringList { "其他" };
        QTest::newRow("new, then withdrawn") << false << QStringList { "一稿", "" } << QStringList { "其他" };
        QTest::newRow("withdrawn, then back")
            << true << QStringList { "", "回来" } << QStringList { "其他", "回来" };
    }
    void aMessageNamedTwiceInAPageIsMergedOnce()
    {
        QFETCH(bool, stored);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, titles);
        int account = 0;
        auto store = freshStore(&account);
        const QUuid twice = QUuid::createUuid();
        if (stored)
            QCOMPARE(store->MergeSyncedMessages(page({ message(twice, "旧") })), 1);
        QVector<velmora::SharedPointer<velmora::SyncMessageInfo>> messages;
        for (const QString& title : rows)
            messages.append(message(twice, title, !title.isEmpty()));
        messages.insert(1, message(QUuid::createUuid(), "其他"));
        QCOMPARE(store->MergeSyncedMessages(page(messages)), 1);
        titles.sort(); // as the table is read: by title
        QCOMPARE(MessageFixture::storedTitles(account), titles);
    }

    void getAllNewestFirst()
    {
        int account = 0;
        auto store = freshStore(&account);
        QList<KxMessageItem> none;
        QCOMPARE(store->GetAll(none), 1);
        QVERIFY(none.isEmpty());

        const QDateTime base(QDate(2018, 5, 3), QTime(14, 7));
        QCOMPARE(store->MergeSyncedMessages(page({ message(QUuid::createUuid(), "中", true, base),
                     message(QUuid::createUuid(), "新", true, base.addDays(40)),
                     message(QUuid::createUuid(), "旧", true, base.addSecs(-3600)) })),
            1);
        QList<KxMessageItem> all;
        all.append(KxMessageItem()); // the rows are appended to what the list holds
        QCOMPARE(store->GetAll(all), 1);
        QStringList titles;
        for (const KxMessageItem& item : all)
            titles << item.title;
        QCOMPARE(titles, QStringList({ "", "新", "中", "旧" }));
    }

    void removeAndSetFlagTouchOnlyTheirRow()
    {
        int account = 0;
        auto store = freshStore(&account);
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        QCOMPARE(store->MergeSyncedMessages(page({ message(a, "甲"), message(b, "乙") })), 1);

        QCOMPARE(store->SetFlag(QUuid::createUuid(), true), 1);
        QCOMPARE(store->Remove(QUuid::createUuid()), 1);
        QCOMPARE(MessageFixture::column(account, "select IsFlag from KxMessage order by Title"),
            QStringList({ "0", "0" }));

        QCOMPARE(store->SetFlag(b, true), 1);
        QCOMPARE(MessageFixture::column(account, "select Title from KxMessage where IsFlag = 1"),
            QStringList({ "乙" }));
        QCOMPARE(store->SetFlag(b, false), 1);
        QCOMPARE(MessageFixture::column(account, "select IsFlag from KxMessage where Title = '乙'"),
            QStringList({ "0" }));
        QCOMPARE(store->Remove(a), 1);
        QCOMPARE(MessageFixture::storedTitles(account), QStringList({ "乙" }));
    }

    void failuresGiveMinusOne()
    {
        KxMessageDBHelper noAccount;
        QList<KxMessageItem> all;
        QCOMPARE(noAccount.GetAll(all), -1);
        QCOMPARE(noAccount.Remove(QUuid::createUuid()), -1);
        QCOMPARE(noAccount.SetFlag(QUuid::createUuid(), true), -1);
        QCOMPARE(noAccount.MergeSyncedMessages(page({ message(QUuid::createUuid(), "甲") })), -1);

        int account = 0;
        auto store = freshStore(&account);
        QCOMPARE(store->MergeSyncedMessages({}), -1);
        QCOMPARE(store->MergeSyncedMessages(page({})), 1);
        QVERIFY(MessageFixture::exec(account, "drop table KxMessage"));
        QCOMPARE(store->GetAll(all), -1);
        QCOMPARE(store->MergeSyncedMessages(page({ message(QUuid::createUuid(), "甲") })), -1);
        QCOMPARE(store->SetFlag(QUuid::createUuid(), true), -1);
        QCOMPARE(store->Remove(QUuid::createUuid()), -1);
        QVERIFY(all.isEmpty());
    }
};

QTEST_MAIN(TestKxMessageDBHelper)
#include "tst_kxmessagedbhelper.moc"
