/*
 * Drives the account manager model through sign-in, retry, sign-out and starts from saved details
 * against a simulated cloud, and checks what the model announces, what the cloud received and what
 * the saved file holds. A test makes its model with fresh() or a helper built on it, queues
 * scripted answers before the request they are meant for, then calls login(), Initialize() or the
 * OnTimeOut slot and waits for a signal or for the login state to leave kLoginIng. The account
 * details singleton, the saved file and the simulator outlive a model, so init() resets them as
 * far as the next test needs. Signal spies have to be attached before the call that may emit,
 * because a start from saved details announces inside Initialize().
 */
#include "signinfixture.h"

#include "account/kxaccountmanagermodel.h"
#include "account/kxorganizelist.h"
#include "account/kxpasswordprotector.h"
#include "account/kxupdatemanager.h"
#include "core/kxerrormessageformatter.h"
#include "platform/cirrolink/account.h"
#include "platform/cloudsim/accounts.h"
#include "storage/kxdataupdateritem.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using cloudsim::ScriptedAnswer;

// Lets a scripted answer stand in a column of a QTest data table and be read back with QFETCH.
Q_DECLARE_METATYPE(ScriptedAnswer)

Q_DECLARE_METATYPE(QList<ScriptedAnswer>)

namespace {

// Records the announced login states and error texts in the order they came.
struct Announcements {
    // Both signals go into one list with a prefix, so a single comparison checks the texts and
    // also how states and errors interleave, for example state:Login.Ing., then an error: entry,
    // then state:Login.Fail.
    QStringList seen;
    // The lambdas keep a pointer to this object and stay connected as long as the model lives, so
    // it must not be copied or moved. Nothing emitted before construction is recorded, so a test
    // that wants the start announcements builds it before Initialize().
    explicit Announcements(KxAccountManagerModel* model)
    {
        QObject::connect(model, &KxAccountManagerModel::loginStateChanged,
            [this](const QString& s) { seen << "state:" + s; });
        QObject::connect(model, &KxAccountManagerModel::errorInfoChanged,
            [this](const QString& e) { seen << "error:" + e; });
    }
};

// Counts its rounds, so a test can tell an update that ran from one that was skipped after the
// sign-out.
class CountingUpdater : public QObject, public KxDataUpdaterItem {
public:
    int runs = 0;
    void update() override { ++runs; }
};

// Head of the expected error texts. The formatter puts code, message and description in brackets
// behind it, as in 登录失败(429.…), while an unreachable cloud gives 登录失败(连接云端失败).
const QString kSignInFail = QStringLiteral("登录失败");

} // namespace

// Qt Test runs the private slots below as tests, calls init() and cleanup() around each data row
// as well as each plain test, and takes the rows of a test from the slot of the same name ending
// in _data.
class TestKxAccountManagerModel : public QObject {
    Q_OBJECT
    SignInFixture cloud;
    // Kept as a member so that waitForIdle() and cleanup() reach the current model. The raw
    // pointers that tests hold are borrowed from it and dangle after the next fresh() or
    // model.reset().
    std::unique_ptr<KxAccountManagerModel> model;
    QSet<QByteArray> authorizations; // every authorisation value that travelled

    // Leaves Initialize() to the caller, so that spies can be attached first. The new model is
    // built before the assignment destroys the old one, so both exist for a moment unless the
    // caller resets first.
    KxAccountManagerModel* fresh()
    {
        model = std::make_unique<KxAccountManagerModel>();
        return model.get();
    }
    // A new model signs the teacher in through the sign-in page; false when no loginSuccess came.
    bool signIn(bool remember = true)
    {
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        m->setRememberPassword(remember);
        m->setAccount("teacher");
        m->setPassword(SignInFixture::kPassword);
        // Attached before login(), since a signal emitted earlier than the spy would be lost.
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->login("teacher", SignInFixture::kPassword);
        // wait() sees only signals that arrive while it runs. The count covers a loginSuccess
        // emitted inside login() itself, for which wait() would time out and return false.
        return success.wait(20000) || success.count() == 1;
    }
    // A new model whose sign-in of the teacher waits at the held answer of the operation; null when
    // the request did not arrive.
    KxAccountManagerModel* signInHeldAt(
        const QString& family, const QString& operation, bool remember = false)
    {
        // The script has to be queued before login() sends anything. The answer is the simulator's
        // real one, only kept back, so the sign-in can go on normally once releaseHeld() is
        // called.
        cloud.sim->scriptNext(family, operation, ScriptedAnswer::real().heldUntilReleased());
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        m->setRememberPassword(remember);
        m->setAccount("teacher");
        m->setPassword("abc");
        m->login("teacher", "abc");
        // One held answer proves that the request has arrived and is still open. Tests use that
        // window to sign in twice, change the name or sign out, and check the returned pointer
        // first because a timeout gives null.
        return QTest::qWaitFor([this] { return cloud.sim->heldCount() == 1; }, 20000) ? m : nullptr;
    }
    // Says only that the attempt has ended, not how, so callers check loginState() next. It relies
    // on the state being kLoginIng by the time login(), Initialize() or OnTimeOut returns;
    // otherwise it would accept the outcome of the attempt before.
    bool waitForIdle()
    {
        return QTest::qWaitFor(
            [this] { return model->loginState() != KxAccountManagerModel::kLoginIng; }, 20000);
    }

private slots:
    // One simulator serves the whole run, so changes to its database can reach later tests. That
    // is why the tests that change a password digest or collect sign-in failures put things back
    // themselves.
    void initTestCase() { QVERIFY(cloud.start()); }
    void init()
    {
        SignInFixture::forget();
        // Tests count requests and take first() or last() of them, which holds only when the calls
        // of the test before are gone.
        cloud.sim->clearRequests();
        model.reset();
    }
    void cleanup()
    {
        // The values are gathered after each test because init() empties the simulator's record;
        // cleanupTestCase() then searches the log for them.
        for (const cloudsim::Request& r : cloud.sim->requests())
            if (!r.authorization().isEmpty())
                authorizations << r.authorization();
        model.reset();
    }
    void cleanupTestCase()
    {
        // No secret reached the log: not the password, its digest, a token nor an authorisation.
        const QString log = SignInFixture::logText();
        // An empty log would pass every check below without proving anything.
        QVERIFY(!log.isEmpty());
        QVERIFY(!log.contains(SignInFixture::kDigest));
        // A bare search for so short a password could match unrelated text, so it is sought in the
        // places where a log line would show it: as the account value here, and in front of a
        // comma below.
        QVERIFY(!log.contains("account = abc"));
        QVERIFY(!log.contains(QString(SignInFixture::kPassword) + ","));
        // Without a collected value the loop would check nothing and still pass.
        QVERIFY(!authorizations.isEmpty());
        for (const QByteArray& authorization : authorizations) {
            QVERIFY(!log.contains(QString::fromLatin1(authorization)));
            QVERIFY(!log.contains(QString::fromLatin1(cloudsim::tokenOf(authorization))));
            // The third form is the value without its first six characters, so a log line that
            // holds just that part is caught as well as one with the whole value or the extracted
            // token.
            QVERIFY(!log.contains(QString::fromLatin1(authorization.mid(6))));
        }
        cloud.stop();
    }

    void successOutsideTheSavedDetailsMode()
    {
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        // With no saved details Initialize() starts no retry timer. It runs only once a sign-in
        // has completed, as checked near the end of this test.
        QVERIFY(!m->isRetryTimerActive());
        Announcements announced(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->setRememberPassword(true);
        m->setAccount("teacher");
        m->setPassword("abc");
        m->login("teacher", "abc");
        QVERIFY(success.wait(20000));
        QCOMPARE(success.count(), 1);
        QCOMPARE(success.first().first().toInt(), SignInFixture::kTeacher);
        // A successful sign-in outside the mode announces exactly two states and no error text.
        QCOMPARE(announced.seen, QStringList({ "state:Login.Ing.", "state:Login.Success." }));
        QCOMPARE(m->errorInfo(), QString());

        // The cloud got the digest, never the clear password, and the same session signs every later call.
        const auto logins = cloud.sim->requests("account", "Login");
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().inputs.value("password").toString(), QString(SignInFixture::kDigest));
        // The quotes are part of the search, so a JSON string holding exactly the clear password
        // is found, while the same letters inside a longer value are not.
        QVERIFY(!logins.first().body.contains("\"abc\""));
        // callerOfLast() tells which account the session on the last such request belongs to. The
        // three calls are the steps that follow Login in the chain.
        QCOMPARE(cloud.callerOfLast("account", "GetDetailedInfo"), SignInFixture::kTeacher);
        QCOMPARE(cloud.callerOfLast("account", "LoadMemberList"), SignInFixture::kTeacher);
        QCOMPARE(cloud.callerOfLast("organize", "LoadSharedUsersByAccoundId"), SignInFixture::kTeacher);
        // The transfer library signs with it too: an upload of the teacher's is accepted.
        const QString file = KxDirHelper::dataDir() + "/probe.zip";
        QVERIFY(TestSupport::writeFile(file, "zip"));
        downloader::SharedPointer<downloader::FileInfo> info;
        downloader::CreateFileInfo(info.out());
        info->set_transfer_type(downloader::kUpload);
        info->set_local_path(file);
        downloader::SharedPointer<downloader::MultiTransfer> transfer;
        downloader::CreateMultiTransfer(transfer.out(), { info });
        // The spy comes before start(), so even a quick end of the transfer is recorded; its first
        // argument is the outcome compared below.
        QSignalSpy finished(transfer.get(), &downloader::Transfer::finished);
        transfer->start();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toString(), QString("completed"));
        QCOMPARE(cloud.callerOfLast("files", "Upload"), SignInFixture::kTeacher);

        // The details, from the cloud's profile through the label tables, and their file.
        KxAccountDetails* details = KxAccountDetails::instance();
        QCOMPARE(details->accountId(), SignInFixture::kTeacher);
        QCOMPARE(details->realName(), QString("王芳"));
        QCOMPARE(details->sex(), QString("女"));
        QCOMPARE(details->stage(), QString("小学"));
        QCOMPARE(details->title(), QString("讲师"));
        QCOMPARE(details->subject(), QString("语文"));
        QCOMPARE(details->mobilePhoneNumber(), QString("13900000001"));
        QVERIFY(details->isMobilePhoneBinding());
        QVERIFY(!details->birthday().isValid()); // the profile has none
        QVERIFY(details->skipLogin());
        QCOMPARE(details->organizeList()->rowCount(), 1);
        const KxOrganizeUiItemPtr school = details->organizeList()->items().first();
        QCOMPARE(school->organizeName(), QString("一中"));
        // A sign-in with one organisation also selects it: the current guid is that of the single
        // row.
        QCOMPARE(details->currentOrganizeGuid(), school->organizeGuid());
        const QJsonObject saved = SignInFixture::savedFile();
        QCOMPARE(saved.value("account").toString(), QString("teacher"));
        QCOMPARE(saved.value("skipLogin").toBool(), true);
        QCOMPARE(saved.value("accountId").toInt(), SignInFixture::kTeacher);
        QVERIFY(!saved.contains("password"));
        // A newly made protector can read the value back, so the saved password does not depend on
        // the protector object that sealed it.
        QCOMPARE(
            KxPasswordProtector().unprotect(saved.value("protectedPassword").toString()), QString("abc"));
        QVERIFY(m->isRetryTimerActive());

        // Each re-sign-in outside the mode announces again.
        QMetaObject::invokeMethod(m, "OnTimeOut");
        QVERIFY(success.wait(20000));
        QCOMPARE(success.count(), 2);
    }

    // Signed in, a background sign-in that found no cloud reads "Login.Fail." until the cloud
    // answers a call with success; a refusal or another unreachable call does not clear it.
    void theFirstSuccessfulCallClearsAFailedState()
    {
        QVERIFY(signIn());
        KxAccountManagerModel* m = model.get();
        // A bare status carries no result, so the model treats it as a cloud it could not reach. A
        // refusal() is different: there the code comes inside an answer that did arrive.
        cloud.sim->scriptNext("account", "Login", ScriptedAnswer::status(503));
        QMetaObject::invokeMethod(m, "OnTimeOut");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        // Made after the failed attempt, so the list can hold only what the later calls cause.
        Announcements announced(m);

        const int accountId = SignInFixture::kTeacher;
        // Calls the cloud library directly, past the model, so a recovered state can only come
        // from the model noticing the success of someone else's call. The callback counts any
        // answer, refused ones too, which gives the test something to wait for in all three cases.
        const auto ask = [&accountId](int* answered) {
            velmora::account::GetDetailedInfo({}, &accountId,
                [answered](
                    velmora::SharedPointer<velmora::InvokeResultOfAccountDetailedInfo>) { ++*answered; });
        };
        // A running count: 1 after the refused call, 2 after the unreachable one, 3 after the
        // successful one and 4 after the sign-out call at the end. Each wait therefore names the
        // exact answer it needs.
        int answered = 0;
        cloud.sim->scriptNext(
            "account", "GetDetailedInfo", ScriptedAnswer::refusal(500, "store failed", "x"));
        ask(&answered);
        QTRY_COMPARE_WITH_TIMEOUT(answered, 1, 20000);
        cloud.sim->scriptNext("account", "GetDetailedInfo", ScriptedAnswer::status(503));
        ask(&answered);
        QTRY_COMPARE_WITH_TIMEOUT(answered, 2, 20000);
        // Neither of the first two answers may lift the state, and neither may be announced.
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(announced.seen, QStringList());

        ask(&answered);
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 20000);
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginSuccess);
        QCOMPARE(announced.seen, QStringList({ "state:Login.Success." }));

        // Signed out, nothing is kept up: a refused sign-in stays refused whatever answers later.
        m->logout();
        m->setAccount("teacher");
        m->login("teacher", "wrong");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        // Sent directly to the library after the model's own sign-out, so the model has no sign-in
        // to keep up and its refused state must survive the answer.
        velmora::account::Logout(
            {}, [&answered](velmora::SharedPointer<velmora::InvokeResultOfBoolean>) { ++answered; });
        QTRY_COMPARE_WITH_TIMEOUT(answered, 4, 20000);
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
    }

    void savedDetailsStartSignsInAtOnceAndQuietly()
    {
        // Called without an argument this saves details that skip the sign-in page; with false
        // they are saved without that flag.
        SignInFixture::saveTeacher();
        KxAccountManagerModel* m = fresh();
        // Initialize() announces from the saved details before it returns, so both listeners are
        // attached first.
        Announcements announced(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->Initialize();
        // Announced before any answer and before any authorisation.
        QCOMPARE(success.count(), 1);
        QCOMPARE(success.first().first().toInt(), SignInFixture::kTeacher);
        QCOMPARE(m->account(), QString("teacher"));
        QCOMPARE(m->password(), QString()); // never handed to QML
        QVERIFY(m->hasSavedPassword());
        QVERIFY(m->skipLogin());
        QVERIFY(m->rememberPassword());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginIng);
        QCOMPARE(m->errorInfo(), QString("登录中..."));
        // Only the progress text is announced. The state is already kLoginIng but was set without
        // a signal, which is what quiet means in these tests.
        QCOMPARE(announced.seen, QStringList({ "error:登录中..." }));
        QVERIFY(m->isRetryTimerActive());

        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginSuccess);
        // The finished sign-in changes loginState() without announcing it and without a second
        // loginSuccess, so the list and the count are the same as right after Initialize().
        QCOMPARE(announced.seen, QStringList({ "error:登录中..." }));
        QCOMPARE(success.count(), 1);
        QCOMPARE(KxAccountDetails::instance()->realName(), QString("王芳"));
        QCOMPARE(cloud.callerOfLast("organize", "LoadSharedUsersByAccoundId"), SignInFixture::kTeacher);
    }

    void savedDetailsWithoutSkipTakeOnlyTheFlags()
    {
        SignInFixture::saveTeacher(false);
        KxAccountManagerModel* m = fresh();
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->Initialize();
        QCOMPARE(success.count(), 0);
        QVERIFY(m->rememberPassword());
        QVERIFY(!m->skipLogin());
        // The model offers no account name, although the details singleton has loaded it from the
        // file, as the check on account() below shows.
        QCOMPARE(m->account(), QString());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginInit);
        QVERIFY(!m->isRetryTimerActive());
        QCOMPARE(KxAccountDetails::instance()->account(), QString("teacher"));
        // Gives a request sent by mistake time to arrive before the record is checked for being
        // empty.
        QTest::qWait(100);
        QVERIFY(cloud.sim->requests().isEmpty());
    }

    void failuresStopTheChainInTheirOrder_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("answered");
        // Listed in the order of the chain, so the step number is also the number of requests
        // expected when that step fails.
        const char* const steps[][2] = { { "account", "Login" }, { "account", "GetDetailedInfo" },
            { "account", "LoadMemberList" }, { "organize", "LoadSharedUsersByAccoundId" } };
        for (int step = 1; step <= 4; ++step) {
            // Each step fails once without any result and once with a refusal, which makes eight
            // rows with names such as "step 3, refused".
            for (const bool answered : { false, true })
                QTest::newRow(
                    qPrintable(QString("step %1, %2").arg(step).arg(answered ? "refused" : "no result")))
                    << steps[step - 1][0] << steps[step - 1][1] << step << answered;
        }
    }
    void failuresStopTheChainInTheirOrder()
    {
        QFETCH(QString, family);
        QFETCH(QString, operation);
        QFETCH(int, step);
        QFETCH(bool, answered);
        // The script applies to the named operation alone, so the steps before it get real answers
        // and the chain truly reaches the failing one.
        if (answered)
            cloud.sim->scriptNext(family, operation, ScriptedAnswer::refusal(500, "refused", "不行"));
        else
            cloud.sim->scriptNext(family, operation, ScriptedAnswer::status(503));
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        Announcements announced(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->setAccount("teacher");
        m->login("teacher", "abc");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        const QString text = answered ? KxErrorMessageFormatter::format(kSignInFail, 500, "refused", "不行")
                                      : QString("登录失败(连接云端失败)");
        // The order of the last two entries depends on the case. With no result at any step, or a
        // refusal at step 1 or 2, the error comes before the failed state; with a refusal at step
        // 3 or 4 the failed state comes first.
        const QStringList expected = !answered || step <= 2
            ? QStringList { "state:Login.Ing.", "error:" + text, "state:Login.Fail." }
            : QStringList { "state:Login.Ing.", "state:Login.Fail.", "error:" + text };
        QCOMPARE(announced.seen, expected);
        QCOMPARE(success.count(), 0);
        QVERIFY(!m->isRetryTimerActive()); // no sign-in completed yet: nothing to retry
        // A failure stops the chain at once: at step 3 the cloud has seen Login, GetDetailedInfo
        // and LoadMemberList, and the fourth call is not sent.
        QCOMPARE(cloud.sim->requests().size(), step);
        // Skipping the sign-in page is saved only when the whole chain has completed, even if
        // Login itself went well.
        QVERIFY(!SignInFixture::savedFile().value("skipLogin").toBool());
        // The log wording is matched literally. A refusal at step 2 is written with Message() and
        // at the other steps with getMessage(), so the expected line has to follow the step.
        const QString line = answered
            ? (step == 2 ? "login fail: code = 500 Message() = refused, Description = 不行"
                         : "login fail: code = 500 getMessage() = refused, Description = 不行")
            : "login fail: connect cloud fail.";
        QVERIFY2(SignInFixture::logText().contains(line), qPrintable(SignInFixture::logText()));
    }

    // The page shows the refusal in the cloud's own words, whole, whatever "." they hold.
    void theRefusalIsKeptWhole_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("description");
        // The expected text is the description when there is one, else the message, else a general
        // text with the code. The row with 500 and two empty strings therefore ends in (500),
        // while an English message stands in brackets behind a Chinese sentence.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("description with dots") << 470 << "云端地址被其他程序占用"
                                               << "127.0.0.1:42681 由用户 nobody (uid 65534) 监听"
                                               << "127.0.0.1:42681 由用户 nobody (uid 65534) 监听";
        QTest::newRow("message only") << 403 << "版本 v1.2 太旧."
                                      << ""
                                      << "版本 v1.2 太旧.";
        // An English refusal in Chinese, the cloud's words kept whole as its cause.
        QTest::newRow("English") << 403 << "v1.2 is too old."
                                 << ""
                                 << "云端拒绝了这个请求 (v1.2 is too old.)";
        QTest::newRow("code only") << 500 << ""
                                   << ""
                                   << "云端出错, 请稍后重试 (500)";
    }
    void theRefusalIsKeptWhole()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, description);
        QFETCH(QString, refusal);
        cloud.sim->scriptNext("account", "Login", ScriptedAnswer::refusal(code, message, description));
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        m->setAccount("teacher");
        m->login("teacher", "abc");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(m->refusal(), refusal);
        // A second failure of another kind follows in the same model, to show that refusal() is
        // replaced and does not keep the words of the attempt before.
        cloud.sim->scriptNext("account", "Login", ScriptedAnswer::status(503));
        m->login("teacher", "abc");
        QVERIFY(waitForIdle());
        // refusal() is the bare cause; errorInfo() wraps the same words in 登录失败(…).
        QCOMPARE(m->refusal(), QString("连接云端失败"));
    }

    // A background sign-in that loses the cloud at a later step leaves the colleague list as it
    // was; it is replaced only by a whole new one, when a sign-in completes.
    void aBrokenOffSignInKeepsTheColleagueList_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<ScriptedAnswer>("answer");
        // Login is left out because the rows are about a sign-in that has got past it and breaks
        // off with part of its data already fetched.
        const char* const steps[][2] = { { "account", "GetDetailedInfo" }, { "account", "LoadMemberList" },
            { "organize", "LoadSharedUsersByAccoundId" } };
        for (const auto& step : steps) {
            QTest::addRow("%s, connection lost", step[1])
                << step[0] << step[1] << ScriptedAnswer::dropConnection();
            QTest::addRow("%s, refused", step[1])
                << step[0] << step[1] << ScriptedAnswer::refusal(500, "busy", "x");
        }
    }
    void aBrokenOffSignInKeepsTheColleagueList()
    {
        QFETCH(QString, family);
        QFETCH(QString, operation);
        QFETCH(ScriptedAnswer, answer);
        QVERIFY(signIn());
        KxOrganizeList* list = KxAccountDetails::instance()->organizeList();
        const QJsonValue whole = list->ToJson();
        // With an empty list the comparisons below would hold even if the failed sign-in had
        // cleared it.
        QVERIFY(list->rowCount() > 0);
        // Comparing the content alone would miss a list that is emptied and filled again with the
        // same rows, so its reset and remove signals are counted as well.
        QSignalSpy reset(list, &QAbstractItemModel::modelReset);
        QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);

        // A dropped connection is queued for two requests and a refusal for one, so a repeated
        // request of the same call meets the drop too. Both have to be used up here, since one
        // left over would also break the sign-in that must succeed below.
        cloud.sim->scriptNext(family, operation, answer, answer.kind == ScriptedAnswer::Kind::Drop ? 2 : 1);
        QMetaObject::invokeMethod(model.get(), "OnTimeOut");
        QVERIFY(waitForIdle());
        QCOMPARE(model->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(list->ToJson(), whole);
        QCOMPARE(reset.count() + removed.count(), 0);

        QSignalSpy success(model.get(), &KxAccountManagerModel::loginSuccess);
        QMetaObject::invokeMethod(model.get(), "OnTimeOut");
        QVERIFY(success.wait(20000));
        // The cloud's data has not changed, so a completed sign-in ends with the same content.
        QCOMPARE(list->ToJson(), whole);
    }

    void oneSignInAtATime()
    {
        KxAccountManagerModel* m = signInHeldAt("account", "Login");
        QVERIFY(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        // While the first Login is unanswered, a second login() and a retry are both ignored. The
        // wait that follows gives a second request time to show up before the count is checked.
        m->login("teacher", "abc");
        QMetaObject::invokeMethod(m, "OnTimeOut");
        QTest::qWait(200);
        QCOMPARE(cloud.sim->requests("account", "Login").size(), 1);
        cloud.sim->releaseHeld();
        QVERIFY(success.wait(20000));
        QCOMPARE(success.count(), 1);
    }

    void aChangedAccountNameDropsTheResult()
    {
        KxAccountManagerModel* m = signInHeldAt("account", "GetDetailedInfo");
        QVERIFY(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        // The name changes while the details are still on their way, so the answer released next
        // belongs to an account that is no longer the one shown.
        m->setAccount("colleague");
        cloud.sim->releaseHeld();
        // A dropped result is not a failure: the state goes back to kLoginInit. waitForIdle()
        // would accept kLoginFail as well, so this waits for the exact state.
        QVERIFY(QTest::qWaitFor([m] { return m->loginState() == KxAccountManagerModel::kLoginInit; }, 20000));
        QTest::qWait(100);
        QCOMPARE(success.count(), 0);
        // The chain stops at the answer that was dropped, and the real name check below shows that
        // nothing of that answer was written into the details.
        QVERIFY(cloud.sim->requests("account", "LoadMemberList").isEmpty());
        QCOMPARE(KxAccountDetails::instance()->realName(), QString());
        // Not locked: the next sign-in runs.
        m->setAccount("colleague");
        m->login("colleague", "xyz");
        QVERIFY(success.wait(20000));
        QCOMPARE(success.first().first().toInt(), SignInFixture::kColleague);
    }

    void theSavedPasswordIsTheOneThatSignedIn()
    {
        KxAccountManagerModel* m = signInHeldAt("account", "Login", true);
        QVERIFY(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        // Changes the field after login() has taken its password. What is kept afterwards, in
        // memory and in the file, must be the password the cloud accepted and not the text in the
        // field.
        m->setPassword("typed later");
        cloud.sim->releaseHeld();
        QVERIFY(success.wait(20000));
        QCOMPARE(KxAccountDetails::instance()->password(), QString("abc"));
        QCOMPARE(
            KxPasswordProtector().unprotect(SignInFixture::savedFile().value("protectedPassword").toString()),
            QString("abc"));
    }

    // A sign-out that does not reach the cloud says so, and the next sign-in, after a restart too,
    // ends that session before it opens its own.
    void logoutUnheardEndsTheSessionLater_data()
    {
        QTest::addColumn<QList<ScriptedAnswer>>("answers");
        // Two drops are queued for one sign-out, so that a repeated request fails as well; in the
        // next row a single 503 is enough to leave it unheard. Anything left in the queue would
        // hit the sign-out sent after the restart.
        QTest::newRow("dropped twice")
            << QList<ScriptedAnswer> { ScriptedAnswer::dropConnection(), ScriptedAnswer::dropConnection() };
        QTest::newRow("unavailable") << QList<ScriptedAnswer> { ScriptedAnswer::status(503) };
    }
    void logoutUnheardEndsTheSessionLater()
    {
        QFETCH(QList<ScriptedAnswer>, answers);
        KxAccountDetails* details = KxAccountDetails::instance();
        QVERIFY(signIn(true));
        // The session is read off a signed call that followed Login, which shows the authorisation
        // exactly as it travels.
        const QByteArray session = cloud.sim->requests("account", "GetDetailedInfo").last().authorization();
        // A request made by hand that carries only this header. callerOf() gives the teacher's id
        // while the session is open and 0 once it has ended, without sending anything.
        cloudsim::Request withSession;
        withSession.headers.insert("authorization", session);
        for (const ScriptedAnswer& answer : answers)
            cloud.sim->scriptNext("account", "Logout", answer);
        model->logout();
        // logout() returns before its request has failed, so the notice is polled for.
        QTRY_COMPARE(model->logoutNotice(), KxAccountManagerModel::kLogoutUntoldText);
        QCOMPARE(model->loginState(), KxAccountManagerModel::kLoginInit);
        // The cloud never heard the sign-out, so locally the user is out while the session is
        // still open there.
        QCOMPARE(cloudsim::callerOf(withSession, *cloud.sim), SignInFixture::kTeacher);
        // Kept sealed: the file holds neither the authorisation nor its token.
        const QByteArray file = TestSupport::readFile(KxAccountDetails::filePath());
        QVERIFY(!SignInFixture::savedFile().value("protectedPendingLogout").toString().isEmpty());
        QVERIFY(!file.contains(session.mid(6)));
        QVERIFY(!file.contains(cloudsim::tokenOf(session)));

        // A restart: the details come from the file, and a new model signs in with the saved password.
        details->setPendingLogout(QByteArray());
        // The value in memory was emptied just before, so what Load() brings back can come only
        // from the sealed entry in the file.
        QVERIFY(details->Load());
        QCOMPARE(details->pendingLogout(), session);
        cloud.sim->clearRequests();
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->setAccount("teacher");
        QVERIFY(m->hasSavedPassword());
        // An empty password makes the model use the saved one, which hasSavedPassword() has just
        // confirmed.
        m->login("teacher", QString());
        QVERIFY(success.wait(20000) || success.count() == 1);
        QCOMPARE(cloudsim::callerOf(withSession, *cloud.sim), 0);
        const auto calls = cloud.sim->requests();
        // The record was cleared before the new model was made, so the first call is the first one
        // after the restart. It has to be the Logout of the old session, signed with that
        // session's own authorisation.
        QCOMPARE(calls.first().operation, QString("Logout"));
        QCOMPARE(calls.first().authorization(), session);
        // The new session is the one that stays.
        const QByteArray now = cloud.sim->requests("account", "GetDetailedInfo").last().authorization();
        cloudsim::Request withNew;
        withNew.headers.insert("authorization", now);
        QCOMPARE(cloudsim::callerOf(withNew, *cloud.sim), SignInFixture::kTeacher);
        // Once the old session is ended, the reminder is gone from memory, from the file and from
        // the notice; otherwise the following sign-in would try to end it again.
        QVERIFY(details->pendingLogout().isEmpty());
        QCOMPARE(SignInFixture::savedFile().value("protectedPendingLogout").toString(), QString());
        QCOMPARE(m->logoutNotice(), QString());
        m->logout();
        QTRY_COMPARE(cloudsim::callerOf(withNew, *cloud.sim), 0);
        // The reminder may still be set until the cloud has answered, so it is polled for as well.
        QTRY_VERIFY(details->pendingLogout().isEmpty());
        QCOMPARE(m->logoutNotice(), QString());
    }

    void logoutEndsTheSession_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }
    void logoutEndsTheSession()
    {
        QFETCH(bool, remember);
        QVERIFY(signIn(remember));
        KxAccountManagerModel* m = model.get();
        auto updater = QSharedPointer<CountingUpdater>::create();
        const auto manager = KxUpdateManager::instance(SignInFixture::kTeacher);
        manager->Add(updater);
        // Add() runs the new item at once and the timer is then active, so 1 is the baseline for
        // the check after the sign-out.
        QCOMPARE(updater->runs, 1);
        QVERIFY(manager->isTimerActive());

        const QByteArray session = cloud.sim->requests("account", "GetDetailedInfo").last().authorization();
        QVERIFY(!session.isEmpty());
        m->logout();
        // The cloud ends the session too: its authorisation opens nothing any more.
        QTRY_COMPARE(cloud.sim->requests("account", "Logout").size(), 1);
        QCOMPARE(cloud.sim->requests("account", "Logout").first().authorization(), session);
        cloudsim::Request withSession;
        withSession.headers.insert("authorization", session);
        QCOMPARE(cloudsim::callerOf(withSession, *cloud.sim), 0);
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginInit);
        QVERIFY(!m->isRetryTimerActive());
        QVERIFY(!m->skipLogin());
        // With the password remembered the fields are filled again for the next sign-in; without
        // it both are empty. The account name stays in the saved file in both cases, and only the
        // protected password differs.
        QCOMPARE(m->account(), remember ? QString("teacher") : QString());
        QCOMPARE(m->password(), remember ? QString("abc") : QString());
        QCOMPARE(m->hasSavedPassword(), remember);
        const QJsonObject saved = SignInFixture::savedFile();
        QCOMPARE(saved.value("skipLogin").toBool(), false);
        QCOMPARE(saved.value("account").toString(), QString("teacher"));
        QCOMPARE(saved.value("protectedPassword").toString().isEmpty(), !remember);
        // No round runs for the ended session, and the cloud libraries carry no authorisation.
        QVERIFY(manager->items().isEmpty());
        QVERIFY(!manager->isTimerActive());
        // Runs a round by hand instead of waiting for the timer. The count must stay at 1, because
        // the sign-out has emptied the manager.
        QMetaObject::invokeMethod(manager.data(), "OnTimerEvent");
        QCOMPARE(updater->runs, 1);
        manager->Stop();
        // Makes the call sent next the first one in the record, so its authorisation can be looked
        // at directly.
        cloud.sim->clearRequests();
        const int id = SignInFixture::kTeacher;
        bool done = false;
        // The callback writes to a local variable, so the test waits for it before going on.
        velmora::account::GetDetailedInfo({}, &id, [&](auto) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
        QVERIFY(cloud.sim->requests().first().authorization().isEmpty());

        // With the password remembered, an empty field signs in again with the saved one.
        if (remember) {
            QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
            m->setAccount("teacher");
            // Naming the account empties the field even though a saved password is known, so the
            // page does not receive it. The digest sent afterwards shows that the saved one was
            // used.
            QCOMPARE(m->password(), QString());
            m->login("teacher", "");
            QVERIFY(success.wait(20000));
            QCOMPARE(cloud.sim->requests("account", "Login").last().inputs.value("password").toString(),
                QString(SignInFixture::kDigest));
        }
    }

    // The program signs in again every two minutes: the cloud keeps one session of it, and the
    // sign-out leaves none.
    void signingInAgainKeepsOneSession()
    {
        // Counts the rows in the simulator's own database. A failed query gives -1, which cannot
        // be mistaken for no sessions.
        const auto sessions = [this] {
            QSqlQuery query(cloud.sim->database());
            query.prepare("SELECT COUNT(*) FROM cloudsim_sessions WHERE accountId = ?");
            query.addBindValue(SignInFixture::kTeacher);
            return query.exec() && query.next() ? query.value(0).toInt() : -1;
        };
        // Earlier tests may have left sessions of the teacher open, and they would spoil the
        // count.
        cloudsim::endSessions(*cloud.sim, SignInFixture::kTeacher);
        QVERIFY(signIn());
        KxAccountManagerModel* m = model.get();
        for (int i = 0; i < 5; ++i) {
            // A new spy for each round, so wait() and the count refer to that round alone.
            QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
            QMetaObject::invokeMethod(m, "OnTimeOut");
            QVERIFY(success.wait(20000));
        }
        // One Login from signIn() and five from the loop. Each has replaced the session before it,
        // so the count below is 1 and not 6.
        QCOMPARE(cloud.sim->requests("account", "Login").size(), 6);
        QCOMPARE(sessions(), 1);
        m->logout();
        QTRY_COMPARE(cloud.sim->requests("account", "Logout").size(), 1);
        QCOMPARE(sessions(), 0);
    }

    // After too many wrong passwords the cloud makes the name wait; the sign-in page shows the
    // cloud's own words for it.
    void theWaitAfterWrongPasswordsIsShown()
    {
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        m->setAccount("solo");
        // All ten wrong tries still get the ordinary 401 refusal. The wait shows on the eleventh,
        // which is refused with 429 although its password is right.
        for (int i = 0; i < 10; ++i) {
            m->login("solo", "wrong");
            QVERIFY(waitForIdle());
            QCOMPARE(m->errorInfo(),
                KxErrorMessageFormatter::format(kSignInFail, 401, "sign-in refused", "账号或密码错误"));
        }
        m->login("solo", "solo");
        QVERIFY(waitForIdle());
        const QString shown = m->errorInfo();
        // The failures are deleted before the checks, because a failing check leaves the function
        // at once and would let the wait run into later tests. The shown text was copied
        // beforehand.
        QSqlQuery(cloud.sim->database()).exec("DELETE FROM cloudsim_signinfailures");
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        // The number of seconds differs from run to run, so only the text before and after it is
        // compared.
        QVERIFY2(shown.startsWith("登录失败(429.too many wrong passwords.密码错误次数过多，请")
                && shown.endsWith("秒后再试.)"),
            qPrintable(shown));
    }

    void aLateAnswerAfterLogoutChangesNothing()
    {
        // Held at the last step: once it is answered nothing but the completion remains, which
        // would save the details, start the timer and announce success.
        KxAccountManagerModel* m = signInHeldAt("organize", "LoadSharedUsersByAccoundId", true);
        QVERIFY(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->logout();
        // Made after logout(), so the change that the sign-out itself makes is not counted.
        QSignalSpy skip(KxAccountDetails::instance(), &KxAccountDetails::skipLoginChanged);
        // The returned 1 confirms that the answer was still waiting when the sign-out happened.
        QCOMPARE(cloud.sim->releaseHeld(), 1);
        QTest::qWait(300);
        QCOMPARE(success.count(), 0);
        QCOMPARE(skip.count(), 0);
        QVERIFY(!KxAccountDetails::instance()->skipLogin());
        QVERIFY(!SignInFixture::savedFile().value("skipLogin").toBool());
        QVERIFY(!m->isRetryTimerActive());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginInit);
    }

    void aRefusedSavedSignInReturnsToTheSignInPage()
    {
        SignInFixture::saveTeacher();
        // The password was changed on another machine.
        QVERIFY(cloudsim::setPasswordDigest(
            *cloud.sim, SignInFixture::kTeacher, cloudsim::passwordDigest("new one")));
        KxAccountManagerModel* m = fresh();
        Announcements announced(m);
        QSignalSpy skipped(m, &KxAccountManagerModel::skipLoginChanged);
        m->Initialize();
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        const QString text
            = KxErrorMessageFormatter::format(kSignInFail, 401, "sign-in refused", "账号或密码错误");
        // A start from saved details is quiet, but a refused password ends that mode, so the error
        // and the failed state are announced and the page can be shown.
        QCOMPARE(announced.seen, QStringList({ "error:登录中...", "error:" + text, "state:Login.Fail." }));
        QVERIFY(!m->skipLogin());
        QCOMPARE(skipped.count(), 2); // true at start, false now
        // The refused password is dropped from the model, the details and the file together, so no
        // later start tries it again. The account name is kept.
        QVERIFY(!m->hasSavedPassword());
        QVERIFY(!m->isRetryTimerActive());
        QCOMPARE(KxAccountDetails::instance()->password(), QString());
        const QJsonObject saved = SignInFixture::savedFile();
        QCOMPARE(saved.value("skipLogin").toBool(), false);
        QCOMPARE(saved.value("protectedPassword").toString(), QString());
        QCOMPARE(saved.value("account").toString(), QString("teacher"));
        // Put back here because the sign-in below and later tests use the usual password.
        QVERIFY(cloudsim::setPasswordDigest(*cloud.sim, SignInFixture::kTeacher, SignInFixture::kDigest));

        // Outside the mode now: the next sign-in announces its outcome.
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->setAccount("teacher");
        m->login("teacher", "abc");
        QVERIFY(success.wait(20000));
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginSuccess);
    }

    void aLaterRefusalInTheSavedDetailsModeStaysQuiet()
    {
        SignInFixture::saveTeacher();
        // The refusal comes at the third step, after Login has accepted the saved password. It
        // says nothing against the account, so unlike a 401 from Login it leaves the saved details
        // and the retries in place.
        cloud.sim->scriptNext("account", "LoadMemberList", ScriptedAnswer::refusal(500, "busy", "稍后再试"));
        KxAccountManagerModel* m = fresh();
        Announcements announced(m);
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->Initialize();
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(announced.seen, QStringList({ "error:登录中..." }));
        QCOMPARE(success.count(), 1); // the one of Initialize
        QVERIFY(m->skipLogin());
        QVERIFY(m->hasSavedPassword());
        QVERIFY(m->isRetryTimerActive());
    }

    // A start on the saved password that the cloud refuses keeps the saved account, and says why
    // it holds no session in the cloud's own words (the header shows it, never "已登录"), until a
    // later attempt opens one.
    void aRefusedStartSaysSo_data()
    {
        // True makes the test earn the refusal with ten wrong passwords and let the simulator
        // answer for itself; the other rows script the refusal.
        QTest::addColumn<bool>("wrongPasswordsFirst");
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("refusal"); // its start; "…" for the rest of the cloud's words
        QTest::newRow("the wait after wrong passwords")
            << true << ScriptedAnswer::real() << QString("密码错误次数过多，请…");
        // The description wins over the message when both are given, so the brackets hold "no
        // session"; in the next row the description is empty and the message takes its place.
        QTest::newRow("a cloud in trouble")
            << false << ScriptedAnswer::refusal(500, "store failed", "no session")
            << QString("云端出错, 请稍后重试 (no session)");
        QTest::newRow("a refusal without a description")
            << false << ScriptedAnswer::refusal(503, "unavailable", "")
            << QString("云端出错, 请稍后重试 (unavailable)");
    }
    void aRefusedStartSaysSo()
    {
        QFETCH(bool, wrongPasswordsFirst);
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, refusal);
        if (wrongPasswordsFirst) {
            // This program's own wrong passwords, typed on the sign-in page before.
            KxAccountManagerModel* typing = fresh();
            typing->Initialize();
            typing->setAccount("teacher");
            for (int i = 0; i < 10; ++i) {
                typing->login("teacher", "wrong");
                QVERIFY(waitForIdle());
            }
            // The typing model goes before the saved start, so its state and timer play no part in
            // it. The details are saved only afterwards, because with them in place its
            // Initialize() would have signed in by itself.
            model.reset();
        }
        SignInFixture::saveTeacher();
        cloud.sim->scriptNext("account", "Login", answer);
        KxAccountManagerModel* m = fresh();
        QSignalSpy changed(m, &KxAccountManagerModel::startRefusalChanged);
        m->Initialize();
        // While the attempt is still running there is nothing to explain yet.
        QCOMPARE(m->startRefusal(), QString());
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(changed.count(), 1);
        const QString shown = m->startRefusal();
        // For a text that ends in "…" the part before it must open the shown words and the fixed
        // ending must close them, since the seconds between vary. The other rows compare the whole
        // text.
        if (refusal.endsWith(QString("…")))
            QVERIFY2(shown.startsWith(refusal.chopped(1)) && shown.endsWith("秒后再试"), qPrintable(shown));
        else
            QCOMPARE(shown, refusal);
        // The saved account stays, and so do the tries.
        QVERIFY(m->skipLogin());
        QVERIFY(m->hasSavedPassword());
        QVERIFY(m->isRetryTimerActive());

        // Lifts the wait so that the next attempt can succeed; in the rows without wrong passwords
        // it finds nothing it needs.
        QSqlQuery(cloud.sim->database()).exec("DELETE FROM cloudsim_signinfailures");
        QMetaObject::invokeMethod(m, "OnTimeOut");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginSuccess);
        QCOMPARE(m->startRefusal(), QString());
        // The text changed twice: set by the refusal and emptied by the session that opened.
        QCOMPARE(changed.count(), 2);
    }

    void anAccountWithoutGroupsAsksWithOneNullGroup()
    {
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->setAccount("solo");
        m->login("solo", "solo");
        QVERIFY(success.wait(20000));
        const QJsonObject query
            = cloud.sim->requests("account", "LoadMemberList").last().inputs.value("query").toObject();
        // This account has one organisation and no groups, and the query then carries [null]
        // instead of an empty array.
        QCOMPARE(query.value("groupList").toArray(), QJsonArray({ QJsonValue::Null }));
        QCOMPARE(query.value("organizeList").toArray().size(), 1);
    }

    // Only a refusal saying the name or password is wrong ends the saved details: an unreachable
    // cloud or one in trouble keeps them, and the next attempt and the next start sign in quietly.
    void aCloudInTroubleKeepsTheSavedAccount_data()
    {
        // The first two rows both carry 503 but differ in kind: one is a bare status without a
        // result, the other a refusal inside an answer. Both must leave the saved account alone.
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::newRow("unreachable") << ScriptedAnswer::status(503);
        QTest::newRow("refused 503") << ScriptedAnswer::refusal(503, "unavailable", "服务暂停");
        QTest::newRow("refused 500") << ScriptedAnswer::refusal(500, "store failed", "no session");
    }
    void aCloudInTroubleKeepsTheSavedAccount()
    {
        QFETCH(ScriptedAnswer, answer);
        SignInFixture::saveTeacher();
        // The raw bytes are kept, so any rewrite that changes the file shows, not just a change to
        // the fields that matter for signing in.
        const QByteArray before = TestSupport::readFile(KxAccountDetails::filePath());
        cloud.sim->scriptNext("account", "Login", answer);
        KxAccountManagerModel* m = fresh();
        Announcements announced(m);
        m->Initialize();
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(announced.seen, QStringList({ "error:登录中..." }));
        QVERIFY(m->skipLogin());
        QVERIFY(m->hasSavedPassword());
        QVERIFY(m->isRetryTimerActive());
        QCOMPARE(TestSupport::readFile(KxAccountDetails::filePath()), before);
        QCOMPARE(KxAccountDetails::instance()->password(), QString(SignInFixture::kPassword));
        // The next retry signs in, still quietly.
        QMetaObject::invokeMethod(m, "OnTimeOut");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginSuccess);
        QCOMPARE(announced.seen, QStringList({ "error:登录中..." }));

        // A later attempt that meets the same trouble keeps them too, and the next start signs in.
        cloud.sim->scriptNext("account", "Login", answer);
        QMetaObject::invokeMethod(m, "OnTimeOut");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QVERIFY(m->hasSavedPassword());
        model.reset();
        // Empties the singleton as a restart would, so the following Initialize() can sign in only
        // from what the file still holds. The old model is destroyed first.
        KxAccountDetails::instance()->FromJson(QJsonObject());
        m = fresh();
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        m->Initialize();
        QCOMPARE(success.count(), 1);
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginSuccess);
        QCOMPARE(cloud.callerOfLast("organize", "LoadSharedUsersByAccoundId"), SignInFixture::kTeacher);
    }

    // A login answer that reports success but names no account signs no one in: the details keep
    // their account, the session in use stays, the chain stops, and saved details stay.
    void aLoginAnswerWithoutAnAccountFails_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QJsonValue>("data");
        // A default QJsonValue is null, so this row is a success without any data; the next value
        // has an object but no account id in it.
        const QJsonValue noData;
        const QJsonValue noId = QJsonObject { { "token", "dG9rZW4=" } };
        QTest::newRow("signing in, no data") << false << noData;
        QTest::newRow("signing in, no account id") << false << noId;
        QTest::newRow("saved details, no data") << true << noData;
        QTest::newRow("saved details, no account id") << true << noId;
    }
    void aLoginAnswerWithoutAnAccountFails()
    {
        QFETCH(bool, saved);
        QFETCH(QJsonValue, data);
        // Without saved details the session in use belongs to the colleague while the teacher
        // tries to sign in, so a wrongly replaced account or authorisation shows up as a different
        // id.
        const int before = saved ? SignInFixture::kTeacher : SignInFixture::kColleague;
        if (saved)
            SignInFixture::saveTeacher();
        // Opens a real session outside the model and hands it to the library, so there is
        // something that the faulty answer could overwrite.
        const QByteArray authorization = cloudsim::signInForTests(*cloud.sim, before);
        velmora::SetAuthorization(authorization);
        KxAccountDetails::instance()->setAccountId(before);
        const QByteArray file = TestSupport::readFile(KxAccountDetails::filePath());
        cloud.sim->scriptNext("account", "Login", ScriptedAnswer::success(data));
        KxAccountManagerModel* m = fresh();
        QSignalSpy success(m, &KxAccountManagerModel::loginSuccess);
        // With saved details this already sends the scripted Login; without them login() has to be
        // called below. The script is queued before both.
        m->Initialize();
        if (!saved) {
            m->setAccount("teacher");
            m->login("teacher", "abc");
        }
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        QCOMPARE(success.count(), saved ? 1 : 0); // the saved account's announcement only
        QTest::qWait(200);
        // An answer without an account ends the chain at Login, and the wait before this check
        // gives a wrongly sent second step time to arrive.
        QCOMPARE(cloud.sim->requests("account", "GetDetailedInfo").size(), 0);
        QCOMPARE(KxAccountDetails::instance()->accountId(), before);
        QCOMPARE(TestSupport::readFile(KxAccountDetails::filePath()), file);
        QVERIFY(SignInFixture::logText().contains("login fail: the answer names no account."));
        if (saved) {
            QVERIFY(m->skipLogin());
            QVERIFY(m->isRetryTimerActive());
            // The saved start stays quiet and keeps its progress text, while a sign-in from the
            // page gets an error text.
            QCOMPARE(m->errorInfo(), QString("登录中..."));
        } else {
            QVERIFY(m->errorInfo().startsWith(kSignInFail));
        }
        // The authorisation in use was not replaced by an empty one.
        bool done = false;
        int id = before;
        velmora::account::GetDetailedInfo({}, &id, [&](auto) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
        QCOMPARE(cloud.callerOfLast("account", "GetDetailedInfo"), before);
    }

    // The typed account name goes into the log; a line break in it stays inside its line.
    void aTypedNameCannotForgeALogLine()
    {
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        // Shaped like a complete line of the log, so an unescaped line break in front of it would
        // make it stand there as an entry of its own.
        const QString forged = "<20260101 00:00:00.000> KxAccountManagerModel::HandleLogin, forged";
        const QString name = "teacher\n" + forged;
        m->setAccount(name);
        m->login(name, "abc");
        QVERIFY(waitForIdle());
        QCOMPARE(m->loginState(), KxAccountManagerModel::kLoginFail);
        const QStringList lines = SignInFixture::logText().split('\n');
        QVERIFY(!lines.contains(forged));
        // The break is written as a backslash and an n, so the whole name ends up in one line and
        // can still be read.
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.endsWith("KxAccountManagerModel::HandleLogin, account = teacher\\n" + forged);
        }));
    }

    void checkAccountTellsOfTheSavedPassword()
    {
        // Saved without the skip flag, so Initialize() signs no one in but takes over the remember
        // flag on which the first checks depend.
        SignInFixture::saveTeacher(false);
        KxAccountManagerModel* m = fresh();
        m->Initialize();
        QSignalSpy has(m, &KxAccountManagerModel::hasSavedPasswordChanged);
        m->setPassword("half typed");
        m->setAccount("teacher");
        QVERIFY(m->hasSavedPassword());
        // A name with a saved password clears the field, so a half typed text is not sent instead
        // of the saved one.
        QCOMPARE(m->password(), QString());
        m->setAccount("someone else");
        QVERIFY(!m->hasSavedPassword());
        QCOMPARE(m->password(), QString());
        // The property became true for the saved name and false for the other one.
        QCOMPARE(has.count(), 2);
        // With remembering off the saved password is not offered, even for its own account, and
        // the typed text stays in the field.
        m->setRememberPassword(false);
        m->setPassword("typed");
        m->setAccount("teacher");
        QVERIFY(!m->hasSavedPassword());
        QCOMPARE(m->password(), QString("typed"));
    }

    void firstUseMarker()
    {
        KxAccountManagerModel* m = fresh();
        const QString marker = KxDirHelper::confDir() + "guide.txt";
        // Removes a marker left by an earlier run, so the first check starts from a known state.
        QFile::remove(marker);
        QVERIFY(m->isFirstUse());
        m->setUseFlag();
        QVERIFY(!m->isFirstUse());
        QCOMPARE(TestSupport::readFile(marker), QByteArray("guide"));
        // Other content in the marker shows that setUseFlag() leaves an existing file as it is
        // instead of writing it again.
        QVERIFY(TestSupport::writeFile(marker, "kept"));
        m->setUseFlag();
        QCOMPARE(TestSupport::readFile(marker), QByteArray("kept"));
    }

    void operatorsAreMadeOnceAndKeptByTheManager()
    {
        KxAccountManagerModel* m = fresh();
        // The binding flag is read when the operator is asked for: unbound gives the binding
        // operator, bound the unbinding one. The flag is therefore set before each pair of calls.
        KxAccountDetails::instance()->setIsMobilePhoneBinding(false);
        QObject* bind = m->mobileOperator();
        QObject* codeForBinding = m->mobileCodeOperator();
        KxAccountDetails::instance()->setIsMobilePhoneBinding(true);
        QObject* unbind = m->mobileOperator();
        QObject* codeForBound = m->mobileCodeOperator();
        QCOMPARE(bind->metaObject()->className(), "KxBindMobileOperator");
        QCOMPARE(unbind->metaObject()->className(), "KxUnBindMobileOperator");
        QCOMPARE(codeForBinding->property("tick").toInt(), 0);
        // Each binding state has its own code operator, and asking again in the same state returns
        // the same object.
        QVERIFY(codeForBinding != codeForBound);
        QCOMPARE(m->mobileCodeOperator(), codeForBound);
        QCOMPARE(m->changePasswordOperator(), m->changePasswordOperator());
        // The manager is their parent and C++ ownership is set explicitly, so they go with the
        // manager and the QML engine does not delete them when a script drops its reference.
        for (QObject* op : { bind, unbind, codeForBound, static_cast<QObject*>(m->feedbackOperator()),
                 static_cast<QObject*>(m->userInfoUpdateOperator()) }) {
            QCOMPARE(op->parent(), m);
            QCOMPARE(QQmlEngine::objectOwnership(op), QQmlEngine::CppOwnership);
        }
        // Registration makes the operator pointer types known by name, which the two lookups
        // confirm.
        KxAccountManagerModel::registerTypes();
        QVERIFY(QMetaType::type("KxGetSeccodeOperator*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("KxUserInfoUpdateOperator*") != QMetaType::UnknownType);
    }
};

// Runs with a core application and an event loop but no GUI. The moc include is needed because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestKxAccountManagerModel)
#include "tst_kxaccountmanagermodel.moc"
