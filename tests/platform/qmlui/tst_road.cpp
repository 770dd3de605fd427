#include "cloudsimprocess.h"
#include "programinstance.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include "roadlesson.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#define UI_VERIFY(instance, call) PROGRAM_VERIFY(instance, call)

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
    // Teacher A's and teacher B's programs, each in a folder of its own; they live from the step
    // that starts them to the end of the road.
    std::unique_ptr<ProgramInstance> m_a;
    std::unique_ptr<ProgramInstance> m_b;
    // The lesson's name and what its evaluation holds, for the later steps' checks.
    QString m_lessonName;
    RoadLesson::Facts m_facts;

    CloudSimProcess::Teacher teacherA() const { return m_cloud.teachers().at(0); }
    CloudSimProcess::Teacher teacherB() const { return m_cloud.teachers().at(1); }
    // How often the emulator saw the operation, from its request log.
    int requestCount(const QString& operation) const { return m_cloud.requests().count(operation); }

    QString shot(const QString& name) const
    {
        return m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    // Starts a program in a folder of its own and waits for its first page.
    std::unique_ptr<ProgramInstance> startProgram(const QString& name)
    {
        auto program = std::make_unique<ProgramInstance>(m_root->path() + QLatin1Char('/') + name);
        QString error;
        if (!program->prepare(m_cloud.port(), m_cloud.certificate(), &error)
            || !program->start(m_display.display(), &error)) {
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
        UI_VERIFY(program, ui.waitFor("messageList/messageRow#0/messageTitle", "text", "教研通知"));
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
        UI_VERIFY(program, ui.waitFor("feedbackMessage", "text", "反馈已提交, 谢谢!", 30000));
        UI_VERIFY(program, ui.grab(shot("account")));

        UI_VERIFY(program, ui.click("accountBack"));
        UI_VERIFY(program, ui.waitForItem("homePage"));
    }

    // The lesson in the first row, opened on the lesson page (编辑), reads the lesson type from
    // the system's list and is complete; back home.
    void lessonTypeReads(ProgramInstance& program, const QString& type)
    {
        UiDriver& ui = program.driver();
        UI_VERIFY(program, ui.click("lessonList/lessonRow#0/openButton"));
        UI_VERIFY(program, ui.waitForItem("lessonPage", 30000));
        UI_VERIFY(program, ui.waitFor("lessonTypeInput", "currentText", type));
        UI_VERIFY(program, ui.waitFor("completeness", "text", "信息完整"));
        UI_VERIFY(program, ui.click("lessonBack"));
        UI_VERIFY(program, ui.waitForItem("homePage", 30000));
    }

    // 新建课程 right after that: the templates chosen are the account's defaults (as given, in
    // the order activity set, evaluation set, seating chart), not the lesson's opened before.
    void aNewLessonStartsFromTheDefaults(ProgramInstance& program, const QStringList& chosen)
    {
        UiDriver& ui = program.driver();
        UI_VERIFY(program, ui.click("createLessonButton"));
        UI_VERIFY(program, ui.waitForItem("lessonPage", 30000));
        UI_VERIFY(program, ui.click("tabTemplates"));
        const char* sections[] = { "activityTemplates", "evaluationTemplates", "seatsTemplates" };
        for (int i = 0; i < 3; ++i)
            UI_VERIFY(program,
                ui.waitFor(QLatin1String(sections[i]) + QStringLiteral("Chosen"), "text", chosen.at(i)));
        UI_VERIFY(program, ui.click("lessonBack"));
        UI_VERIFY(program, ui.waitForItem("homePage", 30000));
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
        QVERIFY(m_cloud.postMessage(teacherA().name, "教研通知", "周三下午教研活动"));
    }

    void cleanupTestCase()
    {
        for (ProgramInstance* program : { m_a.get(), m_b.get() }) {
            if (!program || !program->isRunning())
                continue;
            // It ends cleanly, and no page wrote a QML warning on the way.
            const QString failure = program->stopCleanly();
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    // Teacher A signs in: a wrong password shows the system's refusal, the right one the home page;
    // then the messages, the account page, and signing in again with the remembered password.
    void teacherASignsIn()
    {
        m_a = startProgram(QStringLiteral("a"));
        QVERIFY(m_a);
        ProgramInstance& a = *m_a;
        UiDriver& ui = a.driver();
        const CloudSimProcess::Teacher teacher = teacherA();
        UI_VERIFY(a, ui.waitForItem("signInPage", 60000));
        UI_VERIFY(a, ui.waitFor("velmoraWindow", "currentPage", "signIn"));
        UI_VERIFY(a, ui.grab(shot("sign-in")));

        UI_VERIFY(a, ui.typeText("accountInput", teacher.name));
        UI_VERIFY(a, ui.typeText("passwordInput", teacher.password + "x"));
        UI_VERIFY(a, ui.click("loginButton"));
        UI_VERIFY(a, ui.waitFor("loginState", "text", "登录状态: 登录失败", 60000));
        // The cloud's own words, without the system's code and wrapping.
        QCOMPARE(ui.property("errorInfo", "text").toString(), QStringLiteral("账号或密码错误"));
        QCOMPARE(ui.property("passwordInput", "text").toString(), QString());
        UI_VERIFY(a, ui.grab(shot("sign-in-refused")));

        UI_VERIFY(a, ui.typeText("passwordInput", teacher.password));
        UI_VERIFY(a, ui.click("rememberPassword"));
        UI_VERIFY(a, ui.waitFor("rememberPassword", "checked", true));
        UI_VERIFY(a, ui.click("loginButton"));
        UI_VERIFY(a, ui.waitForItem("homePage", 60000));
        UI_VERIFY(a, ui.waitFor("velmoraWindow", "currentPage", "home"));
        QCOMPARE(ui.property("signedInAccount", "text").toString(), "已登录: " + teacher.name);
        QCOMPARE(ui.count("signInPage"), 0);
        UI_VERIFY(a, ui.grab(shot("home")));
        QVERIFY(a.output().contains("qml: page home"));

        messagesAreFlaggedFilteredAndDeleted(a);
        if (QTest::currentTestFailed())
            return;
        accountPageChangesTheAccount(a);
        if (QTest::currentTestFailed())
            return;

        // Signed out with the password remembered: signing in again needs no typing.
        UI_VERIFY(a, ui.click("logoutButton"));
        UI_VERIFY(a, ui.waitForItem("signInPage"));
        UI_VERIFY(a, ui.waitFor("accountInput", "text", teacher.name));
        // The cursor stands in the account field, the name selected: another teacher's name typed
        // straight away would take its place, never go into the password box.
        UI_VERIFY(a, ui.waitFor("accountInput", "activeFocus", true));
        QCOMPARE(ui.property("accountInput", "selectedText").toString(), teacher.name);
        QCOMPARE(ui.property("passwordInput", "text").toString(), QString());
        UI_VERIFY(a, ui.waitFor("loginButton", "text", "免输密码登录"));
        UI_VERIFY(a, ui.grab(shot("sign-in-saved-password")));
        // By keyboard: Enter takes the name, Enter again signs in with the saved password.
        UI_VERIFY(a, ui.typeKeys("\n"));
        UI_VERIFY(a, ui.waitFor("passwordInput", "activeFocus", true));
        UI_VERIFY(a, ui.typeKeys("\n"));
        UI_VERIFY(a, ui.waitForItem("homePage", 60000));
    }

    // A creates a lesson with its templates and a deck of three slides, evaluates it and opens
    // its report: the steps of the lesson, evaluation and report pages.
    void teacherAEvaluatesALesson()
    {
        QVERIFY(m_a && m_a->isRunning());
        ProgramInstance& a = *m_a;
        UiDriver& ui = a.driver();
        // The deck's file name names the courseware.
        const QString deck = m_root->path() + QStringLiteral("/三角形的面积.pptx");
        QVERIFY(QFile::copy(
            TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx"), deck));
        // A step that fails leaves the program's output for the reason.
        const auto failed = [&] {
            if (QTest::currentTestFailed())
                qWarning("--- program output ---\n%s", qPrintable(a.output().right(4000)));
            return QTest::currentTestFailed();
        };
        RoadLesson::createLesson(ui, deck, a.dataDir(), m_shots, &m_facts);
        if (failed())
            return;
        RoadLesson::evaluate(ui, a.dataDir(), m_shots, &m_facts);
        if (failed())
            return;
        RoadLesson::openReport(ui);
        if (failed())
            return;
        RoadLesson::reportShows(ui, m_facts, m_shots, QStringLiteral("report"));
        if (failed())
            return;
        m_lessonName = m_facts.courseName;
        UI_VERIFY(a, ui.click("reportBack"));
        UI_VERIFY(a, ui.waitForItem("homePage", 30000));
    }

    // A's lesson is listed newest first with its favourite flag and filter; A uploads it (the
    // state runs to "kUploadSuccess", the emulator registers lesson, material and record) and
    // shares it with B.
    void teacherAUploadsAndShares()
    {
        if (m_lessonName.isEmpty())
            QSKIP("no lesson was evaluated");
        ProgramInstance& a = *m_a;
        UiDriver& ui = a.driver();
        const QString row = QStringLiteral("lessonList/lessonRow#0");
        UI_VERIFY(a, ui.waitFor("lessonList", "count", 1, 30000));
        QCOMPARE(ui.property(row + "/lessonName", "text").toString(), m_lessonName);
        // Beside the name: when and whose, without the name again, and that it was evaluated.
        const QString when = ui.property(row + "/lessonTime", "text").toString();
        QVERIFY2(!when.contains(m_lessonName) && when.contains(teacherA().realName), qPrintable(when));
        QCOMPARE(ui.property(row + "/lessonEvaluation", "text").toString(), QStringLiteral("已评课"));

        // Favourites: the flag, and the filter showing only favourite lessons.
        UI_VERIFY(a, ui.click(row + "/favouriteButton"));
        UI_VERIFY(a, ui.waitFor(row + "/favouriteButton", "text", "★ 已收藏"));
        UI_VERIFY(a, ui.click("favouritesOnly"));
        UI_VERIFY(a, ui.waitFor("lessonList", "count", 1));
        UI_VERIFY(a, ui.click(row + "/favouriteButton"));
        UI_VERIFY(a, ui.waitFor(row + "/favouriteButton", "text", "☆ 收藏"));
        UI_VERIFY(a, ui.click("favouritesOnly")); // filtering again drops it; off shows it again
        UI_VERIFY(a, ui.waitFor("lessonList", "count", 1));

        UI_VERIFY(a, ui.click(row + "/uploadButton"));
        // While the upload runs, the window's bar names it: the bar's text read between two looks
        // at the row that both find the upload running.
        int runningLooks = 0;
        const QString uploading = QStringLiteral("上传中…");
        while (runningLooks < 3) {
            const bool before = ui.property(row + "/uploadStatus", "text").toString() == uploading;
            const QString bar = ui.property("waitingNote", "text").toString();
            if (!before || ui.property(row + "/uploadStatus", "text").toString() != uploading)
                break;
            QCOMPARE(bar, QStringLiteral("正在上传 ") + m_lessonName);
            ++runningLooks;
        }
        if (runningLooks == 0)
            qInfo("the upload ended before the bar could be read while it ran");
        UI_VERIFY(a, ui.waitFor(row + "/uploadStatus", "text", "上传成功", 300000));
        QCOMPARE(ui.property("waitingNote", "text").toString(), QString());
        UI_VERIFY(a, ui.grab(shot("home-uploaded")));
        QCOMPARE(requestCount("course/Add"), 1);
        QVERIFY(requestCount("evaluationinfo/SetResource") >= 1);
        QVERIFY(requestCount("evaluationinfo/SetRecord") >= 1);
        QCOMPARE(requestCount("files/Upload"), 2);

        // The lesson type went to the cloud as the type it is, and stays the lesson's.
        lessonTypeReads(a, "新课");
        if (QTest::currentTestFailed())
            return;
        // A new lesson after editing this one: A's default activity set, nothing else chosen.
        aNewLessonStartsFromTheDefaults(a,
            { "已选: " + m_facts.activitySet, QStringLiteral("已选: (无)"), QStringLiteral("已选: (无)") });
        if (QTest::currentTestFailed())
            return;

        // Shared with B, chosen from A's organisation.
        UI_VERIFY(a, ui.click(row + "/shareButton"));
        UI_VERIFY(a, ui.waitFor("shareDialog", "opened", true));
        UI_VERIFY(a, ui.waitFor("searchResult", "text", "我的机构"));
        // The school and its groups: never A herself, and B once, though in the school and a group.
        const QString member = QStringLiteral("shareDialog/member_") + teacherB().name;
        UI_VERIFY(a, ui.waitForItem(member));
        QCOMPARE(ui.count("shareDialog/member_" + teacherA().name), 0);
        QCOMPARE(ui.count(member), 1);
        // A search in the cloud that finds no one, then one that finds B.
        UI_VERIFY(a, ui.typeText("shareSearchInput", "没有这位老师"));
        UI_VERIFY(a, ui.click("shareSearchButton"));
        UI_VERIFY(a, ui.waitFor("searchResult", "text", "没有找到", 30000));
        UI_VERIFY(a, ui.typeText("shareSearchInput", teacherB().realName));
        UI_VERIFY(a, ui.click("shareSearchButton"));
        UI_VERIFY(a, ui.waitFor("searchResult", "text", "搜索结果", 30000));
        UI_VERIFY(a, ui.waitForItem(member));
        QCOMPARE(ui.count("shareDialog/member_" + teacherA().name), 0);
        QCOMPARE(ui.count(member), 1);
        // The search cleared, B is chosen from A's school.
        UI_VERIFY(a, ui.click("shareSearchClear"));
        UI_VERIFY(a, ui.waitFor("searchResult", "text", "我的机构"));
        UI_VERIFY(a, ui.waitForItem(member));
        UI_VERIFY(a, ui.click(member));
        UI_VERIFY(a, ui.waitFor("selectedCount", "text", "已选 1 人"));
        UI_VERIFY(a, ui.grab(shot("share")));
        UI_VERIFY(a, ui.click("shareConfirm"));
        // The outcome names who received it, though the choice is cleared.
        UI_VERIFY(a, ui.waitFor("shareResult", "text", "分享成功: 已分享给 " + teacherB().realName, 120000));
        QCOMPARE(ui.property("selectedCount", "text").toString(), QStringLiteral("已选 0 人"));
        // What is ticked is what is counted: nobody.
        UI_VERIFY(a, ui.waitFor(member, "checked", false));
        QCOMPARE(requestCount("evaluationinfo/Share"), 1);
        UI_VERIFY(a, ui.click("shareClose"));
        UI_VERIFY(a, ui.waitFor("shareDialog", "visible", false));
    }

    // B signs in in a data folder of its own: after the synchronisation B's list shows A's lesson
    // and B's messages A's share.
    void teacherBSeesTheSharedLesson()
    {
        if (m_lessonName.isEmpty())
            QSKIP("no lesson was shared");
        m_b = startProgram(QStringLiteral("b"));
        QVERIFY(m_b);
        ProgramInstance& b = *m_b;
        UiDriver& ui = b.driver();
        UI_VERIFY(b, signIn(b, teacherB()));
        const QString row = QStringLiteral("lessonList/lessonRow#0");
        UI_VERIFY(b, ui.waitFor("lessonList", "count", 1, 120000));
        QCOMPARE(ui.property(row + "/lessonName", "text").toString(), m_lessonName);
        QVERIFY(ui.property(row + "/lessonTime", "text").toString().contains(teacherA().realName));
        // Another teacher's lesson: read, not evaluated, uploaded or shared again.
        QCOMPARE(ui.property(row + "/evaluateButton", "enabled").toBool(), false);
        QCOMPARE(ui.property(row + "/uploadButton", "enabled").toBool(), false);
        UI_VERIFY(b, ui.waitFor("messageList", "count", 1, 120000));
        UI_VERIFY(b,
            ui.waitFor(
                "messageList/messageRow#0/messageTitle", "text", teacherA().realName + " 分享了课程", 60000));
        QVERIFY(
            ui.property("messageList/messageRow#0/messageContent", "text").toString().contains(m_lessonName));
        UI_VERIFY(b, ui.grab(shot("home-shared")));

        // The colleague's copy keeps the lesson type through the cloud; a new lesson of B's after
        // opening it chooses none of A's templates (B has none).
        lessonTypeReads(b, "新课");
        if (QTest::currentTestFailed())
            return;
        aNewLessonStartsFromTheDefaults(
            b, { QStringLiteral("已选: (无)"), QStringLiteral("已选: (无)"), QStringLiteral("已选: (无)") });
    }

    // B edits the colleague's copy and presses 保存: the page says the copy is A's and cannot be
    // saved, and the row stays as the cloud gave it (uploaded, nothing held unsent), so that A's
    // later edits still reach B; B's remark went nowhere.
    void theColleaguesCopyIsNotSaved()
    {
        if (!m_b)
            QSKIP("teacher B has no lesson");
        ProgramInstance& b = *m_b;
        UiDriver& ui = b.driver();
        const QString row = QStringLiteral("lessonList/lessonRow#0");
        UI_VERIFY(b, ui.click(row + "/openButton"));
        UI_VERIFY(b, ui.waitForItem("lessonPage", 30000));
        UI_VERIFY(b, ui.typeText("remarkInput", "B 的备注"));
        UI_VERIFY(b, ui.click("saveLesson"));
        UI_VERIFY(b, ui.waitFor("lessonStatus", "visible", true));
        const QString said = ui.property("lessonStatus", "text").toString();
        QVERIFY2(said.startsWith("没有保存") && said.contains("同事分享") && said.contains("不能保存"),
            qPrintable(said));
        UI_VERIFY(b, ui.click("lessonBack"));
        UI_VERIFY(b, ui.waitForItem("homePage", 30000));
        UI_VERIFY(b, ui.waitFor(row + "/uploadState", "text", "已上传"));
        // Nothing of B's went into the account's database (its file and journal).
        int databases = 0;
        for (QDirIterator it(b.dataDir(), { "qkuser_*" }, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            ++databases;
            QVERIFY2(!TestSupport::readFile(it.next()).contains(QStringLiteral("B 的备注").toUtf8()),
                qPrintable(it.filePath()));
        }
        QVERIFY(databases > 0);
    }

    // B opens the lesson: material and record come from the cloud, the report shows the same
    // facts and the clip plays.
    void teacherBOpensTheReport()
    {
        if (!m_b)
            QSKIP("teacher B has no lesson to open");
        ProgramInstance& b = *m_b;
        UiDriver& ui = b.driver();
        UI_VERIFY(b, ui.click("lessonList/lessonRow#0/previewButton"));
        UI_VERIFY(b, ui.waitForItem("reportPage", 300000));
        QVERIFY(requestCount("files/Download") >= 2);
        RoadLesson::reportShows(ui, m_facts, m_shots, QStringLiteral("report-shared"));
        if (QTest::currentTestFailed())
            return;
        RoadLesson::clipPlays(b.dataDir(), m_facts);
    }

    // Deleting: B's deletion of A's shared lesson takes it off B's list alone; A's own deletion
    // withdraws it in the cloud.
    void deletingTheLesson()
    {
        if (!m_b)
            QSKIP("teacher B has no lesson");
        const QString row = QStringLiteral("lessonList/lessonRow#0");
        UiDriver& b = m_b->driver();
        UI_VERIFY(*m_b, b.click("reportBack"));
        UI_VERIFY(*m_b, b.waitForItem("homePage", 30000));
        UI_VERIFY(*m_b, b.click(row + "/deleteButton"));
        UI_VERIFY(*m_b, b.waitFor("deleteStatus", "text", "删除成功", 60000));
        UI_VERIFY(*m_b, b.waitFor("lessonList", "count", 0));
        QCOMPARE(requestCount("course/Delete"), 0);

        UiDriver& a = m_a->driver();
        UI_VERIFY(*m_a, a.click(row + "/deleteButton"));
        UI_VERIFY(*m_a, a.waitFor("deleteStatus", "text", "删除成功", 60000));
        UI_VERIFY(*m_a, a.waitFor("lessonList", "count", 0));
        QCOMPARE(requestCount("course/Delete"), 1);
        UI_VERIFY(*m_a, a.grab(shot("home-deleted")));
    }
};

QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"
