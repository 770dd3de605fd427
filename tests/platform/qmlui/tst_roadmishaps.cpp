#include "cloudsimprocess.h"
#include "programinstance.h"
#include "roadlesson.h"
#include "support/testsupport.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

// A driver call that must succeed, with the driver's reason and the program's output.
#define UI_VERIFY(call) PROGRAM_VERIFY(*m_program, call)

// The road of a lesson as an unlucky teacher goes it: a deck that is no presentation, an
// evaluation finished without a mark, a report left while it opens and then opened from the
// home page. Each shows its outcome, and nothing waits for ever.
class TestRoadMishaps : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    XvfbServer m_display;
    CloudSimProcess m_cloud;
    std::unique_ptr<ProgramInstance> m_program;
    QString m_browser;
    // Stands for the server of a picture that markup names.
    QTcpServer m_pictures;

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_cloud.start(m_root->path() + QStringLiteral("/cloud"), &error), qPrintable(error));
        m_program = std::make_unique<ProgramInstance>(m_root->path() + QStringLiteral("/a"));
        QVERIFY2(m_program->prepare(m_cloud.port(), m_cloud.certificate(), &error), qPrintable(error));
        // The browser writes down what it was started with.
        m_browser = m_root->path() + QStringLiteral("/browser");
        QVERIFY(TestSupport::writeFile(
            m_browser, QString("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"%1.args\"\n").arg(m_browser).toUtf8()));
        QFile::setPermissions(m_browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString configPath = m_program->appDir() + QStringLiteral("/config.xml");
        QString config = QString::fromUtf8(TestSupport::readFile(configPath));
        config.replace("</LocalReport>", "    <Browser>" + m_browser + "</Browser>\n    </LocalReport>");
        QVERIFY(QFile::remove(configPath) && TestSupport::writeFile(configPath, config.toUtf8()));
        QVERIFY2(m_program->start(m_display.display(), &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (!m_program || !m_program->isRunning())
            return;
        const QString failure = m_program->stopCleanly();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void brokenDeckEmptyEvaluationAndAReportLeftEarly()
    {
        UiDriver& ui = m_program->driver();
        const CloudSimProcess::Teacher teacher = m_cloud.teachers().at(0);
        UI_VERIFY(ui.waitForItem("signInPage", 60000));
        UI_VERIFY(ui.typeText("accountInput", teacher.name));
        UI_VERIFY(ui.typeText("passwordInput", teacher.password));
        UI_VERIFY(ui.click("loginButton"));
        UI_VERIFY(ui.waitForItem("homePage", 60000));

        // A file that starts like a presentation archive and is none.
        const QString deck = m_root->path() + QStringLiteral("/坏的.pptx");
        QFile file(deck);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray("PK\x03\x04 no presentation here", 26).repeated(80)) > 0);
        file.close();
        const QString shots = m_root->path() + QStringLiteral("/shots");
        QVERIFY(QDir().mkpath(shots));
        RoadLesson::Facts facts;
        RoadLesson::createLesson(ui, deck, m_program->dataDir(), shots, &facts);
        if (QTest::currentTestFailed()) {
            qWarning("--- program output ---\n%s", qPrintable(m_program->output().right(4000)));
            return;
        }

        // A second deck, a good one of eight slides (more than its strip shows at once), added to
        // the lesson afterwards.
        const QString goodDeck = m_root->path() + QStringLiteral("/好的.pptx");
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SLIDE_DATA "/eight-slides.pptx"), goodDeck));
        UI_VERIFY(ui.click("lessonList/lessonRow#0/openButton"));
        UI_VERIFY(ui.waitForItem("lessonPage", 30000));
        UI_VERIFY(ui.click("tabCoursewares"));
        RoadLesson::chooseDeck(ui, goodDeck);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("pptChooser", "visible", false));
        QCOMPARE(ui.count("courseware"), 2);
        UI_VERIFY(ui.click("saveLesson"));
        UI_VERIFY(ui.waitFor("lessonStatus", "text", "保存成功", 120000));
        UI_VERIFY(ui.click("lessonBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));

        // Both decks convert by themselves as the page opens, one after the other: the broken one
        // fails and says why, the good one waits its turn and then gets its pages, the clock
        // started meanwhile.
        UI_VERIFY(ui.click("lessonList/lessonRow#0/evaluateButton"));
        UI_VERIFY(ui.waitForItem("evaluationPage", 30000));
        UI_VERIFY(ui.click("tabCoursewares"));
        UI_VERIFY(ui.waitForItem("courseware#1/coursewareName"));
        QCOMPARE(ui.property("courseware#0/coursewareName", "text").toString(), QStringLiteral("坏的.pptx"));
        QCOMPARE(ui.property("courseware#1/coursewareName", "text").toString(), QStringLiteral("好的.pptx"));
        bool sawWaiting = false;
        bool started = false;
        QElapsedTimer converting;
        converting.start();
        while (ui.property("courseware#1", "pageCount").toInt() != 8 && converting.elapsed() < 300000) {
            // Read one after the other: the first deck read again, so that its end between the
            // two reads is not taken for two conversions at once.
            const QString first = ui.property("courseware#0/conversionState", "text").toString();
            const QString second = ui.property("courseware#1/conversionState", "text").toString();
            const QString firstAgain = ui.property("courseware#0/conversionState", "text").toString();
            QVERIFY2(!(first.startsWith("正在转换") && firstAgain.startsWith("正在转换")
                         && second.startsWith("正在转换")),
                qPrintable(first + " | " + second + " | " + firstAgain));
            QVERIFY2(second != QStringLiteral("转换失败"),
                qPrintable(ui.property("conversionFailure", "text").toString()));
            if (first.startsWith("正在转换") && second == QStringLiteral("等待转换"))
                sawWaiting = true;
            if (!started) {
                UI_VERIFY(ui.click("startClock"));
                started = true;
            }
            QTest::qWait(100);
        }
        QCOMPARE(ui.property("courseware#1", "pageCount").toInt(), 8);
        QVERIFY2(sawWaiting, "the good deck waited while the broken one converted");
        QCOMPARE(ui.property("courseware#0", "pageCount").toInt(), 0);
        UI_VERIFY(ui.waitFor("courseware#0/conversionState", "text", "转换失败"));
        const QString failure = ui.property("conversionFailure", "text").toString();
        QVERIFY2(failure.startsWith(QStringLiteral("课件转换失败: "))
                && failure.endsWith(QStringLiteral(" (坏的.pptx)"))
                && failure.contains(QStringLiteral("(错误 0x")) && !failure.contains('\n'),
            qPrintable(failure));
        UI_VERIFY(ui.waitFor("courseware#1/conversionState", "text", ""));
        QCOMPARE(ui.property("courseware#1/convertCourseware", "visible").toBool(), false);
        // 转换成图片 stays as the way to try the broken one again.
        QCOMPARE(ui.property("courseware#0/convertCourseware", "enabled").toBool(), true);
        QVERIFY2(ui.property("elapsed", "tickCount").toInt() >= 1, "the clock runs");
        UI_VERIFY(ui.grab(shots + QStringLiteral("/evaluation-conversion-failed.png")));

        // The lesson's copy of the deck becomes a presentation without a slide: its conversion
        // says so, and still no page is made.
        QString copied;
        QDirIterator found(m_program->dataDir(), QDir::Files, QDirIterator::Subdirectories);
        QStringList seen;
        while (found.hasNext()) {
            const QString path = found.next();
            seen << path;
            if (path.contains(QStringLiteral("/material/")) && path.endsWith(QStringLiteral("/坏的.pptx")))
                copied = path;
        }
        QVERIFY2(!copied.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY(QFile::remove(copied));
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SLIDE_DATA "/no-slides.pptx"), copied));
        UI_VERIFY(ui.waitFor("courseware#0/convertCourseware", "enabled", true));
        UI_VERIFY(ui.click("courseware#0/convertCourseware"));
        UI_VERIFY(ui.waitFor(
            "conversionFailure", "text", "课件里没有幻灯片, 没有可转换的页面 (坏的.pptx)", 300000));
        UI_VERIFY(ui.waitFor("courseware#0/conversionState", "text", "转换失败"));
        QCOMPARE(ui.property("courseware#0", "pageCount").toInt(), 0);
        QCOMPARE(ui.property("courseware#1", "pageCount").toInt(), 8);

        // The eight slides' strip is wider than its room: its scroll bar shows that it scrolls,
        // and dragged to its end it brings the last slide into view.
        const QString strip = QStringLiteral("courseware#1/coursewarePages");
        QTRY_COMPARE_WITH_TIMEOUT(ui.property(strip, "count").toInt(), 8, 30000);
        QVERIFY2(ui.property(strip, "contentWidth").toDouble() > ui.property(strip, "width").toDouble(),
            qPrintable(ui.property(strip, "contentWidth").toString()));
        const QString bar = strip + QStringLiteral("/coursewarePagesBar");
        UI_VERIFY(ui.waitFor(bar, "visible", true));
        QVERIFY2(ui.property(bar, "size").toDouble() < 1.0, qPrintable(ui.property(bar, "size").toString()));
        QVERIFY(ui.rect(bar).height() >= 4);
        QVERIFY(ui.rect(strip).contains(ui.rect(bar)));
        QCOMPARE(ui.property(strip, "atXBeginning").toBool(), true);
        UI_VERIFY(ui.drag(bar, int(ui.rect(strip).width()), 0));
        UI_VERIFY(ui.waitFor(strip, "atXEnd", true));
        QVERIFY(ui.property(strip, "contentX").toDouble() > 0);
        UI_VERIFY(ui.grab(shots + QStringLiteral("/evaluation-slide-strip.png")));

        // Finished without a mark: the record is saved and the report can be opened.
        RoadLesson::finishEvaluation(ui);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("evaluationStatus", "text", "评课已结束, 记录已保存", 120000));
        UI_VERIFY(ui.waitFor("openReport", "enabled", true));

        // The report left while it opens, then opened again from the lesson's row.
        UI_VERIFY(ui.click("openReport"));
        UI_VERIFY(ui.waitForItem("reportPage", 30000));
        UI_VERIFY(ui.click("reportBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        UI_VERIFY(ui.click("lessonList/lessonRow#0/previewButton"));
        UI_VERIFY(ui.waitForItem("reportPage", 60000));
        UI_VERIFY(ui.waitFor("reportPage", "pageState", "shown", 180000));
        UI_VERIFY(ui.waitFor("reportState", "text", "报告已显示"));
        // No mark, no activity and no segment: said so, never an empty list nor 活动段 0.
        QCOMPARE(
            ui.property("reportSummary", "text").toString(), QStringLiteral("标记 0 个, 活动: 没有活动"));
        UI_VERIFY(ui.click("reportBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
    }

    // A refusal, or activity names from a colleague's template, can hold markup: a label cut off
    // shows its whole text in a tooltip when the pointer rests on it, as typed, and the picture
    // the markup names is never fetched.
    void tooltipsShowOutsideTextAsIs_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("the cloud's refusal in the window's bar") << "busyMessage";
        QTest::newRow("the browser's outcome") << "browserResult";
        QTest::newRow("the report's summary") << "reportSummary";
    }

    void tooltipsShowOutsideTextAsIs()
    {
        QFETCH(QString, label);
        UiDriver& ui = m_program->driver();
        if (ui.count("reportPage") != 1) {
            UI_VERIFY(ui.click("lessonList/lessonRow#0/previewButton"));
            UI_VERIFY(ui.waitFor("reportPage", "pageState", "shown", 180000));
        }
        if (!m_pictures.isListening())
            QVERIFY(m_pictures.listen(QHostAddress::LocalHost));
        const QString text
            = QStringLiteral("不能同步: <img src=\"http://127.0.0.1:%1/%2\" width=300 height=120>")
                  .arg(m_pictures.serverPort())
                  .arg(label)
            + QStringLiteral(" 云端拒绝了这个请求").repeated(30);
        UI_VERIFY(ui.setProperty(label, "text", text));
        UI_VERIFY(ui.waitFor(label, "truncated", true));
        UI_VERIFY(ui.hover(label));
        // Shown twice: cut off in the label, and whole in its tooltip.
        QTRY_VERIFY_WITH_TIMEOUT(ui.shownTexts().count(text) >= 2, 20000);
        // The tooltip is laid out once shown, and would ask for its picture then.
        QVERIFY(!m_pictures.waitForNewConnection(3000));
        UI_VERIFY(ui.hover("reportBack"));
    }

    // The report server dies under the program, while a report page is shown, and another local
    // user takes its port: the program logs it; the page's 在浏览器中打开 starts no browser, so
    // the run's key reaches no command line, and says why; a report page opened afterwards says
    // the service is gone rather than load what the port now serves.
    void aReportServerThatDiesLeavesNoPageToTheSquatter()
    {
        UiDriver& ui = m_program->driver();
        if (ui.count("reportPage") != 1) {
            UI_VERIFY(ui.click("lessonList/lessonRow#0/previewButton"));
            UI_VERIFY(ui.waitFor("reportPage", "pageState", "shown", 180000));
        }
        // While the server serves, the page opens in the browser, through a file of the user's own.
        UI_VERIFY(ui.click("openInBrowser"));
        UI_VERIFY(ui.waitFor("browserResult", "text", "已在浏览器中打开", 30000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_browser + ".args"), 10000);
        QVERIFY(QFile::remove(m_browser + ".args"));
        const QString config = QString::fromUtf8(TestSupport::readFile(m_program->appDir() + "/config.xml"));
        const QRegularExpression reportPort("<LocalReport>[\\s\\S]*<Port>(\\d+)</Port>");
        const quint16 port = quint16(reportPort.match(config).captured(1).toUInt());
        QVERIFY(port != 0);
        qint64 node = 0;
        for (const QString& task : QDir(QString("/proc/%1/task").arg(m_program->processId()))
                                       .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QByteArray& child : TestSupport::readFile(
                     QString("/proc/%1/task/%2/children").arg(m_program->processId()).arg(task))
                                               .split(' ')) {
                if (TestSupport::readFile(
                        QString("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())))
                        .contains("server.js"))
                    node = child.trimmed().toLongLong();
            }
        }
        QVERIFY(node > 0);
        const QString logFolder = m_program->dataDir() + "/velmora/log/main";
        QCOMPARE(::kill(pid_t(node), SIGKILL), 0);
        auto logged = [&] {
            for (const QString& name : QDir(logFolder).entryList(QDir::Files)) {
                if (TestSupport::readFile(logFolder + "/" + name)
                        .contains("KxNodeServer, the report server ended"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(logged(), 30000);
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));

        UI_VERIFY(ui.click("openInBrowser"));
        UI_VERIFY(ui.waitFor("browserResult", "text", "不能在浏览器中打开报告: 本地报告服务没有运行", 30000));
        QVERIFY2(
            !QFileInfo::exists(m_browser + ".args"), TestSupport::readFile(m_browser + ".args").constData());
        UI_VERIFY(ui.click("reportBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));

        UI_VERIFY(ui.click("lessonList/lessonRow#0/previewButton"));
        UI_VERIFY(ui.waitForItem("reportPage", 60000));
        UI_VERIFY(ui.waitFor("reportPage", "pageState", "failed", 60000));
        UI_VERIFY(ui.waitFor("reportState", "text", "报告页面没有显示: 本地报告服务没有运行"));
        squatter.waitForNewConnection(0);
        QVERIFY(!squatter.hasPendingConnections());
        UI_VERIFY(ui.click("reportBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
    }
};

QTEST_GUILESS_MAIN(TestRoadMishaps)
#include "tst_roadmishaps.moc"
