#include "cloudsimprocess.h"
#include "programinstance.h"
#include "roadlesson.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A driver call that must succeed, with the driver's reason and the program's output.
#define UI_VERIFY(call) PROGRAM_VERIFY(*m_program, call)

namespace {
// Conversions, cloud calls and saves under a loaded machine (the driver stretches its own limits
// for a sanitized build); the test's own waits, for those and for what the page shows at once.
constexpr int kLongMs = 120000;
constexpr int kLongWaitMs = kLongMs * kUiTimeScale;
constexpr int kShortWaitMs = 10000 * kUiTimeScale;

QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(TestSupport::readFile(path)).object();
}

// What a record file (the finished one, or the one a running evaluation keeps) holds of the
// time line: the marks' seconds in order, the clips named by the mark at each second, the lesson
// time and the teacher's positions.
struct KeptEvaluation {
    QList<int> marks;
    QMap<int, QStringList> clips;
    // Each clip's length as it was kept (its file's own, in whole seconds), by its file name.
    QMap<QString, int> clipSeconds;
    int tickCount = -1;
    int teacherPoints = 0;
};

KeptEvaluation readKept(const QString& recordFolder, const QString& file)
{
    KeptEvaluation kept;
    const QJsonObject top = readJson(recordFolder + QLatin1Char('/') + file);
    if (top.isEmpty())
        return kept;
    const QJsonObject evaluation = top.value("evaluationRecord").toObject();
    kept.tickCount = evaluation.value("tickCount").toInt(-1);
    kept.teacherPoints = top.value("teacherMovingPoints").toArray().size();
    for (const QJsonValue& v : evaluation.value("records").toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value("nodetype").toInt() != 1)
            continue;
        const int tick = r.value("timeTick").toInt();
        kept.marks << tick;
        const QString board = r.value("mutidatafile").toObject().value("name").toString();
        if (board.isEmpty())
            continue;
        for (const QJsonValue& c :
            readJson(recordFolder + "/mutidata/" + board).value("videoData").toArray()) {
            const QString url = c.toObject().value("url").toString();
            kept.clips[tick] << url;
            kept.clipSeconds.insert(url, c.toObject().value("videolength").toInt());
        }
    }
    return kept;
}

// The clips in a record's video folder, by file name, sorted.
QStringList videosIn(const QString& recordFolder)
{
    QStringList videos = QDir(recordFolder + QStringLiteral("/video")).entryList({ "*.mp4" }, QDir::Files);
    videos.sort();
    return videos;
}

// The clips there now that were not there before.
QStringList newVideos(const QString& recordFolder, const QStringList& before)
{
    QStringList videos = videosIn(recordFolder);
    for (const QString& v : before)
        videos.removeAll(v);
    return videos;
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

// A live lesson on the evaluation page as a teacher goes it, in a window of the smallest size the
// program is made for (1024x720): leaving a running evaluation asks first, the teacher's positions
// stand where they were set, a score stays within its item's points, nothing covers or cuts off
// another, a mark late in the lesson is reached on the time line, an evaluation killed with
// the program is found again after a restart, and an end that cannot keep the record says why.
class TestRoadEvaluation : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    XvfbServer m_display;
    CloudSimProcess m_cloud;
    std::unique_ptr<ProgramInstance> m_program;
    RoadLesson::Facts m_facts;
    // Screenshots of the steps: VELMORA_SHOT_DIR (environment), else the road's own folder.
    QString m_shots;
    // Why the last clockReaches() failed.
    QString m_clockError;

    bool signIn()
    {
        UiDriver& ui = m_program->driver();
        const CloudSimProcess::Teacher teacher = m_cloud.teachers().at(0);
        return ui.waitForItem(QStringLiteral("signInPage"), 60000)
            && ui.typeText(QStringLiteral("accountInput"), teacher.name)
            && ui.typeText(QStringLiteral("passwordInput"), teacher.password)
            && ui.click(QStringLiteral("loginButton")) && ui.waitForItem(QStringLiteral("homePage"), 60000);
    }

    bool startProgram(QString* error) { return m_program->start(m_display.display(), error); }

    // The running evaluation's page, started when it is not: the lesson's row → 评课 → 开始.
    void openRunningEvaluation()
    {
        UiDriver& ui = m_program->driver();
        if (ui.property("velmoraWindow", "currentPage").toString() != QLatin1String("evaluation")) {
            UI_VERIFY(ui.click("lessonList/lessonRow#0/evaluateButton"));
            UI_VERIFY(ui.waitForItem("evaluationPage", 30000));
        }
        if (ui.property("startClock", "enabled").toBool()) {
            UI_VERIFY(ui.click("startClock"));
            UI_VERIFY(ui.waitFor("startClock", "enabled", false));
        }
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        UI_VERIFY(ui.click("tabMarks"));
    }

    // Whether the lesson's clock reached the second within the time it takes to run there and a
    // long while more; else m_clockError says where it stood. Read from here: a wait in the
    // program for the very second misses it when a starved machine delivers the wait a second late.
    bool clockReaches(int seconds)
    {
        UiDriver& ui = m_program->driver();
        int now = ui.property("elapsed", "tickCount").toInt();
        const qint64 limitMs = qint64(qMax(0, seconds - now)) * 1000 + kLongMs;
        QElapsedTimer waited;
        waited.start();
        while (now < seconds) {
            if (waited.elapsed() > limitMs) {
                m_clockError = QStringLiteral("the lesson's clock stood at %1 s after %2 ms, not at %3 s: %4")
                                   .arg(now)
                                   .arg(waited.elapsed())
                                   .arg(seconds)
                                   .arg(ui.lastError());
                return false;
            }
            QTest::qWait(100);
            now = ui.property("elapsed", "tickCount").toInt();
        }
        return true;
    }

    // A mark inserted at a second of the lesson, of the activity type at `type`.
    void insertMark(int second, int type)
    {
        UiDriver& ui = m_program->driver();
        QVERIFY2(clockReaches(second), qPrintable(m_clockError));
        const int before = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.setProperty("insertSecond", "value", second));
        UI_VERIFY(ui.click("insertMark"));
        UI_VERIFY(ui.waitFor("marks", "count", before + 1));
        UI_VERIFY(ui.click(QStringLiteral("activityTypes/activityType#%1").arg(type)));
    }

    // A mark now (打点), current, with a recording of the synthetic camera started for it and
    // running for `seconds` of the lesson clock; the mark's second.
    int markWithRecording(int seconds)
    {
        UiDriver& ui = m_program->driver();
        // The kept record's marks are told apart here by their second, so the new one waits for
        // the clock to pass the latest: after 继续 the clock goes on from the second the running
        // save kept, which can be that of the mark made just before the restart.
        int latest = -1;
        for (int i = 0, n = ui.count("timeLine/mark"); i < n; ++i)
            latest = qMax(latest, ui.property(QStringLiteral("timeLine/mark#%1").arg(i), "timeTick").toInt());
        if (!clockReaches(latest + 1)) {
            QTest::qFail(qPrintable(m_clockError), __FILE__, __LINE__);
            return -1;
        }
        const int rows = ui.property("marks", "count").toInt();
        const bool marked = ui.click("addMark") && ui.waitFor("marks", "count", rows + 1);
        // The latest mark of the lesson, and the current one: the clip goes with it.
        const int mark
            = ui.property(QStringLiteral("timeLine/mark#%1").arg(ui.count("timeLine/mark") - 1), "timeTick")
                  .toInt();
        const bool started
            = marked && ui.waitFor("startRecording", "enabled", true) && ui.click("startRecording");
        const int begin = ui.property("elapsed", "tickCount").toInt();
        if (!started || !clockReaches(begin + seconds)) {
            QTest::qFail(qPrintable(started ? m_clockError : ui.lastError()), __FILE__, __LINE__);
            return -1;
        }
        return mark;
    }

    // The program started again, signed in, on the lesson's evaluation page.
    void restartOnTheLesson()
    {
        UiDriver& ui = m_program->driver();
        QString error;
        QVERIFY2(startProgram(&error), qPrintable(error));
        UI_VERIFY(signIn());
        UI_VERIFY(ui.waitFor("lessonList/lessonRow#0/lessonName", "text", m_facts.courseName, 30000));
        UI_VERIFY(ui.click("lessonList/lessonRow#0/evaluateButton"));
        UI_VERIFY(ui.waitForItem("evaluationPage", 30000));
    }

    // Where this second of the lesson stands on the time line.
    double timeLineX(int second)
    {
        UiDriver& ui = m_program->driver();
        return ui.property("timeLine", "origin").toDouble()
            + second * ui.property("timeLine", "secondWidth").toDouble();
    }

    // Does the time line's view show this second of the lesson?
    bool timeLineShows(int second)
    {
        UiDriver& ui = m_program->driver();
        const double x = timeLineX(second);
        const double from = ui.property("timeLineView", "contentX").toDouble();
        const double width = ui.property("timeLineView", "width").toDouble();
        return x >= from && x <= from + width;
    }

    // Clicks the mark at that second, once the time line's view is brought to it: after a restart
    // the view follows the clock, which may have run far past an early mark on a busy machine.
    bool clickMarkAt(int second)
    {
        UiDriver& ui = m_program->driver();
        const QString mark = markAt(second);
        if (mark.isEmpty())
            return false;
        if (!timeLineShows(second)) {
            const double width = ui.property("timeLineView", "width").toDouble();
            if (!ui.setProperty("timeLineView", "contentX", qMax(0.0, timeLineX(second) - width / 2)))
                return false;
        }
        return ui.click(mark);
    }

    // The item lies wholly inside the window.
    void insideWindow(const QString& item)
    {
        UiDriver& ui = m_program->driver();
        const double width = ui.property("velmoraWindow", "width").toDouble();
        const double height = ui.property("velmoraWindow", "height").toDouble();
        const QRectF r = ui.rect(item);
        QVERIFY2(r.width() > 0, qPrintable(item + ": " + ui.lastError()));
        QVERIFY2(r.left() >= 0 && r.top() >= 0 && r.right() <= width && r.bottom() <= height,
            qPrintable(item + QStringLiteral(" at ") + rectText(r)));
    }

    // The mark on the time line at that second; empty when there is none.
    QString markAt(int second)
    {
        UiDriver& ui = m_program->driver();
        for (int i = 0; i < ui.count("timeLine/mark"); ++i) {
            const QString mark = QStringLiteral("timeLine/mark#%1").arg(i);
            if (ui.property(mark, "timeTick").toInt() == second)
                return mark;
        }
        return {};
    }

    // Chooses an end of the current mark's track in its chooser ("trackStartKind" or
    // "trackEndKind"): 1 the class, 2 a group, 3 the teacher.
    void chooseTrack(const QString& chooser, int kind)
    {
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.click(chooser));
        UI_VERIFY(ui.waitForItem(QStringLiteral("trackChoice#%1").arg(kind)));
        UI_VERIFY(ui.click(QStringLiteral("trackChoice#%1").arg(kind)));
        UI_VERIFY(ui.waitFor(chooser, "currentIndex", kind));
    }

    // Takes the mark at that second away again, so that the cases after this one find the time
    // line as it was.
    void removeMarkAt(int second)
    {
        UiDriver& ui = m_program->driver();
        const QString mark = markAt(second);
        if (mark.isEmpty())
            return;
        const int before = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.click(mark));
        UI_VERIFY(ui.waitFor(mark, "current", true));
        UI_VERIFY(ui.click("removeMark"));
        UI_VERIFY(ui.waitFor("marks", "count", before - 1));
    }

    // The time as the page writes it.
    static QString timeText(int seconds)
    {
        return QStringLiteral("%1:%2")
            .arg(seconds / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        if (qEnvironmentVariableIsSet("VELMORA_ROAD_KEEP")) {
            m_root->setAutoRemove(false);
            qInfo("the road's folders stay in %s", qPrintable(m_root->path()));
        }
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_cloud.start(m_root->path() + QStringLiteral("/cloud"), &error), qPrintable(error));
        m_program = std::make_unique<ProgramInstance>(m_root->path() + QStringLiteral("/a"));
        QVERIFY2(m_program->prepare(m_cloud.port(), m_cloud.certificate(), &error) && startProgram(&error),
            qPrintable(error));
        UiDriver& ui = m_program->driver();
        UI_VERIFY(signIn());
        // The smallest window the pages are laid out for.
        QCOMPARE(ui.property("velmoraWindow", "width").toInt(), 1024);
        QCOMPARE(ui.property("velmoraWindow", "height").toInt(), 720);

        const QString deck = m_root->path() + QStringLiteral("/三角形的面积.pptx");
        QVERIFY(QFile::copy(
            TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx"), deck));
        m_shots = qEnvironmentVariable("VELMORA_SHOT_DIR", m_root->path() + QStringLiteral("/shots"));
        QVERIFY(QDir().mkpath(m_shots));
        RoadLesson::createLesson(ui, deck, m_program->dataDir(), m_shots, &m_facts);
        if (QTest::currentTestFailed())
            qWarning("--- program output ---\n%s", qPrintable(m_program->output().right(4000)));
    }

    // A case that failed after stopping the program leaves the next on a program again.
    void init()
    {
        if (m_program && !m_program->isRunning())
            restartOnTheLesson();
    }

    void cleanupTestCase()
    {
        if (!m_program || !m_program->isRunning())
            return;
        const QString failure = m_program->stopCleanly();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // 放弃, 返回, 结束 and closing the window each ask first and name what the evaluation holds
    // (返回 also offers to keep it); staying keeps the evaluation running with its mark, and 放弃
    // agreed to empties it.
    void leavingARunningEvaluationAsksFirst()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        insertMark(1, 0);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("filterCount", "text", "显示 1 / 1"));
        // Each 打点 is listed, and counted with what is listed.
        for (int marks = 2; marks <= 3; ++marks) {
            UI_VERIFY(ui.click("addMark"));
            UI_VERIFY(ui.waitFor("marks", "count", marks));
            UI_VERIFY(ui.waitFor("filterCount", "text", QStringLiteral("显示 %1 / %1").arg(marks)));
        }

        const char* ways[] = { "cancelEvaluation", "evaluationBack", "finishClock", "closeButton" };
        for (const char* way : ways) {
            UI_VERIFY(ui.click(way));
            UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
            const QString question = ui.property("leaveText", "text").toString();
            QVERIFY2(question.contains(QStringLiteral("3 个标记")),
                qPrintable(QString::fromLatin1(way) + ": " + question));
            QCOMPARE(ui.property("leaveKeep", "visible").toBool(), qstrcmp(way, "evaluationBack") == 0);
            UI_VERIFY(ui.grab(m_shots + QStringLiteral("/evaluation-leave-") + QLatin1String(way)
                + QStringLiteral(".png")));
            UI_VERIFY(ui.click("leaveStay"));
            UI_VERIFY(ui.waitFor("leaveDialog", "visible", false));
            QCOMPARE(ui.property("velmoraWindow", "visible").toBool(), true);
            QCOMPARE(ui.property("velmoraWindow", "currentPage").toString(), QStringLiteral("evaluation"));
            QCOMPARE(ui.property("marks", "count").toInt(), 3);
            QCOMPARE(ui.property("finishClock", "enabled").toBool(), true);
        }

        // Agreed to, 放弃 throws the evaluation away: no mark, the clock back at the start.
        UI_VERIFY(ui.click("cancelEvaluation"));
        UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
        UI_VERIFY(ui.click("leaveConfirm"));
        UI_VERIFY(ui.waitFor("marks", "count", 0));
        UI_VERIFY(ui.waitFor("startClock", "enabled", true));
        QCOMPARE(ui.property("elapsed", "tickCount").toInt(), 0);
        // Nothing is listed, and the count says so.
        UI_VERIFY(ui.waitFor("filterCount", "text", "显示 0 / 0"));
    }

    // 返回 with 保留并返回: the page goes home at once with the evaluation written to its record on
    // disk as it was left (the mark set just before), the lesson's row says it was interrupted,
    // and 评课 offers to go on (继续) from the time it was left at, with its marks.
    void keptEvaluationGoesOnLater()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        insertMark(qMax(1, ui.property("elapsed", "tickCount").toInt()), 0);
        if (QTest::currentTestFailed())
            return;
        QList<int> marks;
        for (int i = 0; i < ui.count("timeLine/mark"); ++i)
            marks << ui.property(QStringLiteral("timeLine/mark#%1").arg(i), "timeTick").toInt();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        UI_VERIFY(ui.click("evaluationBack"));
        UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
        const int leftAt = ui.property("elapsed", "tickCount").toInt();
        UI_VERIFY(ui.click("leaveKeep"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        QCOMPARE(ui.property("velmoraWindow", "currentPage").toString(), QStringLiteral("home"));
        // Written on leaving, not only by the saves every few seconds.
        const KeptEvaluation kept = readKept(recordFolder, "running.json");
        QCOMPARE(kept.marks, marks);
        QVERIFY2(
            kept.tickCount >= leftAt, qPrintable(QStringLiteral("%1 < %2").arg(kept.tickCount).arg(leftAt)));
        UI_VERIFY(ui.waitFor("lessonList/lessonRow#0/lessonEvaluation", "text", "评课中断"));
        UI_VERIFY(ui.grab(m_shots + QStringLiteral("/home-interrupted.png")));

        UI_VERIFY(ui.click("lessonList/lessonRow#0/evaluateButton"));
        UI_VERIFY(ui.waitForItem("evaluationPage", 30000));
        const QString at = QStringLiteral("%1:%2")
                               .arg(kept.tickCount / 60, 2, 10, QLatin1Char('0'))
                               .arg(kept.tickCount % 60, 2, 10, QLatin1Char('0'));
        UI_VERIFY(ui.waitFor("startClock", "text", "继续 " + at));
        // The clock stood still while the teacher was away: the record on disk is as it was left.
        QCOMPARE(readKept(recordFolder, "running.json").tickCount, kept.tickCount);
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        QCOMPARE(ui.count("timeLine/mark"), marks.size());
        for (int i = 0; i < marks.size(); ++i)
            QCOMPARE(ui.property(QStringLiteral("timeLine/mark#%1").arg(i), "timeTick").toInt(), marks.at(i));
        UI_VERIFY(ui.click("tabMarks"));
    }

    // A mark at the lesson's very start shows whole on the time line, with its number, also when
    // the view is brought to it from the record list.
    void aMarkAtTheStartShowsWhole()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const int before = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.setProperty("insertSecond", "value", 0));
        UI_VERIFY(ui.click("insertMark"));
        UI_VERIFY(ui.waitFor("marks", "count", before + 1));
        UI_VERIFY(ui.waitFor("timeLine/mark#0", "timeTick", 0));
        UI_VERIFY(ui.click("recordList/recordRow#0"));
        UI_VERIFY(ui.waitFor("timeLine/mark#0", "current", true));
        QTRY_VERIFY2_WITH_TIMEOUT(timeLineShows(0), "the time line shows the lesson's start", kShortWaitMs);
        const QRectF view = ui.rect("timeLineView");
        for (const char* part : { "timeLine/mark#0", "timeLine/mark#0/markNumber" }) {
            const QRectF r = ui.rect(part);
            QVERIFY2(r.width() > 0 && view.contains(r),
                qPrintable(QString::fromLatin1(part) + " at " + rectText(r) + " in " + rectText(view)));
        }
    }

    // The seat map takes the tab's height above the status bar; a class larger than that scrolls,
    // its bar shown, until the map's last row stands inside the tab.
    void theSeatMapScrollsIntoView()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.click("tabSeats"));
        UI_VERIFY(ui.waitForItem("seatMap/seat#0"));
        const QRectF view = ui.rect("seatsScroll");
        const QRectF status = ui.rect("evaluationStatus");
        QVERIFY2(view.width() > 0 && view.bottom() <= status.top(),
            qPrintable(rectText(view) + " above " + rectText(status) + ": " + ui.lastError()));
        if (ui.rect("seatMap").bottom() > view.bottom()) {
            UI_VERIFY(ui.waitFor("seatsScrollBar", "visible", true));
            const double size = ui.property("seatsScrollBar", "size").toDouble();
            UI_VERIFY(ui.setProperty("seatsScrollBar", "position", 1.0 - size));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(ui.rect("seatMap").bottom() <= view.bottom(),
            qPrintable(rectText(ui.rect("seatMap")) + " in " + rectText(view)), kShortWaitMs);
        UI_VERIFY(ui.setProperty("seatsScrollBar", "position", 0.0));
        UI_VERIFY(ui.click("tabMarks"));
    }

    // Two positions set at two places of the plan are drawn there, apart, as the record keeps them.
    void teacherPositionsStandWhereTheyWereSet()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.click("tabSeats"));
        UI_VERIFY(ui.waitForItem("teacherPlan"));
        const double width = ui.property("teacherPlan", "width").toDouble();
        const double height = ui.property("teacherPlan", "height").toDouble();
        const QPoint offsets[]
            = { QPoint(-int(width) / 3, -int(height) / 4), QPoint(int(width) / 4, int(height) / 3) };
        for (const QPoint& by : offsets)
            UI_VERIFY(ui.clickAt("teacherPlan", by.x(), by.y()));
        UI_VERIFY(ui.waitFor("teacherPointCount", "text", "2 个位置"));
        for (int i = 0; i < 2; ++i) {
            const QString point = QStringLiteral("teacherPlan/teacherPoint#%1").arg(i);
            // In hundredths of the plan, as the model keeps them.
            const double planX = 100.0 * (width / 2 + offsets[i].x()) / width;
            const double planY = 100.0 * (height / 2 + offsets[i].y()) / height;
            QVERIFY2(qAbs(ui.property(point, "planX").toDouble() - planX) <= 1.5,
                qPrintable(point + ": " + ui.property(point, "planX").toString()));
            QVERIFY2(qAbs(ui.property(point, "planY").toDouble() - planY) <= 1.5,
                qPrintable(point + ": " + ui.property(point, "planY").toString()));
            // The dot's centre is where the plan was clicked.
            const QRectF dot = ui.rect(point);
            const QRectF plan = ui.rect("teacherPlan");
            const QPointF clicked = plan.center() + offsets[i];
            QVERIFY2(qAbs(dot.center().x() - clicked.x()) <= 2 && qAbs(dot.center().y() - clicked.y()) <= 2,
                qPrintable(point + QStringLiteral(" at ") + rectText(dot)
                    + QStringLiteral(", clicked at %1, %2").arg(clicked.x()).arg(clicked.y())));
        }
        UI_VERIFY(ui.click("tabMarks"));
    }

    // An item worth 10 points (the set's default) takes no score above 10, however often its score
    // is raised; a score typed into the box is taken, committed by Return or by Tab as a teacher
    // would; the average shows the score kept.
    void overallScoreStaysWithinThePoints_data()
    {
        QTest::addColumn<QString>("typed"); // empty: raised by the box's arrow 13 times
        QTest::addColumn<QString>("commit");
        QTest::addColumn<int>("score");
        QTest::newRow("raised past the points") << QString() << QString() << 10;
        QTest::newRow("typed, Return") << "7"
                                       << "\n"
                                       << 7;
        QTest::newRow("typed, Tab") << "4"
                                    << "\t" << 4;
        QTest::newRow("typed, the item's points") << "10"
                                                  << "\n"
                                                  << 10;
    }

    void overallScoreStaysWithinThePoints()
    {
        QFETCH(QString, typed);
        QFETCH(QString, commit);
        QFETCH(int, score);
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.click("tabOverall"));
        const QString spin = QStringLiteral("overallItem#0/overallSubItem#0/overallSubScore");
        UI_VERIFY(ui.waitForItem(spin));
        QCOMPARE(ui.property(spin, "points").toInt(), 10);
        if (typed.isEmpty()) {
            // The raising arrow stands at the box's right end.
            const int arrow = ui.property(spin, "width").toInt() / 2 - 8;
            for (int i = 0; i < 13; ++i)
                UI_VERIFY(ui.clickAt(spin, arrow, 0));
        } else {
            UI_VERIFY(ui.typeText(spin, typed));
            UI_VERIFY(ui.typeKeys(commit));
        }
        UI_VERIFY(ui.waitFor(spin, "value", score));
        UI_VERIFY(ui.waitFor(spin, "score", score));
        UI_VERIFY(ui.waitFor("overallScore", "text", QStringLiteral("平均分 %1.0, 未评 0 项").arg(score)));
        UI_VERIFY(ui.click("tabMarks"));
    }

    // 插入环节 puts the segment at the clock's second, whichever mark is current, or at the
    // second typed beside it.
    void aSegmentStartsAtTheClock()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const int early = ui.property("elapsed", "tickCount").toInt() + 2;
        QVERIFY2(clockReaches(early + 6), qPrintable(m_clockError));
        insertMark(early, 0);
        if (QTest::currentTestFailed())
            return;
        const auto segmentsAt = [&](int second) {
            int found = 0;
            for (int i = 0; i < ui.count("timeLine/segmentMark"); ++i)
                found += ui.property(QStringLiteral("timeLine/segmentMark#%1").arg(i), "timeTick").toInt()
                    == second;
            return found;
        };
        UI_VERIFY(ui.setProperty("segmentSecond", "text", QString()));
        UI_VERIFY(ui.typeText("segmentName", "练习"));
        const int segments = ui.count("timeLine/segmentMark");
        const int before = ui.property("elapsed", "tickCount").toInt();
        UI_VERIFY(ui.click("insertSegment"));
        QTRY_COMPARE_WITH_TIMEOUT(ui.count("timeLine/segmentMark"), segments + 1, kShortWaitMs);
        const int after = ui.property("elapsed", "tickCount").toInt();
        const QString newest = QStringLiteral("timeLine/segmentMark#%1").arg(segments);
        const int at = ui.property(newest, "timeTick").toInt();
        QVERIFY2(at >= before && at <= after,
            qPrintable(QStringLiteral("the segment at %1, the clock at %2 to %3, the current mark at %4")
                           .arg(at)
                           .arg(before)
                           .arg(after)
                           .arg(early)));
        // The mark that was current stays current.
        UI_VERIFY(
            ui.waitFor("timeLine/mark#" + QString::number(ui.count("timeLine/mark") - 1), "current", true));

        // A second typed beside it.
        UI_VERIFY(ui.typeText("segmentSecond", QString::number(early + 1)));
        UI_VERIFY(ui.typeText("segmentName", "小结"));
        UI_VERIFY(ui.click("insertSegment"));
        QTRY_COMPARE_WITH_TIMEOUT(segmentsAt(early + 1), 1, kShortWaitMs);
        QCOMPARE(ui.property("timeLineResult", "text").toString(), QString());
        UI_VERIFY(ui.setProperty("segmentSecond", "text", QString()));
    }

    // In the window of 1024x720: a segment leaves its mark's number readable, the panels stay put
    // as the current mark's panel fills, and the time line's answers and the status read whole.
    void nothingCoversOrIsCutOff()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const int second = qMax(3, ui.property("elapsed", "tickCount").toInt());
        insertMark(second, 0);
        if (QTest::currentTestFailed())
            return;
        const QString mark = QStringLiteral("timeLine/mark#%1").arg(ui.count("timeLine/mark") - 1);
        UI_VERIFY(ui.waitFor(mark, "timeTick", second));
        const QRectF panelsBefore = ui.rect("recordList");

        // A segment at the mark's second, typed beside it.
        UI_VERIFY(ui.typeText("segmentSecond", QString::number(second)));
        UI_VERIFY(ui.typeText("segmentName", "新授"));
        UI_VERIFY(ui.click("insertSegment"));
        QString segmentPath;
        const auto segmentAtTheMark = [&] {
            for (int i = 0; i < ui.count("timeLine/segmentMark"); ++i) {
                const QString path = QStringLiteral("timeLine/segmentMark#%1").arg(i);
                if (ui.property(path, "timeTick").toInt() == second)
                    return path;
            }
            return QString();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(segmentPath = segmentAtTheMark()).isEmpty(), "a segment at the mark's second", kShortWaitMs);
        UI_VERIFY(ui.setProperty("segmentSecond", "text", QString()));
        const QRectF number = ui.rect(mark + "/markNumber");
        const QRectF segment = ui.rect(segmentPath);
        QVERIFY2(!number.isEmpty(), qPrintable(ui.lastError()));
        QVERIFY2(!number.intersects(segment),
            qPrintable(QStringLiteral("the number at %1, the segment at %2")
                           .arg(rectText(number), rectText(segment))));
        QVERIFY2(!ui.rect(mark).intersects(segment),
            qPrintable(rectText(ui.rect(mark)) + " " + rectText(segment)));

        // The mark's panel fills: its track from one seat to another, a long note; the list beside
        // it stays where it was.
        const int rows = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.click(QStringLiteral("recordList/recordRow#%1").arg(rows - 1)));
        UI_VERIFY(ui.waitFor(mark, "current", true));
        RoadLesson::trackFirstSeatToSecond(ui);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("tabMarks"));
        QVERIFY2(ui.property("seatTrack", "text").toString().contains(QStringLiteral("号")),
            qPrintable(ui.property("seatTrack", "text").toString()));
        UI_VERIFY(ui.typeText("markNotesText", "学生在小组里讨论三角形的面积怎样由平行四边形推出来"));
        UI_VERIFY(ui.click("markNotesAdd"));
        UI_VERIFY(ui.waitForItem("markNotes/note"));
        UI_VERIFY(ui.waitForItem("recordList"));
        const QRectF panelsAfter = ui.rect("recordList");
        QCOMPARE(panelsAfter.x(), panelsBefore.x());
        insideWindow("recordList");
        insideWindow("clipList");
        insideWindow("markSubject");

        // The refusals of the time line read whole, inside the window.
        const struct {
            int second;
            const char* refusal;
        } refused[] = { { second, "该时刻已有标记" }, { 100000, "不能插入到当前时间之后" } };
        for (const auto& r : refused) {
            UI_VERIFY(ui.setProperty("insertSecond", "value", r.second));
            UI_VERIFY(ui.click("insertMark"));
            UI_VERIFY(ui.waitFor("timeLineResult", "text", QString::fromUtf8(r.refusal)));
            insideWindow("timeLineResult");
            QCOMPARE(ui.property("timeLineResult", "truncated").toBool(), false);
        }
        insideWindow("evaluationStatus");
        QCOMPARE(ui.property("evaluationStatus", "truncated").toBool(), false);
        insideWindow("filterCount");
        insideWindow("startRecording");
        insideWindow("stopRecording");
        // The deck's row lies inside its panel, whose frame crosses no title.
        UI_VERIFY(ui.click("tabCoursewares"));
        UI_VERIFY(ui.waitForItem("courseware#0/coursewareName"));
        const QRectF deckPanel = ui.rect("coursewareBox");
        const QRectF deckTitle = ui.rect("courseware#0/coursewareName");
        QVERIFY2(deckPanel.contains(deckTitle), qPrintable(rectText(deckPanel) + " " + rectText(deckTitle)));
        // The button stands while the deck has no pictures (converting, or failed).
        if (ui.property("courseware#0/convertCourseware", "visible").toBool())
            insideWindow("courseware#0/convertCourseware");
        for (const char* tab : { "tabMarks", "tabSeats", "tabCoursewares", "tabOverall" }) {
            UI_VERIFY(ui.click(tab));
            UI_VERIFY(ui.grab(
                m_shots + QStringLiteral("/evaluation-") + QLatin1String(tab) + QStringLiteral(".png")));
        }
        UI_VERIFY(ui.click("tabMarks"));
    }

    // Ten minutes into the lesson the view follows the clock to a mark set then, with a scroll bar;
    // the first mark is reached again from the record list.
    void aMarkAtTenMinutesIsOnTheTimeLine()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        if (ui.property("marks", "count").toInt() == 0) {
            insertMark(1, 0);
            if (QTest::currentTestFailed())
                return;
        }
        const int first = ui.property("timeLine/mark#0", "timeTick").toInt();
        // The lesson's clock put at 10 minutes, as the model's clock takes it; it runs on from there.
        UI_VERIFY(ui.setProperty("evaluationPage", "em.tickCount", 600));
        QVERIFY2(clockReaches(600), qPrintable(m_clockError));
        // It shows minutes and seconds from there on, whenever this process looks.
        const QString shown = ui.property("elapsed", "text").toString();
        const int after = ui.property("elapsed", "tickCount").toInt();
        const QStringList parts = shown.split(QLatin1Char(':'));
        const int shownSeconds = parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
        QVERIFY2(parts.size() == 2 && parts[1].size() == 2 && shownSeconds >= 600 && shownSeconds <= after,
            qPrintable(QStringLiteral("%1 shown at %2 s").arg(shown).arg(after)));
        const int marks = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.setProperty("insertSecond", "value", 600));
        UI_VERIFY(ui.click("insertMark"));
        UI_VERIFY(ui.waitFor("marks", "count", marks + 1));
        const QString late = QStringLiteral("timeLine/mark#%1").arg(ui.count("timeLine/mark") - 1);
        UI_VERIFY(ui.waitFor(late, "timeTick", 600));
        QTRY_VERIFY2_WITH_TIMEOUT(timeLineShows(600), "the time line shows the mark at 10:00", kShortWaitMs);
        UI_VERIFY(ui.waitFor("timeLineScroll", "visible", true));
        // The mark's body lies in the view, and in the window.
        const QRectF view = ui.rect("timeLineView");
        const QRectF body = ui.rect(late);
        QVERIFY2(view.contains(body), qPrintable(rectText(view) + " " + rectText(body)));
        UI_VERIFY(ui.grab(m_shots + QStringLiteral("/evaluation-ten-minutes.png")));
        // Still following two seconds on.
        const int now = ui.property("elapsed", "tickCount").toInt();
        QVERIFY2(clockReaches(now + 2), qPrintable(m_clockError));
        QTRY_VERIFY2_WITH_TIMEOUT(timeLineShows(now + 2), "the time line follows the clock", kShortWaitMs);

        // Chosen in the record list, the first mark comes into view.
        UI_VERIFY(ui.click("recordList/recordRow#0"));
        QTRY_VERIFY2_WITH_TIMEOUT(timeLineShows(first), "the time line shows the first mark", kShortWaitMs);
        QVERIFY2(view.contains(ui.rect("timeLine/mark#0")), qPrintable(rectText(ui.rect("timeLine/mark#0"))));
        // And stays on it while the clock runs on.
        const int chosenAt = ui.property("elapsed", "tickCount").toInt();
        QVERIFY2(clockReaches(chosenAt + 3), qPrintable(m_clockError));
        QVERIFY2(timeLineShows(first), "the time line stays on the chosen mark");
    }

    // The track's choosers show the selected mark's own ends after stepping between marks.
    void theChoosersShowTheCurrentMark()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const int first = ui.property("elapsed", "tickCount").toInt() + 1;
        insertMark(first, 0);
        insertMark(first + 1, 1);
        if (QTest::currentTestFailed())
            return;
        // The second mark, current: from the teacher to a group.
        chooseTrack("trackStartKind", 3);
        chooseTrack("trackEndKind", 2);
        UI_VERIFY(ui.waitFor("seatTrack", "text", "轨迹: 教师 → 小组"));
        // Back to the first mark, which has no track.
        UI_VERIFY(ui.click(markAt(first)));
        UI_VERIFY(ui.waitFor(markAt(first), "current", true));
        UI_VERIFY(ui.waitFor("seatTrack", "text", "轨迹: 无 → 无"));
        QCOMPARE(ui.property("trackStartKind", "currentIndex").toInt(), 0);
        QCOMPARE(ui.property("trackEndKind", "currentIndex").toInt(), 0);
        UI_VERIFY(ui.click(markAt(first + 1)));
        UI_VERIFY(ui.waitFor(markAt(first + 1), "current", true));
        UI_VERIFY(ui.waitFor("trackStartKind", "currentIndex", 3));
        QCOMPARE(ui.property("trackEndKind", "currentIndex").toInt(), 2);
        QCOMPARE(ui.property("trackStartKind", "displayText").toString(), QStringLiteral("教师"));
        removeMarkAt(first + 1);
        removeMarkAt(first);
    }

    // The seat statistics name the whole class and a group as the report does ("全班", "小组"),
    // not by the numbers that stand for them.
    void theSeatStatisticsNameAsTheReport()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const int second = ui.property("elapsed", "tickCount").toInt() + 1;
        insertMark(second, 0);
        if (QTest::currentTestFailed())
            return;
        // From the whole class to a group, set on the mark's own track.
        UI_VERIFY(ui.setProperty("evaluationPage", "em.currentRecord.action.seatsTrack.startingType", 1));
        UI_VERIFY(ui.setProperty("evaluationPage", "em.currentRecord.action.seatsTrack.endingType", 2));
        UI_VERIFY(ui.waitFor("seatTrack", "text", "轨迹: 全班 → 小组"));
        // Read while its tab shows it.
        const QString type = ui.property("activityTypes/activityType#0", "text").toString();
        UI_VERIFY(ui.click("tabSeats"));
        UI_VERIFY(ui.click("updateSeatStatistics"));
        const QStringList expected { QStringLiteral("全班  %1  %2").arg(timeText(second), type),
            QStringLiteral("小组  %1  %2").arg(timeText(second), type) };
        const auto shown = [&] {
            QStringList rows;
            for (int i = 0; i < ui.count("seatStatistic"); ++i)
                rows << ui.property(QStringLiteral("seatStatistic#%1").arg(i), "text").toString();
            return rows;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shown().contains(expected.at(0)) && shown().contains(expected.at(1)),
            qPrintable(shown().join(" | ") + " without " + expected.join(" | ")), kShortWaitMs);
        UI_VERIFY(ui.click("tabMarks"));
        removeMarkAt(second);
    }

    // A second past 999 reads as a plain number.
    void numbersArePlain()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.setProperty("insertSecond", "value", 1000));
        UI_VERIFY(ui.waitFor("insertSecond", "displayText", "1000"));
        UI_VERIFY(ui.setProperty("insertSecond", "value", 0));
    }

    // The time in the question before an evaluation ends is the clock's, while it stays open.
    void theQuestionsTimeIsTheClocks()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.click("finishClock"));
        UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
        const int asked = ui.property("elapsed", "tickCount").toInt();
        QVERIFY2(clockReaches(asked + 2), qPrintable(m_clockError));
        const auto question = [&] { return ui.property("leaveText", "text").toString(); };
        QTRY_VERIFY2_WITH_TIMEOUT(
            question().contains("已评 " + timeText(ui.property("elapsed", "tickCount").toInt())),
            qPrintable(question() + " at " + timeText(ui.property("elapsed", "tickCount").toInt())),
            kShortWaitMs);
        UI_VERIFY(ui.click("leaveStay"));
        UI_VERIFY(ui.waitFor("leaveDialog", "visible", false));
    }

    // Killed (kill -9) during a running evaluation with marks, a teacher's position and a clip:
    // after a restart the lesson's evaluation offers to go on, and goes on from what its record
    // on disk kept, the clip playing.
    void killedEvaluationIsFoundAfterARestart()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        // A mark now, with a 3-second clip of the synthetic camera; a teacher's position.
        const int clipMark = markWithRecording(3);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("activityTypes/activityType#1"));
        UI_VERIFY(ui.click("stopRecording"));
        UI_VERIFY(ui.waitFor("clipList", "count", 1, 60000));
        const QStringList videos = QDir(recordFolder + "/video").entryList({ "*.mp4" }, QDir::Files);
        QCOMPARE(videos.size(), 1);
        RoadLesson::Facts clip;
        clip.clipFile = videos.first();
        const QString saved = ui.property("recordingState", "text").toString();
        // The file's own length: it started within the first of the three lesson seconds.
        clip.clipSeconds = saved.mid(saved.indexOf('(') + 1).section(' ', 0, 0).toInt();
        QVERIFY2(clip.clipSeconds >= 2, qPrintable(saved));
        UI_VERIFY(ui.click("tabSeats"));
        UI_VERIFY(ui.waitForItem("teacherPlan"));
        const int points = ui.count("teacherPlan/teacherPoint");
        UI_VERIFY(ui.clickAt("teacherPlan", 20, 10));
        QTRY_COMPARE_WITH_TIMEOUT(ui.count("teacherPlan/teacherPoint"), points + 1, kShortWaitMs);
        UI_VERIFY(ui.click("tabMarks"));
        QList<int> marks;
        for (int i = 0; i < ui.count("timeLine/mark"); ++i)
            marks << ui.property(QStringLiteral("timeLine/mark#%1").arg(i), "timeTick").toInt();
        QVERIFY(marks.contains(clipMark));

        // The running evaluation reaches its record on disk as it goes; then the program is killed.
        KeptEvaluation kept;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (kept = readKept(recordFolder, "running.json"),
                kept.marks == marks && kept.clips.value(clipMark) == QStringList { clip.clipFile }
                    && kept.teacherPoints == points + 1),
            "the running evaluation's record on disk holds its marks, the clip and the positions",
            kLongWaitMs);
        QVERIFY(m_program->kill());

        // Restarted and signed in, the lesson's evaluation offers to go on from where it was kept.
        restartOnTheLesson();
        if (QTest::currentTestFailed())
            return;
        const QString at = QStringLiteral("%1:%2")
                               .arg(kept.tickCount / 60, 2, 10, QLatin1Char('0'))
                               .arg(kept.tickCount % 60, 2, 10, QLatin1Char('0'));
        UI_VERIFY(ui.waitFor("startClock", "text", "继续 " + at));
        QVERIFY2(ui.property("evaluationStatus", "text").toString().contains(at),
            qPrintable(ui.property("evaluationStatus", "text").toString()));
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        QVERIFY2(clockReaches(kept.tickCount + 1), qPrintable(m_clockError));
        QCOMPARE(ui.count("timeLine/mark"), marks.size());
        for (int i = 0; i < marks.size(); ++i)
            QCOMPARE(ui.property(QStringLiteral("timeLine/mark#%1").arg(i), "timeTick").toInt(), marks.at(i));
        // The clip's mark shows its clip, which plays as long as it was recorded.
        const int row = ui.property("marks", "count").toInt() - 1;
        UI_VERIFY(ui.click(QStringLiteral("recordList/recordRow#%1").arg(row)));
        UI_VERIFY(ui.waitFor("clipList", "count", 1, 30000));
        RoadLesson::clipPlays(m_program->dataDir(), clip);
        UI_VERIFY(ui.click("tabSeats"));
        QTRY_COMPARE_WITH_TIMEOUT(ui.count("teacherPlan/teacherPoint"), points + 1, kShortWaitMs);
        UI_VERIFY(ui.click("tabMarks"));
    }

    // The strokes the running record keeps on disk: of the mark at `second`, the first page of the
    // first deck, the lesson's board as a whole and the first first-level item of the overall
    // evaluation, as "mark page overall item".
    QString boardStrokesOnDisk(int second) const
    {
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const auto strokesIn = [&](const QJsonObject& reference) {
            const QString name = reference.value("name").toString();
            if (name.isEmpty())
                return 0;
            const QString text = readJson(recordFolder + "/mutidata/" + name).value("noteData").toString();
            return QJsonDocument::fromJson(text.toUtf8()).object().value("strokes").toArray().size();
        };
        const QJsonObject top = readJson(recordFolder + "/running.json");
        int mark = 0;
        for (const QJsonValue& v : top.value("evaluationRecord").toObject().value("records").toArray())
            if (v.toObject().value("timeTick").toInt() == second
                && v.toObject().value("nodetype").toInt() == 1)
                mark = strokesIn(v.toObject().value("mutidatafile").toObject());
        const QJsonArray pages = top.value("coursewares").toArray().at(0).toObject().value("pages").toArray();
        const int page
            = pages.isEmpty() ? 0 : strokesIn(pages.at(0).toObject().value("boardData").toObject());
        const QJsonObject overallEvaluation = top.value("overallEvaluation").toObject();
        const int overall
            = strokesIn(overallEvaluation.value("overall").toObject().value("boardData").toObject());
        const int item = strokesIn(overallEvaluation.value("firstClassIndicatorSuit")
                                       .toArray()
                                       .at(0)
                                       .toObject()
                                       .value("boardData")
                                       .toObject());
        return QStringLiteral("%1 %2 %3 %4").arg(mark).arg(page).arg(overall).arg(item);
    }

    // A mark of the first type a second after the clock of the running evaluation; its second.
    int newMarkOnARunningEvaluation()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return -1;
        const int second = m_program->driver().property("elapsed", "tickCount").toInt() + 1;
        insertMark(second, 0);
        return second;
    }

    // A teacher draws on a slide, on a mark, on the lesson's board as a whole and on a first-level
    // item of the overall evaluation; the running save writes each into its board data file, and
    // after a kill -9, a restart and 继续 every drawing is back on its board.
    void drawingsAreKeptThroughAKill()
    {
        const int second = newMarkOnARunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        RoadLesson::drawOn(ui, "markScroll", "markBoard", 80, 20, 1);
        UI_VERIFY(ui.click("tabCoursewares"));
        UI_VERIFY(ui.waitFor("courseware#0", "pageCount", 3, kLongWaitMs));
        UI_VERIFY(ui.click("courseware#0/coursewarePage#0"));
        RoadLesson::drawOn(ui, "coursewareScroll", "pageBoard", 100, 50, 1);
        UI_VERIFY(ui.click("tabOverall"));
        RoadLesson::drawOn(ui, "overallScroll", "overallBoard", -60, 40, 1);
        RoadLesson::drawOn(ui, "overallScroll", "overallItem#0/overallItemBoard", 70, -30, 1);
        UI_VERIFY(ui.click("tabMarks"));
        if (QTest::currentTestFailed())
            return;

        // The running record names the four boards' files, each holding its stroke.
        QString written;
        QTRY_VERIFY2_WITH_TIMEOUT((written = boardStrokesOnDisk(second)) == QLatin1String("1 1 1 1"),
            qPrintable(
                "strokes of the mark, the page, the overall board and its first item on disk: " + written),
            kLongWaitMs);
        QVERIFY(m_program->kill());

        restartOnTheLesson();
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.waitFor("startClock", "enabled", true));
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        UI_VERIFY(ui.click("tabMarks"));
        QTRY_VERIFY_WITH_TIMEOUT(!markAt(second).isEmpty(), kShortWaitMs);
        UI_VERIFY(clickMarkAt(second));
        UI_VERIFY(ui.waitFor("markBoard", "strokeCount", 1));
        UI_VERIFY(ui.click("tabCoursewares"));
        UI_VERIFY(ui.click("courseware#0/coursewarePage#0"));
        UI_VERIFY(ui.waitFor("pageBoard", "strokeCount", 1));
        UI_VERIFY(ui.click("tabOverall"));
        UI_VERIFY(ui.waitFor("overallBoard", "strokeCount", 1));
        UI_VERIFY(ui.waitFor("overallItem#0/overallItemBoard", "strokeCount", 1));
        // The items' boards are the record's own: cleared for the cases after this one.
        UI_VERIFY(ui.click("overallItem#0/overallItemBoard/boardClear"));
        UI_VERIFY(ui.waitFor("overallItem#0/overallItemBoard", "strokeCount", 0));
        UI_VERIFY(ui.click("tabMarks"));
        removeMarkAt(second);
    }

    // 橡皮 takes away the stroke it touches and leaves the other; 清空 takes the rest. The running
    // save writes each change into the mark's board data file.
    void theEraserAndClearAreWritten()
    {
        const int second = newMarkOnARunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        // Two strokes from the board's centre, one to the right and one to the left.
        RoadLesson::drawOn(ui, "markScroll", "markBoard", 90, 25, 1);
        RoadLesson::drawOn(ui, "markScroll", "markBoard", -90, 25, 2);
        if (QTest::currentTestFailed())
            return;
        QString written;
        QTRY_VERIFY2_WITH_TIMEOUT((written = boardStrokesOnDisk(second)).startsWith(QLatin1String("2 ")),
            qPrintable("strokes of the mark on disk: " + written), kLongWaitMs);

        // The eraser on the right-hand stroke's end: that stroke goes, the other stays.
        UI_VERIFY(ui.click("markBoard/boardEraser"));
        UI_VERIFY(ui.waitFor("markBoard/boardEraser", "checked", true));
        UI_VERIFY(ui.clickAt("markBoard/boardCanvas", 90, 25));
        UI_VERIFY(ui.waitFor("markBoard", "strokeCount", 1));
        const QString left = ui.property("markBoard", "boardText").toString();
        const QJsonArray points = QJsonDocument::fromJson(left.toUtf8())
                                      .object()
                                      .value("strokes")
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value("points")
                                      .toArray();
        // The stroke left ends left of where it began.
        QVERIFY2(points.size() >= 4 && points.at(points.size() - 2).toDouble() < points.at(0).toDouble(),
            qPrintable(left));
        QTRY_VERIFY2_WITH_TIMEOUT((written = boardStrokesOnDisk(second)).startsWith(QLatin1String("1 ")),
            qPrintable("strokes of the mark on disk after the eraser: " + written), kLongWaitMs);

        // 清空 takes the rest, and the board takes no more than that.
        UI_VERIFY(ui.click("markBoard/boardClear"));
        UI_VERIFY(ui.waitFor("markBoard", "strokeCount", 0));
        QCOMPARE(ui.property("markBoard", "boardText").toString(), QString());
        UI_VERIFY(ui.waitFor("markBoard/boardClear", "enabled", false));
        QTRY_VERIFY2_WITH_TIMEOUT((written = boardStrokesOnDisk(second)).startsWith(QLatin1String("0 ")),
            qPrintable("strokes of the mark on disk after 清空: " + written), kLongWaitMs);
        UI_VERIFY(ui.click("markBoard/boardEraser"));
        UI_VERIFY(ui.waitFor("markBoard/boardEraser", "checked", false));
        removeMarkAt(second);
    }

    // Killed (kill -9) a moment after a clip was kept, seconds before the 10 s clock of the
    // running record would write again: the clip is on disk with its mark, and listed after the
    // restart and 继续.
    void killedRightAfterAClipIsKeptKeepsIt()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const QString running = recordFolder + QStringLiteral("/running.json");
        const QStringList videosBefore = videosIn(recordFolder);
        // Right after a write of the clock: its next one is some 10 s away.
        const QDateTime written = QFileInfo(running).lastModified();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(running).lastModified() != written, kLongWaitMs);
        const int mark = markWithRecording(2);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.click("stopRecording"));
        UI_VERIFY(ui.waitFor("clipList", "count", videosBefore.size() + 1, 30000));
        const QStringList videos = newVideos(recordFolder, videosBefore);
        QCOMPARE(videos.size(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(
            readKept(recordFolder, "running.json").clips.value(mark).contains(videos.first()),
            "the running record names the clip within two seconds of its keeping", 2000);
        QVERIFY(m_program->kill());

        restartOnTheLesson();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ui.property("startClock", "text").toString().startsWith(QStringLiteral("继续 ")),
            qPrintable(ui.property("startClock", "text").toString()));
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        UI_VERIFY(ui.waitFor("clipList", "count", videosBefore.size() + 1, 30000));
        bool listed = false;
        for (int i = 0; i < ui.count("clipList/clip"); ++i)
            listed = listed
                || ui.property(QStringLiteral("clipList/clip#%1").arg(i), "fileName") == videos.first();
        QVERIFY2(listed, qPrintable(videos.first()));
    }

    // Killed (kill -9) while the camera records a clip for a mark (录像中 00:05): after a restart
    // and 继续 the clip is recovered with its mark, listed with the length its file holds, and
    // the page says so.
    void killedWhileRecordingRecoversTheClip()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const QString running = recordFolder + QStringLiteral("/running.json");
        const QStringList videosBefore = videosIn(recordFolder);
        const int mark = markWithRecording(5);
        if (QTest::currentTestFailed())
            return;
        // 开始录像 itself had the running record name the recording.
        QVERIFY2(readJson(running).value("recording").toObject().value("file").toString().endsWith(".mp4"),
            qPrintable(QJsonDocument(readJson(running)).toJson()));
        QVERIFY(m_program->kill());

        restartOnTheLesson();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ui.property("startClock", "text").toString().startsWith(QStringLiteral("继续 ")),
            qPrintable(ui.property("startClock", "text").toString()));
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        UI_VERIFY(ui.click("tabMarks"));
        UI_VERIFY(ui.waitFor("clipList", "count", videosBefore.size() + 1, 30000));
        const QStringList videos = newVideos(recordFolder, videosBefore);
        QCOMPARE(videos.size(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(
            readKept(recordFolder, "running.json").clips.value(mark).contains(videos.first()),
            "the running record names the recovered clip with its mark", kShortWaitMs);
        const int seconds = readKept(recordFolder, "running.json").clipSeconds.value(videos.first());
        // Five seconds of the lesson clock, less the fragment the kill cut off.
        QVERIFY2(seconds >= 3, qPrintable(QString::number(seconds)));
        QCOMPARE(ui.property("recordingState", "text").toString(),
            QStringLiteral("中断时的录像已恢复 (%1 秒)").arg(seconds));
        listsEveryClip({ videos.first() });
    }

    // Ended by the system (SIGTERM, as at a shut-down) while a clip is being recorded: the clip is
    // kept with its mark, and the evaluation goes on after a restart with it.
    void endedWhileRecordingKeepsTheClip()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const QStringList videosBefore = videosIn(recordFolder);
        const int clipMark = markWithRecording(3);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_program->stop(), 0);

        // The clip lies in the record's video folder, named by its mark in the kept evaluation.
        const QStringList videos = newVideos(recordFolder, videosBefore);
        QCOMPARE(videos.size(), 1);
        const KeptEvaluation kept = readKept(recordFolder, "running.json");
        QCOMPARE(kept.clips.value(clipMark), QStringList { videos.first() });
        RoadLesson::Facts clip;
        clip.clipFile = videos.first();
        clip.clipSeconds = kept.clipSeconds.value(clip.clipFile);
        QVERIFY2(clip.clipSeconds >= 2, qPrintable(QString::number(clip.clipSeconds)));
        RoadLesson::clipPlays(m_program->dataDir(), clip);
        if (QTest::currentTestFailed())
            return;

        restartOnTheLesson();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ui.property("startClock", "text").toString().startsWith(QStringLiteral("继续 ")),
            qPrintable(ui.property("startClock", "text").toString()));
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        const int row = ui.property("marks", "count").toInt() - 1;
        UI_VERIFY(ui.click(QStringLiteral("recordList/recordRow#%1").arg(row)));
        // Listed with the clips kept before it.
        UI_VERIFY(ui.waitFor("clipList", "count", videosBefore.size() + 1, 30000));
    }

    // Two clips at two marks, the second while the lesson clock fell behind (put back, as the
    // timer of a busy machine lags): through another 打点, the other tabs, 返回 with 保留并返回
    // and 继续, the camera pane lists every clip the evaluation keeps, each with its mark and the
    // length of its own file.
    void everyClipStaysListedWithItsOwnLength()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const int before = ui.property("clipList", "count").toInt();
        QStringList ours;
        for (int i = 0; i < 2; ++i) {
            const QStringList videosBefore = videosIn(recordFolder);
            const int mark = markWithRecording(3);
            if (QTest::currentTestFailed())
                return;
            if (i == 1) {
                const int counted = ui.property("elapsed", "tickCount").toInt();
                QTest::qWait(3000);
                QVERIFY(counted - 2 > mark);
                UI_VERIFY(ui.setProperty("evaluationPage", "em.tickCount", counted - 2));
            }
            UI_VERIFY(ui.click("stopRecording"));
            UI_VERIFY(ui.waitFor("clipList", "count", before + i + 1, 60000));
            const QStringList videos = newVideos(recordFolder, videosBefore);
            QCOMPARE(videos.size(), 1);
            ours << videos.first();
        }
        listsEveryClip(ours);
        if (QTest::currentTestFailed())
            return;

        // Another mark (打点), the other tabs and back: the new mark holds no clip, the list
        // stays.
        const int marks = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.click("addMark"));
        UI_VERIFY(ui.waitFor("marks", "count", marks + 1));
        for (const char* tab : { "tabSeats", "tabCoursewares", "tabOverall", "tabMarks" })
            UI_VERIFY(ui.click(tab));
        listsEveryClip(ours);
        if (QTest::currentTestFailed())
            return;
        UI_VERIFY(ui.grab(m_shots + QStringLiteral("/evaluation-clips.png")));

        // Kept (返回, 保留并返回) and gone on with (继续).
        UI_VERIFY(ui.click("evaluationBack"));
        UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
        UI_VERIFY(ui.click("leaveKeep"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        UI_VERIFY(ui.click("lessonList/lessonRow#0/evaluateButton"));
        UI_VERIFY(ui.waitForItem("evaluationPage", 30000));
        QVERIFY2(ui.property("startClock", "text").toString().startsWith(QStringLiteral("继续 ")),
            qPrintable(ui.property("startClock", "text").toString()));
        UI_VERIFY(ui.click("startClock"));
        UI_VERIFY(ui.waitFor("finishClock", "enabled", true, 30000));
        UI_VERIFY(ui.click("tabMarks"));
        listsEveryClip(ours);
    }

    // 打点 while the camera records for a mark, then 停止录像: the clip is the mark's that was
    // current when the recording started, not the new one's.
    void aClipGoesToTheMarkItStartedAt()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const QStringList videosBefore = videosIn(recordFolder);
        const int mark = markWithRecording(2);
        if (QTest::currentTestFailed())
            return;
        const int rows = ui.property("marks", "count").toInt();
        UI_VERIFY(ui.click("addMark"));
        UI_VERIFY(ui.waitFor("marks", "count", rows + 1));
        const int later
            = ui.property(QStringLiteral("timeLine/mark#%1").arg(ui.count("timeLine/mark") - 1), "timeTick")
                  .toInt();
        QVERIFY2(later > mark, qPrintable(QStringLiteral("%1, %2").arg(mark).arg(later)));
        UI_VERIFY(ui.click("stopRecording"));
        QTRY_VERIFY_WITH_TIMEOUT(
            ui.property("recordingState", "text").toString().startsWith(QStringLiteral("片段已保存 (")),
            60000);
        const QStringList videos = newVideos(recordFolder, videosBefore);
        QCOMPARE(videos.size(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(
            readKept(recordFolder, "running.json").clips.value(mark).contains(videos.first()),
            "the running record names the clip with the mark of its start", kShortWaitMs);
        QVERIFY(!readKept(recordFolder, "running.json").clips.value(later).contains(videos.first()));
    }

    // 返回, 放弃并返回 while the camera records: the recording stops, and its file goes with the
    // evaluation; the next start keeps nothing of it.
    void cancelDuringARecordingTakesItAlong()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString temporary = m_program->dataDir() + QStringLiteral("/velmora/TempVideo");
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const QStringList videosBefore = videosIn(recordFolder);
        markWithRecording(2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QDir(temporary).entryList({ "*.mp4" }, QDir::Files).size(), 1);
        UI_VERIFY(ui.click("evaluationBack"));
        UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
        UI_VERIFY(ui.click("leaveConfirm"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(temporary).entryList({ "*.mp4" }, QDir::Files), QStringList(), kShortWaitMs);
        QCOMPARE(newVideos(recordFolder, videosBefore), QStringList());
        QVERIFY(!QFile::exists(recordFolder + QStringLiteral("/running.json")));
    }

private:
    // The camera pane lists every clip in the record's video folder (all of them the running
    // evaluation's), each once, by its mark, with the length ffprobe reads from its file (within
    // a second); the clips in `ours` each at a mark of its own.
    void listsEveryClip(const QStringList& ours)
    {
        UiDriver& ui = m_program->driver();
        const QString videoFolder = m_facts.lessonFolder + QStringLiteral("/record/video/");
        const QStringList kept = videosIn(m_facts.lessonFolder + QStringLiteral("/record"));
        UI_VERIFY(ui.waitFor("clipList", "count", kept.size(), kShortWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(ui.count("clipList/clip"), kept.size(), kShortWaitMs);
        static const QRegularExpression row(
            QStringLiteral("^片段 (\\d+)  标记 #(\\d+)  \\d\\d:\\d\\d 起, (\\d+) 秒$"));
        QStringList listed;
        QSet<int> marksOfOurs;
        for (int i = 0; i < kept.size(); ++i) {
            const QString item = QStringLiteral("clipList/clip#%1").arg(i);
            const QString text = ui.property(item, "text").toString();
            const QString file = ui.property(item, "fileName").toString();
            const QRegularExpressionMatch m = row.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            QCOMPARE(m.captured(1).toInt(), i + 1);
            const double seconds = RoadLesson::probe(videoFolder + file).seconds;
            QVERIFY2(seconds > 1.0, qPrintable(file));
            QVERIFY2(qAbs(seconds - m.captured(3).toInt()) < 1.0,
                qPrintable(QStringLiteral("%1: %2 s in the file").arg(text).arg(seconds)));
            if (ours.contains(file))
                marksOfOurs.insert(m.captured(2).toInt());
            listed << file;
        }
        listed.sort();
        QCOMPARE(listed, kept);
        QCOMPARE(marksOfOurs.size(), ours.size());
    }

private slots:
    // 结束 with a folder standing where the record file goes: the dialog stays, says that the
    // evaluation was not ended and why, and the evaluation runs on with its record on disk. Once
    // the folder is gone, 结束评课 ends it and keeps its record.
    void finishThatCannotWriteSaysSo()
    {
        openRunningEvaluation();
        if (QTest::currentTestFailed())
            return;
        UiDriver& ui = m_program->driver();
        const QString recordFolder = m_facts.lessonFolder + QStringLiteral("/record");
        const QString dataFile = recordFolder + QStringLiteral("/data.json");
        // A mark to find again in the report of this record.
        if (ui.property("evaluationPage", "em.recordCount").toInt() == 0)
            insertMark(ui.property("elapsed", "tickCount").toInt() + 1, 0);
        if (QTest::currentTestFailed())
            return;
        QFile::remove(dataFile);
        QVERIFY(QDir().mkpath(dataFile + QStringLiteral("/inside")));
        UI_VERIFY(ui.click("finishClock"));
        UI_VERIFY(ui.waitFor("leaveDialog", "opened", true));
        UI_VERIFY(ui.click("leaveConfirm"));
        UI_VERIFY(ui.waitFor("leaveFailure", "visible", true));
        const QString failure = ui.property("leaveFailure", "text").toString();
        QVERIFY2(
            failure.contains(QStringLiteral("评课没有结束")) && failure.contains(QStringLiteral("data.json")),
            qPrintable(failure));
        UI_VERIFY(ui.grab(m_shots + QStringLiteral("/evaluation-finish-failed.png")));
        QCOMPARE(ui.property("leaveDialog", "opened").toBool(), true);
        QVERIFY(ui.property("evaluationStatus", "text").toString().startsWith(QStringLiteral("评课进行中")));
        QCOMPARE(ui.property("openReport", "enabled").toBool(), false);
        QVERIFY(QFileInfo(recordFolder + QStringLiteral("/running.json")).isFile());

        QVERIFY(QDir(dataFile).removeRecursively());
        UI_VERIFY(ui.click("leaveConfirm"));
        UI_VERIFY(ui.waitFor("leaveDialog", "visible", false));
        UI_VERIFY(ui.waitFor("evaluationStatus", "text", QStringLiteral("评课已结束, 记录已保存")));
        QCOMPARE(ui.property("openReport", "enabled").toBool(), true);
        QVERIFY(QFileInfo(dataFile).isFile());
        QVERIFY(!QFile::exists(recordFolder + QStringLiteral("/running.json")));

        // Ended, the record is what the report and the cloud get: its scores take no change.
        UI_VERIFY(ui.click("tabOverall"));
        const QString spin = QStringLiteral("overallItem#0/overallSubItem#0/overallSubScore");
        UI_VERIFY(ui.waitForItem(spin));
        UI_VERIFY(ui.waitFor("overallLocked", "visible", true));
        QCOMPARE(ui.property(spin, "enabled").toBool(), false);
        UI_VERIFY(ui.click("tabMarks"));

        // 评课 again: 查看 of the record just finished shows that record's report, its marks.
        const int marks = ui.property("evaluationPage", "em.recordCount").toInt();
        QVERIFY(marks > 0);
        UI_VERIFY(ui.click("evaluationBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
        UI_VERIFY(ui.click("lessonList/lessonRow#0/evaluateButton"));
        UI_VERIFY(ui.waitForItem("evaluationPage", 30000));
        UI_VERIFY(ui.waitFor("earlierRecordBar", "visible", true, 30000));
        UI_VERIFY(ui.click("viewEarlierRecord"));
        UI_VERIFY(ui.waitForItem("reportPage", 30000));
        const QString summary = QStringLiteral("标记 %1 个, ").arg(marks);
        QTRY_VERIFY2_WITH_TIMEOUT(ui.property("reportSummary", "text").toString().startsWith(summary),
            qPrintable(ui.property("reportSummary", "text").toString() + " for " + summary), 60000);
        UI_VERIFY(ui.click("reportBack"));
        UI_VERIFY(ui.waitForItem("homePage", 30000));
    }
};

QTEST_GUILESS_MAIN(TestRoadEvaluation)
#include "tst_roadevaluation.moc"
