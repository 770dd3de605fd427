/*
 * Drives the client library's message calls against an emulator running inside the test process,
 * then runs the emulator's command-line program as a separate process. Messages are put straight
 * into the emulator, while pages, deletions and flag changes go through the client, so a check can
 * compare what the client is told with what the emulator has stored. The tests share the emulator
 * object and the client's global authorization; both are set up afresh before each test, with
 * account 1 signed in. The emulator has to listen before the client is initialised, and the client
 * is shut down before the emulator is destroyed.
 */
#include "platform/cirrolink/message.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/messageanswers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using velmora::SharedPointer;

// Waits for the one completion of a call and hands its result back.
template <class Result> struct Answer {
    // Stays null until the completion runs, and may still be null afterwards, so callers test it
    // as well as the outcome of wait().
    SharedPointer<Result> result;
    bool arrived = false;
    velmora::Callback<Result> callback()
    {
        return [this](SharedPointer<Result> r) {
            result = r;
            arrived = true;
        };
    }
    // qWaitFor keeps processing events while it polls, so completions delivered through this
    // thread's event loop can get in. Gives false after 10 seconds without one.
    bool wait()
    {
        return QTest::qWaitFor([this] { return arrived; }, 10000);
    }
};

} // namespace

// The emulator's message family: each account's own messages, their deletion and flag, and the
// pages that carry both; and `cloudsim --post-message`.
class TestCloudSimMessages : public QObject {
    Q_OBJECT
    std::unique_ptr<cloudsim::CloudSim> sim;

    // Bypasses the client, so it works for any account whoever is signed in. The contents derive
    // from the title, "甲" giving "甲的内容", and type 2, category 3 and creator 9 all differ, so a
    // mix-up between those fields would show in the page checks.
    QUuid post(int account, const QString& title)
    {
        cloudsim::NewMessage m;
        m.accountId = account;
        m.title = title;
        m.contents = title + "的内容";
        m.type = 2;
        m.category = 3;
        m.resourceGuid = QUuid::createUuid();
        m.createAccountId = 9;
        return cloudsim::postMessage(*sim, m);
    }

    // Later calls go out signed in as the account.
    void signIn(int account) { velmora::SetAuthorization(cloudsim::signInForTests(*sim, account)); }

    // The page of the account's messages, asked by the signed-in caller; null when refused (the
    // code in *code).
    SharedPointer<velmora::SyncPagedListOfSyncMessageInfo> pageOf(int account, int* code = nullptr)
    {
        // Starting at the epoch with a first page of 1000 takes in everything a test posts, so no
        // test has to follow further pages.
        const QDateTime begin = QDateTime::fromMSecsSinceEpoch(0);
        const int index = 1;
        const int size = 1000;
        Answer<velmora::InvokeResultOfSyncPagedListOfSyncMessageInfo> answer;
        velmora::syncdata::LoadMessageListByAccount(
            QSharedPointer<bool>(), &account, &begin, nullptr, &index, &size, answer.callback());
        if (!answer.wait() || !answer.result)
            return {};
        // Written on success too, but left as it was when no answer came; a caller that compares
        // it should start from a value it doesn't expect.
        if (code)
            *code = answer.result->getCode();
        return answer.result->getSuccess() ? answer.result->getData()
                                           : SharedPointer<velmora::SyncPagedListOfSyncMessageInfo>();
    }

    // Gives the number of messages deleted, -1 when the request was refused and -100 when no
    // answer came, so a refusal can't pass for a deletion that matched nothing, which is 0.
    int deleteMessages(int account, const QVector<QUuid>& guids, int* code = nullptr)
    {
        Answer<velmora::InvokeResultOfInt32> answer;
        velmora::message::DeleteByClient(QSharedPointer<bool>(), &account, guids, answer.callback());
        if (!answer.wait() || !answer.result)
            return -100;
        if (code)
            *code = answer.result->getCode();
        return answer.result->getSuccess() ? answer.result->getData() : -1;
    }

    // Gives 0 on success, the refusal's code otherwise, and -100 when no answer came. It stands
    // outside the slots section, so Qt Test runs only the overload without parameters as a test.
    int setFlag(int account, const QUuid& guid, bool flag)
    {
        Answer<velmora::InvokeResultOfBoolean> answer;
        velmora::message::SetFlag(QSharedPointer<bool>(), &account, &guid, &flag, answer.callback());
        if (!answer.wait() || !answer.result)
            return -100;
        return answer.result->getSuccess() ? 0 : answer.result->getCode();
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no message or flag carries
    // over from one to the next.
    void init()
    {
        sim = std::make_unique<cloudsim::CloudSim>();
        QVERIFY(sim->listen());
        QVERIFY(velmora::Init(sim->host(), sim->port(), { sim->certificate() }));
        velmora::SetAppToken("QUJDREVGR0g=");
        signIn(1);
    }
    // Also called by hand in postMessageCommand, which replaces the emulator midway; Qt Test still
    // calls it again at the end of that test.
    void cleanup()
    {
        velmora::Fini();
        sim.reset();
    }

    void pagesCarryOnlyTheAccountsMessages()
    {
        const QUuid mine = post(1, "甲");
        // Only here to be left out: both the total and the item list below must stay at 1.
        post(2, "乙");
        const auto page = pageOf(1);
        QVERIFY(page);
        QCOMPARE(page->getCount(), 1);
        const auto items = page->getItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->getGuid(), mine);
        QCOMPARE(items[0]->getTitle(), QString("甲"));
        QCOMPARE(items[0]->getContents(), QString("甲的内容"));
        QCOMPARE(items[0]->getType(), 2);
        QCOMPARE(items[0]->getCategory(), 3);
        QVERIFY(!items[0]->getResourseGuid().isNull());
        QCOMPARE(items[0]->getCreateAccountId(), 9);
        QVERIFY(items[0]->getAvailable());
        QVERIFY(!items[0]->getIsFlag());
    }

    // A deleted message is withdrawn from the account's pages: it comes back once more, unavailable
    // and without its contents, after the window it was last seen in.
    void deleteWithdrawsFromThePages()
    {
        const QUuid a = post(1, "甲");
        const QUuid b = post(1, "乙");
        // Taken before the deletion, as the mark that the withdrawn message's update time must
        // pass.
        const QDateTime seen = pageOf(1)->getEndTime();
        // The random guid matches no message and is passed over without failing the request: two
        // guids, one deletion. Repeating the request for the same message then counts 0.
        QCOMPARE(deleteMessages(1, { a, QUuid::createUuid() }), 1);
        QCOMPARE(deleteMessages(1, { a }), 0);
        const auto page = pageOf(1);
        // The deleted message still takes a place in the page. It was posted first but now comes
        // last, so the order is b, then a.
        QCOMPARE(page->getItems().size(), 2);
        const auto last = page->getItems().last();
        QCOMPARE(last->getGuid(), a);
        QVERIFY(!last->getAvailable());
        QVERIFY(last->getTitle().isEmpty());
        QVERIFY(last->getUpdateTime() > seen);
        QVERIFY(cloudsim::storedMessage(*sim, b).available);
    }

    // Another account's message refuses the whole request before anything changes.
    void anotherAccountsMessageIsRefused()
    {
        // Listed ahead of the other account's message in the request, so an emulator that deleted
        // as it went would already have withdrawn it before the refusal.
        const QUuid mine = post(1, "甲");
        const QUuid theirs = post(2, "乙");
        int code = 0;
        QCOMPARE(deleteMessages(1, { mine, theirs }, &code), -1);
        QCOMPARE(code, 403);
        QVERIFY(cloudsim::storedMessage(*sim, mine).available);
        QVERIFY(cloudsim::storedMessage(*sim, theirs).available);
        QCOMPARE(setFlag(1, theirs, true), 403);
        QVERIFY(!cloudsim::storedMessage(*sim, theirs).isFlag);
    }

    // Without a session every call is refused with 401; naming another account with 403.
    void callersAreChecked()
    {
        // Account 1 is signed in from init, so naming account 2 below is a valid session asking
        // for somebody else.
        const QUuid theirs = post(2, "乙");
        int code = 0;
        QVERIFY(!pageOf(2, &code));
        QCOMPARE(code, 403);
        QCOMPARE(deleteMessages(2, { theirs }, &code), -1);
        QCOMPARE(code, 403);
        QCOMPARE(setFlag(2, theirs, true), 403);

        velmora::SetAuthorization(QByteArray());
        QVERIFY(!pageOf(2, &code));
        QCOMPARE(code, 401);
        QCOMPARE(deleteMessages(2, { theirs }, &code), -1);
        QCOMPARE(code, 401);
        QCOMPARE(setFlag(2, theirs, true), 401);
        // Well-formed but belonging to no session, it must be refused just like an empty
        // authorization.
        velmora::SetAuthorization("Basic " + QByteArray("forged").toBase64());
        QCOMPARE(setFlag(2, theirs, true), 401);
        // Read from the emulator itself, as the refused caller can't fetch a page to show that
        // nothing changed.
        QVERIFY(cloudsim::storedMessage(*sim, theirs).available);
        QVERIFY(!cloudsim::storedMessage(*sim, theirs).isFlag);
    }

    void setFlag()
    {
        const QUuid a = post(1, "甲");
        QCOMPARE(setFlag(1, a, true), 0);
        QVERIFY(cloudsim::storedMessage(*sim, a).isFlag);
        QVERIFY(pageOf(1)->getItems().at(0)->getIsFlag());
        QCOMPARE(setFlag(1, a, false), 0);
        QVERIFY(!cloudsim::storedMessage(*sim, a).isFlag);
        // An unknown guid and a deleted message both give 404, which is why the deletion comes
        // last here.
        QCOMPARE(setFlag(1, QUuid::createUuid(), true), 404);
        QCOMPARE(deleteMessages(1, { a }), 1);
        QCOMPARE(setFlag(1, a, true), 404);
    }

    // The message of the command reaches the account, named by its id or its name.
    void postMessageCommand_data()
    {
        // Both rows name the one account the test creates, so the same checks serve for each.
        QTest::addColumn<QString>("account");
        QTest::newRow("id") << "42";
        QTest::newRow("name") << "teacher42";
    }
    void postMessageCommand()
    {
        QFETCH(QString, account);
        // Ends the client and emulator from init, since this test needs an emulator on a store
        // file that the command can open too.
        cleanup();
        QTemporaryDir dir;
        const QString store = dir.filePath("state.db");
        {
            // The inner block destroys this emulator before the command starts, so the two never
            // have the store open together.
            cloudsim::CloudSim made(store);
            cloudsim::NewAccount teacher;
            teacher.name = "teacher42";
            teacher.password = "secret-42";
            teacher.id = 42;
            QCOMPARE(cloudsim::addAccount(made, teacher), 42);
        }
        QProcess tool;
        tool.start(CLOUDSIM_PROGRAM, { "--store", store, "--post-message", account, "欢迎", "第一条消息" });
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        // The command prints the new message's guid; trimming drops the line end, and text that is
        // no guid would parse to null.
        const QUuid guid = QUuid::fromString(QString::fromUtf8(tool.readAllStandardOutput()).trimmed());
        QVERIFY(!guid.isNull());

        // A new emulator on the same file, so the message can reach the page only through the
        // store.
        sim = std::make_unique<cloudsim::CloudSim>(store);
        QVERIFY(sim->listen());
        QVERIFY(velmora::Init(sim->host(), sim->port(), { sim->certificate() }));
        signIn(42);
        const auto page = pageOf(42);
        QVERIFY(page);
        QCOMPARE(page->getItems().size(), 1);
        QCOMPARE(page->getItems()[0]->getGuid(), guid);
        QCOMPARE(page->getItems()[0]->getTitle(), QString("欢迎"));
        QCOMPARE(page->getItems()[0]->getContents(), QString("第一条消息"));
    }

    void postMessageCommandRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no text") << QStringList { "--store", "STORE", "--post-message", "42", "欢迎" };
        QTest::newRow("no such account")
            << QStringList { "--store", "STORE", "--post-message", "nobody", "欢迎", "文字" };
        QTest::newRow("account 0") << QStringList { "--store", "STORE", "--post-message", "0", "欢迎",
            "文字" };
        QTest::newRow("too many") << QStringList { "--store", "STORE", "--post-message", "42", "欢迎", "文字",
            "更多" };
        QTest::newRow("no store") << QStringList { "--post-message", "42", "欢迎", "文字" };
    }
    void postMessageCommandRefusesBadArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        QProcess tool;
        // Each row gets its own empty folder, so the path is filled in here in place of the STORE
        // marker; the row without a store has nothing to replace.
        args.replaceInStrings("STORE", dir.filePath("state.db"));
        tool.start(CLOUDSIM_PROGRAM, args);
        QVERIFY(tool.waitForFinished(30000));
        // Checked first because an exit code means something only after a normal exit.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY(!tool.readAllStandardError().isEmpty());
    }
};

// Supplies main() and the application object whose event loop the waits depend on. The moc include
// follows because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestCloudSimMessages)
#include "tst_cloudsimmessages.moc"
