#include "cloudsimprocess.h"
#include "programinstance.h"
#include "roadlesson.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include "support/foreignlistener.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A driver call that must succeed, with the driver's reason and the program's output.
#define UI_VERIFY(call) PROGRAM_VERIFY(*m_program, call)

// Two teachers in one program, as a shared classroom computer is used: the first signs in with
// the keyboard alone, prepares a lesson with the lesson page's editors and its deck chooser, and
// signs out; the second signs in and finds nothing of the first. On the way every page speaks
// the teacher's words.
class TestRoadAccounts : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    XvfbServer m_display;
    CloudSimProcess m_cloud;
    std::unique_ptr<ProgramInstance> m_program;
    // The templates teacher A made, which teacher B must never see.
    QStringList m_templatesOfA;
    QString m_shots;

    // Screenshots go where the road's go (VELMORA_SHOT_DIR), else stay in the test's folder.
    QString shot(const QString& name) const
    {
        return m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    CloudSimProcess::Teacher teacherA() const { return m_cloud.teachers().at(0); }
    CloudSimProcess::Teacher teacherB() const { return m_cloud.teachers().at(1); }

    // No shown text carries one of the system's internal sign-in states.
    void speaksTheTeachersWords(const QString& where)
    {
        UiDriver& ui = m_program->driver();
        const QStringList texts = ui.shownTexts();
        QVERIFY2(!texts.isEmpty(), qPrintable(where + ": " + ui.lastError()));
        const QStringList internal = texts.filter(QStringLiteral("Login."));
        QVERIFY2(internal.isEmpty(), qPrintable(where + ": " + internal.join(QStringLiteral(" | "))));
    }

    // Signed in as A with clicks, when an earlier step left the sign-in page: each case of the
    // lesson page is tried whatever happened to the ones before.
    void signedInAsA()
    {
        UiDriver& ui = m_program->driver();
        if (ui.count("accountPage") == 1) {
            UI_VERIFY(ui.click("accountBack"));
            UI_VERIFY(ui.waitForItem("homePage"));
        }
        if (ui.count("signInPage") == 0)
            return;
        signInOnThePage(teacherA(), false);
    }
    // On A's home page, which lists the lesson the lesson page saved.
    void atHomeWithTheLesson()
    {
        UiDriver& ui = m_program->driver();
        signedInAsA();
        if (QTest::currentTestFailed())
            return;
        if (ui.count("lessonPage") == 1)
            UI_VERIFY(ui.click("lessonBack"));
        UI_VERIFY(ui.waitFor("lessonList", "count", 1, 30000));
    }
    // Signs in with clicks on the sign-in page shown, the details remembered or not.
    void signInOnThePage(const CloudSimProcess::Teacher& teacher, bool remember)
    {
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.typeText("accountInput", teacher.name));
        UI_VERIFY(ui.typeText("passwordInput", teacher.password));
        if (ui.property("rememberPassword", "checked").toBool() != remember)
            UI_VERIFY(ui.click("rememberPassword"));
        UI_VERIFY(ui.click("loginButton"));
        UI_VERIFY(ui.waitForItem("homePage", 60000));
    }
    // On the page of a new lesson of A's.
    void onANewLesson()
    {
        UiDriver& ui = m_program->driver();
        if (ui.count("lessonPage") == 1)
            return;
        signedInAsA();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("createLessonButton"));
        UI_VERIFY(ui.waitForItem("lessonPage", 30000));
    }

    // Makes a template in one store of the lesson page and chooses it.
    void makeTemplate(const QString& section, const QString& name)
    {
        UiDriver& ui = m_program->driver();
        const int before = ui.property(section + "List", "count").toInt();
        UI_VERIFY(ui.click(section + "Create"));
        UI_VERIFY(ui.waitForItem(section + "Editor"));
        UI_VERIFY(ui.typeText(section + "Name", name));
        UI_VERIFY(ui.click(section + "Save"));
        UI_VERIFY(ui.waitFor(section + "Editor", "visible", false, 120000));
        UI_VERIFY(ui.waitFor(section + "List", "count", before + 1, 120000));
        UI_VERIFY(ui.waitForItem(section + "List/templateRow#" + QString::number(before)));
        UI_VERIFY(ui.click(section + "List/templateRow#" + QString::number(before)));
        UI_VERIFY(ui.waitFor(section + "Chosen", "text", "已选: " + name));
        m_templatesOfA << name;
    }

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_shots = qEnvironmentVariable("VELMORA_SHOT_DIR", m_root->path() + QStringLiteral("/shots"));
        QVERIFY(QDir().mkpath(m_shots));
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_cloud.start(m_root->path() + QStringLiteral("/cloud"), &error), qPrintable(error));
        QVERIFY(m_cloud.teachers().size() >= 2);
        QVERIFY(m_cloud.postMessage(teacherA().name, "教研通知", "周三下午教研活动"));
        m_program = std::make_unique<ProgramInstance>(m_root->path() + QStringLiteral("/shared"));
        QVERIFY2(m_program->prepare(m_cloud.port(), m_cloud.certificate(), &error)
                && m_program->start(m_display.display(), &error),
            qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (!m_program || !m_program->isRunning())
            return;
        QVERIFY2(m_program->stop() == 0, qPrintable(m_program->output().right(3000)));
        QVERIFY2(
            m_program->qmlWarnings().isEmpty(), qPrintable(m_program->qmlWarnings().join(QLatin1Char('\n'))));
    }

    // The cloud's port is held by another local user: the refusal names the address and the user
    // whole, dots and all, and nothing was sent.
    void aRefusalReadsWhole()
    {
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.waitForItem("signInPage", 60000));
        UI_VERIFY(ui.waitFor("accountInput", "activeFocus", true));
        m_cloud.stop();
        QString why;
        QString shown;
        bool signedInAgain = false;
        int accepted = -1;
        uid_t uid = 0;
        {
            ForeignListener stranger;
            if (stranger.start(QStringLiteral("127.0.0.1"), m_cloud.port(), &why)) {
                uid = stranger.uid();
                signedInAgain = ui.typeText("accountInput", teacherA().name)
                    && ui.typeText("passwordInput", teacherA().password) && ui.click("loginButton")
                    && ui.waitFor("loginState", "text", "登录状态: 登录失败", 60000);
                shown = ui.property("errorInfo", "text").toString();
                accepted = stranger.accepted();
            }
        }
        // The cloud comes back whatever the page showed, for the cases after this one.
        QString error;
        QVERIFY2(m_cloud.restart(&error), qPrintable(error));
        if (!why.isEmpty())
            QSKIP(qPrintable("no other user can take the port: " + why));
        QVERIFY2(signedInAgain, qPrintable(ui.lastError()));
        QCOMPARE(
            shown, QStringLiteral("127.0.0.1:%1 由用户 nobody (uid %2) 监听").arg(m_cloud.port()).arg(uid));
        // Nothing reached the stranger.
        QCOMPARE(accepted, 0);
    }

    // The window opens with the keyboard and the cursor in the account field: the name, Tab, the
    // password and Enter sign in, with no click first. A refusal on the way reads as the cloud
    // said it, and the cursor waits in the password field for the next try; Enter in the emptied
    // field sends nothing and says why. Enter signs in from 记住密码 too.
    void signInWithTheKeyboardAlone()
    {
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.waitForItem("signInPage", 60000));
        speaksTheTeachersWords("the sign-in page");
        // The name left by the refusal above, typed anew; the password field was emptied.
        UI_VERIFY(ui.typeText("accountInput", teacherA().name));
        UI_VERIFY(ui.waitFor("accountInput", "activeFocus", true));
        UI_VERIFY(ui.typeKeys("\t" + teacherA().password + "x\n"));
        UI_VERIFY(ui.waitFor("errorInfo", "text", "账号或密码错误", 60000));
        QCOMPARE(ui.property("loginState", "text").toString(), QStringLiteral("登录状态: 登录失败"));
        speaksTheTeachersWords("a refused sign-in");
        UI_VERIFY(ui.waitFor("passwordInput", "activeFocus", true));
        QCOMPARE(ui.property("passwordInput", "text").toString(), QString());
        const int signIns = m_cloud.requests().filter(QStringLiteral("account/Login")).size();
        UI_VERIFY(ui.typeKeys("\n"));
        UI_VERIFY(ui.waitFor("errorInfo", "text", "请输入密码"));
        UI_VERIFY(ui.click("loginButton"));
        QTest::qWait(1000);
        QCOMPARE(ui.property("errorInfo", "text").toString(), QStringLiteral("请输入密码"));
        QCOMPARE(m_cloud.requests().filter(QStringLiteral("account/Login")).size(), signIns);
        UI_VERIFY(ui.click("passwordInput"));
        // Tab to 记住密码, Space ticks it and Space again leaves it as it was; Enter signs in.
        UI_VERIFY(ui.typeKeys(teacherA().password + "\t"));
        UI_VERIFY(ui.waitFor("rememberPassword", "activeFocus", true));
        UI_VERIFY(ui.typeKeys("  \n"));
        UI_VERIFY(ui.waitForItem("homePage", 60000));
        UI_VERIFY(ui.waitFor("loginState", "text", "登录状态: 已登录"));
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacherA().name);
        UI_VERIFY(ui.waitFor("messageTotal", "text", "共 1 条", 60000));
        speaksTheTeachersWords("the home page");
    }

    // The teacher's own road on the keyboard: account, Tab, password, Tab, Space (ticks 记住密码),
    // Enter signs in. A then signs in once more without 记住密码, so that the cases after this
    // one find A's details forgotten, as before.
    void enterAfterRememberPasswordSignsIn()
    {
        UiDriver& ui = m_program->driver();
        signedInAsA();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("logoutButton"));
        UI_VERIFY(ui.waitForItem("signInPage", 30000));
        UI_VERIFY(ui.waitFor("accountInput", "activeFocus", true));
        QCOMPARE(ui.property("rememberPassword", "checked").toBool(), false);
        UI_VERIFY(ui.typeKeys(teacherA().name + "\t" + teacherA().password + "\t"));
        UI_VERIFY(ui.waitFor("rememberPassword", "activeFocus", true));
        UI_VERIFY(ui.typeKeys(" "));
        UI_VERIFY(ui.waitFor("rememberPassword", "checked", true));
        UI_VERIFY(ui.typeKeys("\n"));
        UI_VERIFY(ui.waitForItem("homePage", 60000));
        UI_VERIFY(ui.waitFor("loginState", "text", "登录状态: 已登录"));
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacherA().name);

        UI_VERIFY(ui.click("logoutButton"));
        UI_VERIFY(ui.waitForItem("signInPage", 30000));
        signInOnThePage(teacherA(), false);
        UI_VERIFY(ui.click("logoutButton"));
        UI_VERIFY(ui.waitForItem("signInPage", 30000));
        UI_VERIFY(ui.waitFor("accountInput", "text", QString()));
        // The account field left empty: Enter from the password, or 登录, says why and sends
        // nothing; the cursor goes back to the account.
        const int signIns = m_cloud.requests().filter(QStringLiteral("account/Login")).size();
        UI_VERIFY(ui.typeText("passwordInput", teacherA().password));
        UI_VERIFY(ui.typeKeys("\n"));
        UI_VERIFY(ui.waitFor("errorInfo", "text", "请输入账号"));
        UI_VERIFY(ui.waitFor("accountInput", "activeFocus", true));
        UI_VERIFY(ui.typeKeys("\n"));
        UI_VERIFY(ui.click("loginButton"));
        QTest::qWait(1000);
        QCOMPARE(ui.property("errorInfo", "text").toString(), QStringLiteral("请输入账号"));
        QCOMPARE(ui.property("loginState", "text").toString(), QStringLiteral("登录状态: 未登录"));
        QCOMPARE(m_cloud.requests().filter(QStringLiteral("account/Login")).size(), signIns);
        signInOnThePage(teacherA(), false);
    }

    // A long refusal of 保存资料 (the cloud's store failing with a long reason) wraps inside its
    // column: the password, mobile and feedback panels stay on the screen, and the refusal is
    // shown whole.
    void aLongRefusalOnSaveKeepsThePanels()
    {
        UiDriver& ui = m_program->driver();
        signedInAsA();
        if (QTest::currentTestFailed())
            return;
        if (ui.count("homePage") == 1)
            UI_VERIFY(ui.click("accountButton"));
        UI_VERIFY(ui.waitForItem("accountPage", 30000));
        const QString reason = QStringLiteral("资料没有保存: 云端存储拒绝了这次修改, ").repeated(12)
            + QStringLiteral("请稍后再试。");
        // The emulator's store refuses the profile's update with that reason.
        const auto onTheStore = [&](const QString& statement) {
            const QString name = QStringLiteral("road-store");
            QString error;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(m_cloud.storePath());
                QSqlQuery query(db);
                if (!db.open() || !query.exec(statement))
                    error = db.lastError().text() + query.lastError().text();
            }
            QSqlDatabase::removeDatabase(name);
            return error;
        };
        const QString planted
            = onTheStore(QStringLiteral("CREATE TRIGGER road_refusal BEFORE UPDATE OF profile ON "
                                        "cloudsim_accounts BEGIN SELECT RAISE(ABORT, '%1'); END")
                             .arg(reason));
        QVERIFY2(planted.isEmpty(), qPrintable(planted));
        const auto dropTrigger
            = qScopeGuard([&] { onTheStore(QStringLiteral("DROP TRIGGER IF EXISTS road_refusal")); });
        UI_VERIFY(ui.click("profileSave"));
        QTRY_VERIFY2_WITH_TIMEOUT(ui.property("profileStateText", "text").toString().contains(reason),
            qPrintable(ui.property("profileStateText", "text").toString()), 60000);
        const QRectF window = ui.rect("accountPage");
        for (const char* item : { "profileSave", "passwordSave", "oldPasswordInput", "feedbackSend" }) {
            const QRectF at = ui.rect(QString::fromLatin1(item));
            QVERIFY2(!at.isEmpty() && window.contains(at),
                qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside the page %6x%7")
                               .arg(item)
                               .arg(at.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height())
                               .arg(window.width())
                               .arg(window.height())));
        }
        // The refusal wraps inside the profile's column: it ends left of the password's panel.
        const QRectF refusal = ui.rect("profileStateText");
        QVERIFY2(refusal.width() > 0 && refusal.right() <= ui.rect("oldPasswordInput").left(),
            qPrintable(QStringLiteral("the refusal spans %1 to %2, the password field starts at %3")
                           .arg(refusal.left())
                           .arg(refusal.right())
                           .arg(ui.rect("oldPasswordInput").left())));
        UI_VERIFY(ui.click("accountBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
    }

    // The account page's outcomes belong to the visit that caused them.
    void feedbackIsThankedOnceInTheTeachersWords()
    {
        UiDriver& ui = m_program->driver();
        signedInAsA();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("accountButton"));
        UI_VERIFY(ui.waitForItem("accountPage"));
        speaksTheTeachersWords("the account page");
        UI_VERIFY(ui.typeText("feedbackInput", "座次表很好用"));
        UI_VERIFY(ui.click("feedbackSend"));
        UI_VERIFY(ui.waitFor("feedbackMessage", "text", "反馈已提交, 谢谢!", 30000));
        // At 1024x720 the page's three columns show all of it.
        for (const char* control : { "feedbackSend", "feedbackMessage", "profileSave", "mobileButton" })
            RoadLesson::liesWithin(ui, control, "velmoraWindow");
        UI_VERIFY(ui.click("accountBack"));
        UI_VERIFY(ui.waitForItem("homePage"));
        UI_VERIFY(ui.click("accountButton"));
        UI_VERIFY(ui.waitForItem("accountPage"));
        QCOMPARE(ui.property("feedbackMessage", "visible").toBool(), false);
        UI_VERIFY(ui.click("accountBack"));
        UI_VERIFY(ui.waitForItem("homePage"));
    }

    // The cloud goes away under a signed-in teacher: the header says so once a background
    // sign-in failed, and the first call that succeeds once it is back (a profile saved) clears
    // it, long before the next sign-in two minutes later would.
    void theCloudStateFollowsTheFirstCallBack()
    {
        UiDriver& ui = m_program->driver();
        signedInAsA();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("loginState", "text", "登录状态: 已登录", 30000));
        m_cloud.stop();
        // The account signs in again every two minutes; that one finds no cloud.
        UI_VERIFY(ui.waitFor("loginState", "text", "登录状态: 已登录 (未连接云端)", 200000));
        QString error;
        QVERIFY2(m_cloud.restart(&error), qPrintable(error));
        UI_VERIFY(ui.click("accountButton"));
        UI_VERIFY(ui.waitForItem("accountPage"));
        UI_VERIFY(ui.typeText("aboutInput", "数学老师"));
        UI_VERIFY(ui.click("profileSave"));
        UI_VERIFY(ui.waitFor("profileStateText", "text", "资料已保存", 60000));
        // At once: the next sign-in is most of two minutes away.
        UI_VERIFY(ui.waitFor("loginState", "text", "登录状态: 已登录", 10000));
        UI_VERIFY(ui.click("accountBack"));
        UI_VERIFY(ui.waitForItem("homePage"));
    }

    // A new lesson starts with the signed-in teacher and the teacher's school, both editable.
    void newLessonStartsWithTheTeacher()
    {
        UiDriver& ui = m_program->driver();
        onANewLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("teacherNameInput", "text", teacherA().realName));
        UI_VERIFY(ui.waitFor("schoolNameInput", "text", "维莫拉实验小学"));
        speaksTheTeachersWords("the lesson page");
        UI_VERIFY(ui.typeText("teacherNameInput", "李老师"));
        UI_VERIFY(ui.waitFor("teacherNameInput", "text", "李老师"));
        UI_VERIFY(ui.typeText("courseNameInput", "认识钟表"));
    }

    // The seating chart's editor: the name box holds the selected seat's own name, an unnamed
    // seat shows nothing, and 填满本行 turns the whole row into seats.
    void seatingChartEditor()
    {
        UiDriver& ui = m_program->driver();
        const QString editor = QStringLiteral("seatsTemplatesEditor");
        onANewLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("tabTemplates"));
        // An editor an earlier failure left open.
        if (ui.count(editor) == 1)
            UI_VERIFY(ui.click("seatsTemplatesCancel"));
        UI_VERIFY(ui.click("seatsTemplatesCreate"));
        UI_VERIFY(ui.waitForItem(editor));
        UI_VERIFY(ui.typeText("seatsTemplatesName", "一年级一班"));
        // Seat 3 of the first row becomes a seat and is named; seat 1 is made a seat unnamed.
        UI_VERIFY(ui.click(editor + "/seat#2"));
        UI_VERIFY(ui.waitFor("seatsTemplatesStudentName", "enabled", true));
        UI_VERIFY(ui.typeText("seatsTemplatesStudentName", "张三"));
        UI_VERIFY(ui.waitFor(editor + "/seat#2", "seatName", "张三"));
        UI_VERIFY(ui.click(editor + "/seat#0"));
        UI_VERIFY(ui.waitFor("seatsTemplatesStudentName", "text", ""));
        QCOMPARE(ui.property(editor + "/seat#0/seatLabel", "text").toString(), QString());
        UI_VERIFY(ui.typeText("seatsTemplatesStudentName", "李四"));
        UI_VERIFY(ui.waitFor(editor + "/seat#0", "seatName", "李四"));
        UI_VERIFY(ui.click(editor + "/seat#2"));
        UI_VERIFY(ui.waitFor("seatsTemplatesStudentName", "text", "张三"));
        // The whole row, the seats right of the selected one included.
        QCOMPARE(ui.property(editor + "/seat#7", "blank").toBool(), true);
        UI_VERIFY(ui.click("seatsTemplatesFillRow"));
        for (int seat = 0; seat < 8; ++seat)
            UI_VERIFY(ui.waitFor(editor + "/seat#" + QString::number(seat), "blank", false));
        QCOMPARE(ui.property(editor + "/seat#8", "blank").toBool(), true);
        QCOMPARE(ui.property(editor + "/seat#5/seatLabel", "text").toString(), QString());
        UI_VERIFY(ui.click("seatsTemplatesSave"));
        UI_VERIFY(ui.waitFor(editor, "visible", false, 120000));
        UI_VERIFY(ui.waitFor("seatsTemplatesList", "count", 1, 120000));
        // The list counts the new chart before it has made its row.
        UI_VERIFY(ui.waitForItem("seatsTemplatesList/templateRow#0"));
        UI_VERIFY(ui.click("seatsTemplatesList/templateRow#0"));
        m_templatesOfA << QStringLiteral("一年级一班");
        // Reopened, the chart shows its names and no numbers.
        UI_VERIFY(ui.click("seatsTemplatesEdit"));
        UI_VERIFY(ui.waitForItem(editor));
        UI_VERIFY(ui.waitFor(editor + "/seat#2/seatLabel", "text", "张三"));
        QCOMPARE(ui.property(editor + "/seat#1/seatLabel", "text").toString(), QString());
        UI_VERIFY(ui.click("seatsTemplatesCancel"));
        UI_VERIFY(ui.waitFor(editor, "visible", false));
    }

    // The evaluation set's editor: a second-level criterion is removed again, and its points
    // field is labelled.
    void evaluationSetEditor()
    {
        UiDriver& ui = m_program->driver();
        const QString editor = QStringLiteral("evaluationTemplatesEditor");
        onANewLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("tabTemplates"));
        UI_VERIFY(ui.click("evaluationTemplatesCreate"));
        UI_VERIFY(ui.waitForItem(editor));
        UI_VERIFY(ui.typeText("evaluationTemplatesName", "听课评价"));
        if (ui.count(editor + "/criterion") == 0)
            UI_VERIFY(ui.click("evaluationTemplatesAddItem"));
        UI_VERIFY(ui.typeText(editor + "/criterion#0/criterionName", "教学过程"));
        while (ui.count(editor + "/criterion#0/subCriterion") < 2)
            UI_VERIFY(ui.click(editor + "/criterion#0/addSubCriterion"));
        const int subs = ui.count(editor + "/criterion#0/subCriterion");
        // The rows are told apart by where they stand: the new one is laid out below first.
        const QString first = editor + "/criterion#0/subCriterion#0";
        const QString second = editor + "/criterion#0/subCriterion#1";
        QTRY_VERIFY_WITH_TIMEOUT(ui.rect(first).bottom() <= ui.rect(second).top(), 10000);
        UI_VERIFY(ui.typeText(editor + "/criterion#0/subCriterion#0/subCriterionName", "环节清楚"));
        UI_VERIFY(ui.typeText(editor + "/criterion#0/subCriterion#1/subCriterionName", "多余的"));
        QVERIFY(ui.shownTexts().contains(QStringLiteral("分值")));
        UI_VERIFY(ui.grab(shot("lesson-evaluation-editor")));
        UI_VERIFY(ui.click(editor + "/criterion#0/subCriterion#1/subCriterionRemove"));
        QTRY_COMPARE_WITH_TIMEOUT(ui.count(editor + "/criterion#0/subCriterion"), subs - 1, 10000);
        // The rows are made again after a removal.
        UI_VERIFY(ui.waitFor(editor + "/criterion#0/subCriterion#0/subCriterionName", "text", "环节清楚"));
        UI_VERIFY(ui.click("evaluationTemplatesCancel"));
        UI_VERIFY(ui.waitFor(editor, "visible", false));
    }

    // A's own activity set, chosen for the lesson.
    void aChoosesAnActivitySet()
    {
        UiDriver& ui = m_program->driver();
        onANewLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("tabTemplates"));
        // Editors an earlier failure left open.
        for (const char* section : { "seatsTemplates", "evaluationTemplates" }) {
            if (ui.property(QString::fromLatin1(section) + "Editor", "visible").toBool())
                UI_VERIFY(ui.click(QString::fromLatin1(section) + "Cancel"));
        }
        makeTemplate("activityTemplates", QStringLiteral("识字课活动"));
    }

    // The deck chooser lists folders and presentations only; a name typed that is no deck, or
    // no file, is refused with its name; a deck that goes before the save makes the save say
    // which deck and why.
    void deckChooserAndSave()
    {
        UiDriver& ui = m_program->driver();
        const QString folder = m_root->path() + QStringLiteral("/课件");
        QVERIFY(QDir().mkpath(folder + "/旧课件"));
        const QString deck = folder + QStringLiteral("/认识钟表.pptx");
        QVERIFY(QFile::copy(
            TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx"), deck));
        TestSupport::writeFile(folder + "/教案.docx", "not a deck");
        TestSupport::writeFile(folder + "/OLD.PPT", "an old deck");

        onANewLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("tabCoursewares"));
        UI_VERIFY(ui.click("choosePpt"));
        UI_VERIFY(ui.waitFor("pptChooser", "opened", true));
        UI_VERIFY(ui.typeText("pptFolder", folder));
        UI_VERIFY(ui.typeKeys("\n"));
        QTRY_COMPARE_WITH_TIMEOUT(ui.count("pptEntries/pptEntry"), 3, 10000);
        QStringList listed;
        for (int row = 0; row < 3; ++row)
            listed << ui.property("pptEntries/pptEntry#" + QString::number(row), "text").toString();
        QCOMPARE(listed, QStringList({ "旧课件/", "OLD.PPT", "认识钟表.pptx" }));
        speaksTheTeachersWords("the deck chooser");

        UI_VERIFY(ui.typeText("pptFileName", "教案.docx"));
        UI_VERIFY(ui.click("addPpt"));
        UI_VERIFY(ui.waitFor("addPptResult", "text", "不是 PowerPoint 课件 (.ppt, .pptx): 教案.docx"));
        UI_VERIFY(ui.typeText("pptFileName", "没有的.pptx"));
        UI_VERIFY(ui.click("addPpt"));
        UI_VERIFY(ui.waitFor("addPptResult", "text", "没有这个文件: 没有的.pptx"));
        QCOMPARE(ui.count("courseware"), 0);
        UI_VERIFY(ui.click("pptCancel"));
        UI_VERIFY(ui.waitFor("pptChooser", "visible", false));

        RoadLesson::chooseDeck(ui, deck);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("pptChooser", "visible", false));
        QCOMPARE(ui.count("courseware"), 1);
        // The deck goes after it was chosen: the save names it and why it failed.
        QVERIFY(QFile::rename(deck, deck + ".moved"));
        UI_VERIFY(ui.click("saveLesson"));
        UI_VERIFY(ui.waitFor(
            "lessonStatus", "text", "保存失败: 课件没有复制到课程里 (认识钟表.pptx: 原文件不存在)", 60000));
        QVERIFY(QFile::rename(deck + ".moved", deck));
        UI_VERIFY(ui.click("saveLesson"));
        UI_VERIFY(ui.waitFor("lessonStatus", "text", "保存成功", 60000));
        UI_VERIFY(ui.click("lessonBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        UI_VERIFY(ui.waitFor("lessonList", "count", 1, 30000));
    }

    // The report of a lesson never evaluated: the row says there is none yet, and the report
    // buttons stay usable.
    void aLessonNeverEvaluatedHasNoReportYet()
    {
        UiDriver& ui = m_program->driver();
        atHomeWithTheLesson();
        if (QTest::currentTestFailed())
            return;
        const QString row = QStringLiteral("lessonList/lessonRow#0");
        UI_VERIFY(ui.click(row + "/previewButton"));
        UI_VERIFY(ui.waitFor(row + "/uploadStatus", "text", "还没有评课报告: 这节课评完并保存后才有报告"));
        // Inside its row, one line; cut, it shows whole while the pointer rests on it.
        RoadLesson::liesWithin(ui, row + "/uploadStatus", row);
        if (ui.property(row + "/uploadStatus", "truncated").toBool()) {
            UI_VERIFY(ui.hover(row + "/uploadStatus"));
            UI_VERIFY(ui.waitFor("uploadStatusTip", "visible", true));
            QCOMPARE(ui.property("uploadStatusTip", "text").toString(),
                QStringLiteral("还没有评课报告: 这节课评完并保存后才有报告"));
        }
        QCOMPARE(ui.count("reportPage"), 0);
        QCOMPARE(ui.property(row + "/previewButton", "enabled").toBool(), true);
        QVERIFY(ui.shownTexts().filter("下载失败").isEmpty());
    }

    // Sharing a lesson never evaluated fails with its reason.
    void sharingALessonWithoutARecordSaysWhy()
    {
        UiDriver& ui = m_program->driver();
        atHomeWithTheLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("lessonList/lessonRow#0/shareButton"));
        UI_VERIFY(ui.waitFor("shareDialog", "opened", true));
        UI_VERIFY(ui.typeText("shareSearchInput", teacherB().realName));
        UI_VERIFY(ui.click("shareSearchButton"));
        UI_VERIFY(ui.waitFor("searchResult", "text", "搜索结果", 30000));
        UI_VERIFY(ui.waitForItem("shareDialog/member_" + teacherB().name));
        UI_VERIFY(ui.click("shareDialog/member_" + teacherB().name));
        UI_VERIFY(ui.waitFor("shareConfirm", "enabled", true));
        UI_VERIFY(ui.click("shareConfirm"));
        const QString why = QStringLiteral("分享失败: 这节课还没有评课记录, 评完并保存后才能分享");
        UI_VERIFY(ui.waitFor("shareResult", "text", why, 30000));
        // Nothing went to the cloud for it.
        QCOMPARE(m_cloud.requests().count("evaluationinfo/Share"), 0);
        UI_VERIFY(ui.click("shareClose"));
        UI_VERIFY(ui.waitFor("shareDialog", "visible", false));
    }

    // The favourites filter outlives the home page: a page made again shows it as it stands.
    void favouritesFilterShownAsItStands()
    {
        UiDriver& ui = m_program->driver();
        atHomeWithTheLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("favouritesOnly"));
        UI_VERIFY(ui.waitFor("lessonList", "count", 0));
        UI_VERIFY(ui.click("accountButton"));
        UI_VERIFY(ui.waitForItem("accountPage"));
        UI_VERIFY(ui.click("accountBack"));
        UI_VERIFY(ui.waitForItem("homePage"));
        QCOMPARE(ui.property("lessonList", "count").toInt(), 0);
        QCOMPARE(ui.property("favouritesOnly", "checked").toBool(), true);
        UI_VERIFY(ui.click("favouritesOnly"));
        UI_VERIFY(ui.waitFor("lessonList", "count", 1));
        QCOMPARE(ui.property("favouritesOnly", "checked").toBool(), false);
    }

    // A signs out and B signs in on the same program: no page shows A's lessons, messages or
    // templates, and nothing of A's stands chosen on B's new lesson.
    void theNextTeacherFindsNothingOfTheFirst()
    {
        if (m_templatesOfA.isEmpty())
            QSKIP("teacher A made no template");
        UiDriver& ui = m_program->driver();
        if (ui.count("lessonPage") == 1)
            UI_VERIFY(ui.click("lessonBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        UI_VERIFY(ui.click("logoutButton"));
        UI_VERIFY(ui.waitForItem("signInPage", 30000));
        const QStringList signInTexts = ui.shownTexts();
        // The cursor waits in the empty account field: B types name, Tab and password straight
        // away (remembered, so that the next start signs B in by itself).
        UI_VERIFY(ui.waitFor("accountInput", "activeFocus", true));
        QCOMPARE(ui.property("accountInput", "text").toString(), QString());
        UI_VERIFY(ui.typeKeys(teacherB().name + "\t" + teacherB().password));
        QCOMPARE(ui.property("accountInput", "text").toString(), teacherB().name);
        if (!ui.property("rememberPassword", "checked").toBool())
            UI_VERIFY(ui.click("rememberPassword"));
        UI_VERIFY(ui.click("loginButton"));
        UI_VERIFY(ui.waitForItem("homePage", 60000));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacherB().name);
        QCOMPARE(ui.count("lessonList/lessonRow"), 0);
        QCOMPARE(ui.count("messageList/messageRow"), 0);

        UI_VERIFY(ui.click("createLessonButton"));
        UI_VERIFY(ui.waitForItem("lessonPage", 30000));
        UI_VERIFY(ui.click("tabTemplates"));
        for (const char* section : { "activityTemplates", "evaluationTemplates", "seatsTemplates" }) {
            const QString s = QString::fromLatin1(section);
            QCOMPARE(ui.property(s + "Chosen", "text").toString(), QStringLiteral("已选: (无)"));
            QCOMPARE(ui.count(s + "List/templateRow"), 0);
        }
        const QStringList shown = ui.shownTexts();
        for (const QString& name : qAsConst(m_templatesOfA))
            QVERIFY2(shown.filter(name).isEmpty(), qPrintable(name));
        UI_VERIFY(ui.waitFor("teacherNameInput", "text", teacherB().realName));
        speaksTheTeachersWords("B's lesson page");
        QVERIFY2(signInTexts.filter("Login.").isEmpty(), qPrintable(signInTexts.join(" | ")));
        UI_VERIFY(ui.click("lessonBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
    }

    // Started again with B's details remembered, the program signs B in by itself: the window
    // says B is signed in, not that a sign-in is running, and keeps saying so.
    void automaticSignInReadsSignedIn()
    {
        UiDriver& ui = m_program->driver();
        // B signed in with the details remembered, whatever the steps before left.
        if (ui.count("lessonPage") == 1)
            UI_VERIFY(ui.click("lessonBack"));
        if (ui.count("homePage") == 1
            && !ui.property("signedInAccount", "text").toString().endsWith(teacherB().name)) {
            UI_VERIFY(ui.click("logoutButton"));
            UI_VERIFY(ui.waitForItem("signInPage", 30000));
        }
        if (ui.count("signInPage") == 1)
            signInOnThePage(teacherB(), true);
        UI_VERIFY(ui.waitForItem("homePage", 60000));
        QCOMPARE(m_program->stop(), 0);
        QString error;
        QVERIFY2(m_program->start(m_display.display(), &error), qPrintable(error));
        UI_VERIFY(ui.waitForItem("homePage", 60000));
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacherB().name);
        UI_VERIFY(ui.waitFor("loginState", "text", "登录状态: 已登录", 30000));
        // The first synchronisation has run: the session is there, and the state still reads so.
        UI_VERIFY(ui.waitFor("messageTotal", "text", "共 0 条", 60000));
        QCOMPARE(ui.property("loginState", "text").toString(), QStringLiteral("登录状态: 已登录"));
        speaksTheTeachersWords("the home page after an automatic sign-in");
    }
};

QTEST_GUILESS_MAIN(TestRoadAccounts)
#include "tst_roadaccounts.moc"
