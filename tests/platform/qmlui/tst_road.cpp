#include "cloudsimprocess.h"
#include "programinstance.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A driver call that must succeed; on failure the driver's reason and the program's output.
#define UI_VERIFY(instance, call)                                                                            \
    QVERIFY2((call),                                                                                         \
        qPrintable((instance).driver().lastError() + QStringLiteral("\n--- program output ---\n")            \
            + (instance).output().right(4000)))

// The road of one lesson as a teacher goes it, through the program's windows: the program as
// built, on a virtual display, against the emulator as the run command starts it, each teacher in a
// per-user data folder of their own. Each page's screenshot goes to VELMORA_SHOT_DIR (environment),
// else to the build folder.
class TestRoad : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    XvfbServer m_display;
    CloudSimProcess m_cloud;
    QString m_shots;

    QString shot(const QString& name) const
    {
        return m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    // Starts a program in a folder of its own and waits for its first page.
    std::unique_ptr<ProgramInstance> startProgram(const QString& name)
    {
        auto program = std::make_unique<ProgramInstance>(m_root->path() + QLatin1Char('/') + name);
        QString error;
        if (!program->prepare(m_cloud.port(), &error) || !program->start(m_display.display(), &error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        return program;
    }

    // Signs in through the sign-in page and waits for the home page.
    static bool signIn(ProgramInstance& program, const CloudSimProcess::Teacher& teacher)
    {
        UiDriver& ui = program.driver();
        return ui.waitForItem(QStringLiteral("signInPage"), 60000)
            && ui.typeText(QStringLiteral("accountInput"), teacher.name)
            && ui.typeText(QStringLiteral("passwordInput"), teacher.password)
            && ui.click(QStringLiteral("loginButton")) && ui.waitForItem(QStringLiteral("homePage"), 60000);
    }

    // The message posted for A arrives with the sign-in's synchronisation; it is flagged, found
    // by the flagged filter, unflagged and deleted.
    void messagesAreFlaggedFilteredAndDeleted(ProgramInstance& program)
    {
        UiDriver& ui = program.driver();
        UI_VERIFY(program, ui.waitFor("messageTotal", "text", "共 1 条", 60000));
        UI_VERIFY(program, ui.waitForItem("messageList/messageRow#0"));
        QCOMPARE(ui.property("messageList/messageRow#0/messageTitle", "text").toString(), "教研通知");
        QCOMPARE(
            ui.property("messageList/messageRow#0/messageContent", "text").toString(), "周三下午教研活动");
        UI_VERIFY(program, ui.click("messageFilterFlagged"));
        QCOMPARE(ui.count("messageList/messageRow"), 0);
        UI_VERIFY(program, ui.click("messageFilterAll"));
        UI_VERIFY(program, ui.click("messageList/messageRow#0/flagButton"));
        UI_VERIFY(program, ui.waitFor("messageList/messageRow#0/flagButton", "text", "⚑ 取消标记", 30000));
        UI_VERIFY(program, ui.click("messageFilterFlagged"));
        QCOMPARE(ui.count("messageList/messageRow"), 1);
        UI_VERIFY(program, ui.grab(shot("home-messages")));
        UI_VERIFY(program, ui.click("messageFilterAll"));
        UI_VERIFY(program, ui.click("messageList/messageRow#0/messageDeleteButton"));
        UI_VERIFY(program, ui.waitFor("messageList", "count", 0, 30000));
        UI_VERIFY(program, ui.waitFor("messageTotal", "text", "共 0 条"));
    }

    // The account page: the profile, binding a mobile number with a verification code and its
    // countdown, feedback; each shows the cloud's outcome.
    void accountPageChangesTheAccount(ProgramInstance& program)
    {
        UiDriver& ui = program.driver();
        UI_VERIFY(program, ui.click("accountButton"));
        UI_VERIFY(program, ui.waitForItem("accountPage"));
        UI_VERIFY(program, ui.typeText("emailInput", "a@school.example"));
        UI_VERIFY(program, ui.typeText("aboutInput", "语文老师"));
        UI_VERIFY(program, ui.click("profileSave"));
        UI_VERIFY(program, ui.waitFor("profileStateText", "text", "资料已保存", 30000));
        UI_VERIFY(program, ui.waitFor("emailInput", "text", "a@school.example"));

        const QString number = QStringLiteral("13900000123");
        UI_VERIFY(program, ui.typeText("mobileInput", number));
        UI_VERIFY(program, ui.click("codeButton"));
        UI_VERIFY(program, ui.waitFor("codeStateText", "text", "验证码已发送", 30000));
        // The countdown runs: no second code until it ends.
        QVERIFY(ui.property("codeButton", "text").toString().endsWith("秒后重新获取"));
        QCOMPARE(ui.property("codeButton", "enabled").toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud.lastCode(number).isEmpty(), 10000);
        const QString code = m_cloud.lastCode(number);

        // A wrong code: the cloud's refusal, in its own words.
        UI_VERIFY(program, ui.typeText("codeInput", code + "9"));
        UI_VERIFY(program, ui.click("mobileButton"));
        UI_VERIFY(program, ui.waitFor("mobileState", "visible", true));
        QTRY_VERIFY_WITH_TIMEOUT(!ui.property("mobileStateText", "text").toString().isEmpty()
                && ui.property("mobileStateText", "text").toString() != "处理中…",
            30000);
        QCOMPARE(ui.property("mobileBox", "title").toString(), "绑定手机号");
        UI_VERIFY(program, ui.typeText("codeInput", code));
        UI_VERIFY(program, ui.click("mobileButton"));
        UI_VERIFY(program, ui.waitFor("mobileBox", "title", "手机号 (已绑定)", 30000));

        UI_VERIFY(program, ui.typeText("feedbackPhoneInput", number));
        UI_VERIFY(program, ui.typeText("feedbackInput", "评课页面很好用"));
        UI_VERIFY(program, ui.click("feedbackSend"));
        UI_VERIFY(program, ui.waitFor("feedbackMessage", "text", "send success!", 30000));
        UI_VERIFY(program, ui.grab(shot("account")));

        UI_VERIFY(program, ui.click("accountBack"));
        UI_VERIFY(program, ui.waitForItem("homePage"));
    }

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // The programs' folders (their output, data and the emulator's store) stay for a look.
        if (qEnvironmentVariableIsSet("VELMORA_ROAD_KEEP")) {
            m_root->setAutoRemove(false);
            qInfo("the road's folders stay in %s", qPrintable(m_root->path()));
        }
        m_shots = qEnvironmentVariable("VELMORA_SHOT_DIR", QStringLiteral(VELMORA_SHOT_DIR));
        QVERIFY(QDir().mkpath(m_shots));
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_cloud.start(m_root->path() + QStringLiteral("/cloud"), &error), qPrintable(error));
        QVERIFY(m_cloud.teachers().size() >= 2);
        // A message waiting for teacher A's first sign-in.
        QVERIFY(m_cloud.postMessage(m_cloud.teachers().at(0).name, "教研通知", "周三下午教研活动"));
    }

    // Teacher A signs in: a wrong password shows the system's refusal, the right one the home page.
    void teacherASignsIn()
    {
        std::unique_ptr<ProgramInstance> a = startProgram(QStringLiteral("a"));
        QVERIFY(a);
        UiDriver& ui = a->driver();
        const CloudSimProcess::Teacher teacher = m_cloud.teachers().at(0);
        UI_VERIFY(*a, ui.waitForItem("signInPage", 60000));
        UI_VERIFY(*a, ui.waitFor("velmoraWindow", "currentPage", "signIn"));
        UI_VERIFY(*a, ui.grab(shot("sign-in")));

        UI_VERIFY(*a, ui.typeText("accountInput", teacher.name));
        UI_VERIFY(*a, ui.typeText("passwordInput", teacher.password + "x"));
        UI_VERIFY(*a, ui.click("loginButton"));
        UI_VERIFY(*a, ui.waitFor("loginState", "text", "登录状态: Login.Fail.", 60000));
        const QString refusal = ui.property("errorInfo", "text").toString();
        QVERIFY2(!refusal.isEmpty(), "a refused sign-in shows the system's text");
        QCOMPARE(ui.property("passwordInput", "text").toString(), QString());
        UI_VERIFY(*a, ui.grab(shot("sign-in-refused")));

        UI_VERIFY(*a, ui.typeText("passwordInput", teacher.password));
        UI_VERIFY(*a, ui.click("rememberPassword"));
        UI_VERIFY(*a, ui.waitFor("rememberPassword", "checked", true));
        UI_VERIFY(*a, ui.click("loginButton"));
        UI_VERIFY(*a, ui.waitForItem("homePage", 60000));
        UI_VERIFY(*a, ui.waitFor("velmoraWindow", "currentPage", "home"));
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacher.name);
        QCOMPARE(ui.count("signInPage"), 0);
        UI_VERIFY(*a, ui.grab(shot("home")));
        QVERIFY(a->output().contains("qml: page home"));

        messagesAreFlaggedFilteredAndDeleted(*a);
        if (QTest::currentTestFailed())
            return;
        accountPageChangesTheAccount(*a);
        if (QTest::currentTestFailed())
            return;

        // Signed out with the password remembered: signing in again needs no typing.
        UI_VERIFY(*a, ui.click("logoutButton"));
        UI_VERIFY(*a, ui.waitForItem("signInPage"));
        UI_VERIFY(*a, ui.waitFor("accountInput", "text", teacher.name));
        QCOMPARE(ui.property("passwordInput", "text").toString(), QString());
        UI_VERIFY(*a, ui.waitFor("loginButton", "text", "免输密码登录"));
        UI_VERIFY(*a, ui.grab(shot("sign-in-saved-password")));
        UI_VERIFY(*a, ui.click("loginButton"));
        UI_VERIFY(*a, ui.waitForItem("homePage", 60000));
        QVERIFY2(!a->output().contains("qrc:/"), qPrintable(a->output().right(3000)));

        QVERIFY2(a->stop() == 0, qPrintable(a->output().right(1500)));
    }
};

QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"
