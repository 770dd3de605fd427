/*
 * Calls the operators handed out by one signed-in manager, often with the emulator told how to
 * answer the next request, then compares the operator's state and message with what the emulator,
 * the account details and the saved file hold. The test slots share one emulator, one manager and
 * one KxAccountDetails instance, and Qt Test runs them in the order of declaration, so a binding,
 * password or profile left by one slot is the starting point of the next. The executable has a
 * second role: started with --print-labels it prints the label tables, which lets a test run it as
 * a child under other locales.
 */
#include "signinfixture.h"

#include "account/kxaccountlabels.h"
#include "account/kxaccountmanagermodel.h"
#include "account/kxorganizelist.h"
#include "platform/cloudsim/accountanswers.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using cloudsim::ScriptedAnswer;

// Lets an answer travel in a QVariant, which addColumn and QFETCH need for the rows of the failure
// test.
Q_DECLARE_METATYPE(ScriptedAnswer)

// The one-shot account operators against the emulator, signed in as the teacher, and the account
// label tables they and the sign-in use.
class TestKxAccountOperators : public QObject {
    Q_OBJECT
    SignInFixture cloud;
    // Built in initTestCase once the emulator runs and shared by the later slots.
    std::unique_ptr<KxAccountManagerModel> manager;

    // States 2 (succeeded) and 3 (failed) end a call; 1 means it is running. A state left by an
    // earlier call would satisfy the wait at once, so it is useful only because a call moves the
    // state to 1 before it returns. Gives false after 20 seconds.
    static bool waitDone(KxCirrolinkOperator* op)
    {
        return QTest::qWaitFor([op] { return op->state() == 2 || op->state() == 3; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cloud.start());
        SignInFixture::forget();
        manager = std::make_unique<KxAccountManagerModel>();
        manager->Initialize();
        manager->setRememberPassword(true);
        manager->setAccount("teacher");
        // Set up before login() so that the signal cannot be missed.
        QSignalSpy success(manager.get(), &KxAccountManagerModel::loginSuccess);
        manager->login("teacher", "abc");
        QVERIFY(success.wait(20000));
    }
    void cleanupTestCase()
    {
        // The manager goes while the emulator still runs, the reverse of the order in
        // initTestCase.
        manager.reset();
        cloud.stop();
    }

    void aSecondCallWhileBusyIsDropped()
    {
        // This flag picks what mobileOperator() returns: the bind operator when false, the unbind
        // operator when true. The cast below would give null with the flag left set.
        KxAccountDetails::instance()->setIsMobilePhoneBinding(false);
        auto* op = qobject_cast<KxBindMobileOperator*>(manager->mobileOperator());
        QVERIFY(op);
        cloud.sim->clearRequests();
        // Holding the answer keeps the operator in state 1 for as long as the test needs, so the
        // second call surely meets a busy operator.
        cloud.sim->scriptNext("account", "BindMobile", ScriptedAnswer::real().heldUntilReleased());
        QSignalSpy states(op, &KxCirrolinkOperator::stateChanged);
        op->bindMobile("13900000007", "111111");
        QCOMPARE(op->state(), 1);
        op->bindMobile("13900000008", "222222");
        // One held request proves that the first call has arrived. The extra 100 ms gives a second
        // request, had one been sent, time to show up before the count is taken.
        QTRY_COMPARE_WITH_TIMEOUT(cloud.sim->heldCount(), 1, 20000);
        QTest::qWait(100);
        QCOMPARE(cloud.sim->requests("account", "BindMobile").size(), 1);
        cloud.sim->releaseHeld();
        QVERIFY(waitDone(op));
        QCOMPARE(op->state(), 3); // the code was never sent
        QCOMPARE(op->message(), QString("验证码错误"));
        // The two changes are to 1 and to 3; the dropped call adds none.
        QCOMPARE(states.count(), 2);
    }

    // The first row has no usable answer, so the operator supplies its own text; in the second the
    // text comes from the cloud's answer.
    void failuresSetTheStateBeforeTheMessage_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no result") << ScriptedAnswer::status(503) << "API fail to access";
        QTest::newRow("refusal") << ScriptedAnswer::refusal(500, "refused", "云端拒绝") << "云端拒绝";
    }
    void failuresSetTheStateBeforeTheMessage()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, message);
        KxChangePasswordOperator* op = manager->changePasswordOperator();
        QStringList order;
        // Both signals write into one list, because two separate spies could not show which came
        // first.
        connect(op, &KxCirrolinkOperator::stateChanged, this, [&](int s) { order << QString::number(s); });
        connect(op, &KxCirrolinkOperator::messageChanged, this, [&](const QString& m) { order << m; });
        for (int round = 0; round < 2; ++round) {
            // Scripted again in each round, as a script serves a single request.
            cloud.sim->scriptNext("account", "ChangePassword", answer);
            // An expected warning that does not appear fails the test, and each registration
            // covers one warning. Hence it is made per round and just for the row that gets an
            // HTTP status.
            if (answer.kind == ScriptedAnswer::Kind::HttpStatus)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no result for"));
            op->changePassword("abc", "def");
            QVERIFY(waitDone(op));
        }
        // The lambdas refer to the local list, while their context object, the test, outlives this
        // function.
        disconnect(op, nullptr, this, nullptr);
        // The second failure with the same text announces no message again.
        QCOMPARE(order, QStringList({ "1", "3", message, "1", "3" }));
        // A failed change leaves the stored password as it was.
        QCOMPARE(KxAccountDetails::instance()->password(), QString("abc"));
    }

    void changedPasswordIsSavedSealed()
    {
        KxChangePasswordOperator* op = manager->changePasswordOperator();
        op->changePassword("abc", "new-secret");
        QVERIFY(waitDone(op));
        QCOMPARE(op->state(), 2);
        QCOMPARE(KxAccountDetails::instance()->password(), QString("new-secret"));
        const QByteArray file = TestSupport::readFile(KxAccountDetails::filePath());
        QVERIFY(!file.contains("new-secret"));
        QCOMPARE(cloudsim::passwordMatches(
                     *cloud.sim, SignInFixture::kTeacher, cloudsim::passwordDigest("new-secret")),
            true);
        // Puts the old password back for the slots that follow. This call also carries the new
        // secret, as the current password, so the log is searched after both calls.
        op->changePassword("new-secret", "abc");
        QVERIFY(QTest::qWaitFor([op] { return op->state() != 1; }, 20000));
        QCOMPARE(op->state(), 2);
        QVERIFY(!SignInFixture::logText().contains("new-secret"));
    }

    void codeCountdownThenBindAndUnbind()
    {
        KxAccountDetails* details = KxAccountDetails::instance();
        details->setIsMobilePhoneBinding(false);
        auto* code = qobject_cast<KxGetSeccodeOperator*>(manager->mobileCodeOperator());
        // Both operators are fetched while the flag is false. Once the binding succeeds the same
        // getters return their counterparts for a bound number.
        auto* bind = qobject_cast<KxBindMobileOperator*>(manager->mobileOperator());
        QVERIFY(code && bind);
        QCOMPARE(code->smsType(), velmora::SmsTypeBind);
        QSignalSpy ticks(code, &KxGetSeccodeOperator::tickChanged);
        cloud.sim->clearRequests();
        code->getCode("13900000005");
        // The first tick comes with the successful answer, so the state is already 2 when the wait
        // ends.
        QVERIFY(ticks.wait(20000));
        QCOMPARE(code->state(), 2);
        QCOMPARE(ticks.takeFirst().first().toInt(), 60);
        // Refused during the countdown, although the state is 2.
        code->getCode("13900000005");
        QCOMPARE(cloud.sim->requests("account", "GetSeccode").size(), 1);
        QVERIFY(ticks.wait(3000));
        QCOMPARE(ticks.takeFirst().first().toInt(), 59);

        // The emulator is asked for the code it issued last, in place of reading it from a text
        // message.
        bind->bindMobile("13900000005", cloudsim::lastSeccode(*cloud.sim, SignInFixture::kTeacher));
        QVERIFY(waitDone(bind));
        QCOMPARE(bind->state(), 2);
        QCOMPARE(details->mobilePhoneNumber(), QString("13900000005"));
        QVERIFY(details->isMobilePhoneBinding());
        QCOMPARE(SignInFixture::savedFile().value("mobilePhoneNumber").toString(), QString("13900000005"));

        // The rest of the countdown, tick by tick: it stops at 0 and codes can be asked for again.
        while (code->tick() > 0)
            code->OnTimer();
        QCOMPARE(ticks.last().first().toInt(), 0);
        ticks.clear();
        // A timer still running would get the time to tick again here; silence shows that reaching
        // 0 stopped it.
        QTest::qWait(1200);
        QCOMPARE(ticks.count(), 0);

        // The bound number's code operator sends the stored number when none is typed.
        auto* boundCode = qobject_cast<KxGetSeccodeOperator*>(manager->mobileCodeOperator());
        // The binding made above set the flag, so the getter now gives the operator for a bound
        // number.
        QCOMPARE(boundCode->smsType(), velmora::SmsTypeBound);
        boundCode->getCode("");
        QVERIFY(waitDone(boundCode));
        QCOMPARE(boundCode->state(), 2);
        QCOMPARE(cloud.sim->requests("account", "GetSeccode").last().inputs.value("number").toString(),
            QString("13900000005"));
        // SmsTypeBound travels as the number 3.
        QCOMPARE(cloud.sim->requests("account", "GetSeccode").last().inputs.value("type").toInt(), 3);

        auto* unbind = qobject_cast<KxUnBindMobileOperator*>(manager->mobileOperator());
        QVERIFY(unbind);
        unbind->unBindMobile(cloudsim::lastSeccode(*cloud.sim, SignInFixture::kTeacher));
        QVERIFY(waitDone(unbind));
        QCOMPARE(unbind->state(), 2);
        QVERIFY(!details->isMobilePhoneBinding());
        // Unbinding clears the flag but keeps the number, in memory and in the file. Whether a
        // phone is bound must therefore be read from the flag, not from a number being present.
        QCOMPARE(details->mobilePhoneNumber(), QString("13900000005"));
        const QJsonObject saved = SignInFixture::savedFile();
        QCOMPARE(saved.value("isMobilePhoneBinding").toBool(), false);
        QCOMPARE(saved.value("mobilePhoneNumber").toString(), QString("13900000005"));
    }

    void aFailedCodeRequestStartsNoCountdown()
    {
        KxAccountDetails::instance()->setIsMobilePhoneBinding(false);
        auto* code = qobject_cast<KxGetSeccodeOperator*>(manager->mobileCodeOperator());
        // A precondition: with a countdown running, getCode would be refused and the scripted
        // answer would stay unused.
        QCOMPARE(code->tick(), 0);
        cloud.sim->scriptNext("account", "GetSeccode", ScriptedAnswer::refusal(400, "bad", "号码不对"));
        code->getCode("13900000006");
        QVERIFY(waitDone(code));
        QCOMPARE(code->message(), QString("号码不对"));
        QCOMPARE(code->state(), 3);
        // With the tick still 0, the user can ask again at once.
        QCOMPARE(code->tick(), 0);
    }

    // The outcome column selects the script: "real" sets none and lets the emulator handle the
    // request itself.
    void feedbackSaysWhatHappens_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("kept") << "real"
                              << "send success!";
        QTest::newRow("refused") << "refusal"
                                 << "不收";
        QTest::newRow("unreachable") << "drop"
                                     << "API fail to access";
    }
    void feedbackSaysWhatHappens()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        KxFeedbackOperator* op = manager->feedbackOperator();
        if (outcome == "refusal")
            cloud.sim->scriptNext("feedback", "Add", ScriptedAnswer::refusal(500, "no", "不收"));
        if (outcome == "drop") {
            cloud.sim->scriptNext("feedback", "Add", ScriptedAnswer::status(503));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no result for"));
        }
        QSignalSpy messages(op, &KxCirrolinkOperator::messageChanged);
        // The outcome is part of the text, so each row looks for its own entry in the emulator and
        // cannot find that of another row.
        op->sendFeedback("13900000001", "反馈 " + outcome);
        // The interim message is set before the call returns, so it can be checked without
        // waiting.
        QCOMPARE(op->message(), QString("sending"));
        QVERIFY(waitDone(op));
        QCOMPARE(op->message(), message);
        QCOMPARE(messages.first().first().toString(), QString("sending"));
        // Just the "real" row may leave an entry; a refusal or a 503 stores nothing.
        QCOMPARE(cloudsim::feedbackOf(*cloud.sim, SignInFixture::kTeacher).contains("反馈 " + outcome),
            outcome == "real");
    }

    // The account page saves the profile with what the details hold: an account without a birthday
    // keeps none in the cloud.
    void profileWithoutBirthdayKeepsNone()
    {
        KxAccountDetails* details = KxAccountDetails::instance();
        // Depends on running before the next slot, which sends a birthday for the same account.
        QVERIFY(!details->birthday().isValid());
        KxUserInfoUpdateOperator* op = manager->userInfoUpdateOperator();
        // The invalid QDateTime is passed on as it is and must reach the cloud as an empty value,
        // not as some default date.
        op->updateUserInfo(details->sex(), details->birthday(), details->subject(), QString(),
            details->email(), details->about(), details->title(), details->seniorityAge(), details->stage());
        QVERIFY(waitDone(op));
        QCOMPARE(op->state(), 2);
        QVERIFY(!details->birthday().isValid());
        QCOMPARE(
            cloudsim::profileOf(*cloud.sim, SignInFixture::kTeacher).value("birthday").toString(), QString());
    }

    void profileUpdateSendsCodesAndShowsLabels()
    {
        KxAccountDetails* details = KxAccountDetails::instance();
        const QByteArray fileBefore = TestSupport::readFile(KxAccountDetails::filePath());
        KxUserInfoUpdateOperator* op = manager->userInfoUpdateOperator();
        const QDateTime birthday(QDate(1985, 6, 1), QTime(0, 0));
        cloud.sim->clearRequests();
        op->updateUserInfo(
            "女", birthday, "数学", "教研组长", "li@school.example", "爱数学", "讲师", 12, "小学");
        QVERIFY(waitDone(op));
        QCOMPARE(op->state(), 2);
        // Labels go in and codes go out: "讲师" is sent as 6, "小学" as 2 and "女" as 2, the numbers
        // the label tables below give them, while the subject "数学" becomes the string "SX".
        const QJsonObject item
            = cloud.sim->requests("account", "UpdateForClient").first().inputs.value("item").toObject();
        QCOMPARE(item.value("sex").toInt(), 2);
        QCOMPARE(item.value("learnStage").toInt(), 2);
        QCOMPARE(item.value("professionalTitles").toInt(), 6);
        QCOMPARE(item.value("subjectCode").toString(), QString("SX"));
        QCOMPARE(item.value("seniority").toInt(), 12);
        // The caller passes no organisation; the operator takes the current one from the details.
        QCOMPARE(item.value("organizeGuid").toString(), details->currentOrganizeGuid().toString());
        // The details show the labels at once; the file keeps the old profile until the next sign-in.
        QCOMPARE(details->sex(), QString("女"));
        QCOMPARE(details->subject(), QString("数学"));
        QCOMPARE(details->title(), QString("讲师"));
        QCOMPARE(details->stage(), QString("小学"));
        QCOMPARE(details->seniorityAge(), 12);
        QCOMPARE(details->about(), QString("爱数学"));
        // The position is kept on the entry of the current organisation, not on the details
        // themselves.
        QCOMPARE(details->organizeList()->FindOrganizeItem(details->currentOrganizeGuid())->organizePostion(),
            QString("教研组长"));
        QCOMPARE(TestSupport::readFile(KxAccountDetails::filePath()), fileBefore);
        QCOMPARE(cloudsim::profileOf(*cloud.sim, SignInFixture::kTeacher).value("subjectCode").toString(),
            QString("SX"));
    }

    // Each row goes both ways, value to label and label to value. A value outside a table gives an
    // empty label, and an empty label converts to a fallback, so those rows do not come back to
    // where they began: stage 0 gives "", which gives 6, "其他".
    void labelTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("back"); // what the label converts back to
        const QStringList sexes { "保密", "男", "女" };
        for (int v = 0; v < sexes.size(); ++v)
            QTest::newRow(qPrintable("sex " + QString::number(v))) << "sex" << v << sexes[v] << v;
        // For sex the fallback is 0, "保密".
        QTest::newRow("sex 3") << "sex" << 3 << "" << 0;
        const QStringList stages { "初中", "小学", "高中", "大学", "学前", "其他" };
        // Stages and titles count from 1, unlike sexes, hence the v - 1: value 2 reads stages[1],
        // "小学".
        for (int v = 1; v <= stages.size(); ++v)
            QTest::newRow(qPrintable("stage " + QString::number(v))) << "stage" << v << stages[v - 1] << v;
        QTest::newRow("stage 0") << "stage" << 0 << "" << 6;
        const QStringList titles { "一级", "二级", "三级", "高级", "助教", "讲师", "副教授", "教授", "其他" };
        for (int v = 1; v <= titles.size(); ++v)
            QTest::newRow(qPrintable("title " + QString::number(v))) << "title" << v << titles[v - 1] << v;
        // The fallback for titles is 9, the last entry.
        QTest::newRow("title 10") << "title" << 10 << "" << 9;
    }
    void labelTables()
    {
        QFETCH(QString, table);
        QFETCH(int, value);
        QFETCH(QString, label);
        QFETCH(int, back);
        if (table == "sex") {
            QCOMPARE(sexToLabel(velmora::Sex(value)), label);
            QCOMPARE(int(labelToSex(label)), back);
        } else if (table == "stage") {
            QCOMPARE(teachersStageToLabel(velmora::TeachersStage(value)), label);
            QCOMPARE(int(labelToTeachersStage(label)), back);
        } else {
            QCOMPARE(jobTitleToLabel(velmora::JobTitle(value)), label);
            QCOMPARE(int(labelToJobTitle(label)), back);
        }
    }

    // Guards against labels that depend on the locale's text codec. The tables are read in this
    // process, then in a child under each locale, and must match character for character.
    void labelsReadTheSameUnderEveryLocale()
    {
        QString here;
        // 0 to 9 covers the whole of each table and some values beyond the shorter ones. The loop
        // in main() must build its string in the same way, separator included, or the comparison
        // fails.
        for (int v = 0; v <= 9; ++v)
            here += sexToLabel(velmora::Sex(v)) + teachersStageToLabel(velmora::TeachersStage(v))
                + jobTitleToLabel(velmora::JobTitle(v)) + '|';
        for (const char* lang : { "C.UTF-8", "C" }) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LANG", lang);
            // LC_ALL overrides LANG and the single LC_ variables, so an inherited setting cannot
            // win over the one under test.
            env.insert("LC_ALL", lang);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), { "--print-labels" });
            QVERIFY(child.waitForFinished(20000));
            QCOMPARE(QString::fromUtf8(QByteArray::fromHex(child.readAllStandardOutput().trimmed())), here);
        }
        // The other direction, from literals in this source to values.
        QCOMPARE(int(labelToSex("女")), 2);
        QCOMPARE(int(labelToTeachersStage("小学")), 2);
    }
};

int main(int argc, char** argv)
{
    // Handled before qExec, which would reject the option as unknown. No emulator is started on
    // this path.
    if (argc == 2 && QByteArray(argv[1]) == "--print-labels") {
        QCoreApplication app(argc, argv);
        QString all;
        for (int v = 0; v <= 9; ++v)
            all += sexToLabel(velmora::Sex(v)) + teachersStageToLabel(velmora::TeachersStage(v))
                + jobTitleToLabel(velmora::JobTitle(v)) + '|';
        // Hexadecimal UTF-8, so that the child's own output codec plays no part.
        fputs(all.toUtf8().toHex().constData(), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestKxAccountOperators test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_kxaccountoperators.moc"
