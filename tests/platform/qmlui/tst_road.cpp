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

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_shots = qEnvironmentVariable("VELMORA_SHOT_DIR", QStringLiteral(VELMORA_SHOT_DIR));
        QVERIFY(QDir().mkpath(m_shots));
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_cloud.start(m_root->path() + QStringLiteral("/cloud"), &error), qPrintable(error));
        QVERIFY(m_cloud.teachers().size() >= 2);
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
        UI_VERIFY(*a, ui.click("loginButton"));
        UI_VERIFY(*a, ui.waitForItem("homePage", 60000));
        UI_VERIFY(*a, ui.waitFor("velmoraWindow", "currentPage", "home"));
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacher.name);
        QCOMPARE(ui.count("signInPage"), 0);
        UI_VERIFY(*a, ui.grab(shot("home")));
        QVERIFY(a->output().contains("qml: page home"));

        QVERIFY2(a->stop() == 0, qPrintable(a->output().right(1500)));
    }
};

QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"
