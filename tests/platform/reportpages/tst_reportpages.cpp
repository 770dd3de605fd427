#include "reportserverfixture.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// The report pages in a real browser: headless Chromium loads them from the report server and
// the test reads the page as Chromium drew it (its DOM after the scripts ran).
class TestReportPages : public QObject {
    Q_OBJECT
private:
    QString dumpDom(const QString& url)
    {
        QTemporaryDir profile;
        QProcess chromium;
        chromium.setProcessChannelMode(QProcess::SeparateChannels);
        chromium.start(m_chromium,
            { "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--user-data-dir=" + profile.path(), "--virtual-time-budget=10000", "--dump-dom", url });
        if (!TestSupport::finishOrKill(chromium, 120000))
            return {};
        return QString::fromUtf8(chromium.readAllStandardOutput());
    }

    static int count(const QString& text, const QString& pattern)
    {
        int n = 0;
        auto it = QRegularExpression(pattern).globalMatch(text);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }

    // The legend texts of one pie, in their order.
    static QStringList legendOf(const QString& dom, const QString& id)
    {
        const QString pie
            = QRegularExpression("<div id=\"" + id + "\"[\\s\\S]*?</div>").match(dom).captured(0);
        QStringList legend;
        auto it = QRegularExpression("<text[^>]*class=\"legend\"[^>]*>([^<]*)</text>").globalMatch(pie);
        while (it.hasNext())
            legend << it.next().captured(1);
        return legend;
    }

    static QString section(const QString& dom, const QString& id)
    {
        const QRegularExpression pattern("<table id=\"" + id + "\"[\\s\\S]*?</table>");
        return pattern.match(dom).captured(0);
    }

    // The page of that report as Chromium drew it.
    QString shownDom(const QJsonObject& report)
    {
        ReportServerFixture::setReport(QJsonDocument(report).toJson(QJsonDocument::Compact));
        return dumpDom(m_server.pageUrl());
    }

    // The fixture's page, drawn once for the tests that only read it.
    const QString& fixtureDom()
    {
        if (m_fixtureDom.isEmpty()) {
            ReportServerFixture::setReport(ReportServerFixture::fixtureReport());
            m_fixtureDom = dumpDom(m_server.pageUrl());
        }
        return m_fixtureDom;
    }

    // The fill of every chart element marked with an activity type, by type; each type's fills in
    // the order the page drew them.
    static QMap<QString, QStringList> fillsByType(const QString& dom)
    {
        QMap<QString, QStringList> fills;
        auto tags = QRegularExpression("<(?:rect|path|circle)\\b[^>]*\\bdata-type=\"[^>]*>").globalMatch(dom);
        while (tags.hasNext()) {
            const QString tag = tags.next().captured(0);
            const QString type = QRegularExpression("\\bdata-type=\"([^\"]*)\"").match(tag).captured(1);
            fills[type].append(QRegularExpression("\\bfill=\"([^\"]*)\"").match(tag).captured(1));
        }
        return fills;
    }

private slots:
    void initTestCase()
    {
        m_chromium = QStandardPaths::findExecutable("chromium");
        if (m_chromium.isEmpty())
            QSKIP("chromium is not installed");
        QVERIFY(m_server.start());
    }

    void cleanupTestCase() { m_server.stop(); }

    void rendersTheReport_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("course");
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("movements");
        QTest::addColumn<int>("scoreRows");
        QTest::addColumn<int>("activityGroups");

        QTest::newRow("fixture lesson") << ReportServerFixture::fixtureReport() << "shown"
                                        << "春晓-课堂观察报告" << 2 << 3 << 4 << 2;
        // What the program writes for an evaluation without records and indicators.
        QTest::newRow("nothing recorded")
            << QByteArray(R"({"course":"空-课堂观察报告","title":"","lecturer":"","class":"","school":"",)"
                          R"("evaluator":"","units":"","createTime":"2026/12/15","teachingAssessment":)"
                          R"({"curriculumStructure":{},"participation":[],"activityType":{}},)"
                          R"("curriculumAssessment":{"overall":{"avgScore":"","unEvaluatedCount":0},)"
                          R"("firstClassIndicatorSuit":[]}})")
            << "shown"
            << "空-课堂观察报告" << 0 << 0 << 0 << 0;
        QTest::newRow("no report file") << QByteArray() << "failed" << QString() << 0 << 0 << 0 << 0;
        QTest::newRow("not JSON") << QByteArray("{\"course\":") << "failed" << QString() << 0 << 0 << 0 << 0;
    }

    void rendersTheReport()
    {
        QFETCH(QByteArray, report);
        QFETCH(QString, state);
        QFETCH(QString, course);
        QFETCH(int, segments);
        QFETCH(int, movements);
        QFETCH(int, scoreRows);
        QFETCH(int, activityGroups);
        ReportServerFixture::setReport(report);

        const QString dom = dumpDom(m_server.pageUrl());
        QVERIFY2(dom.contains("<body data-state=\"" + state + "\""), qPrintable(dom.left(2000)));
        QCOMPARE(QRegularExpression("<h1 id=\"course\">([^<]*)</h1>").match(dom).captured(1), course);
        QCOMPARE(count(dom, "class=\"segment\""), segments);
        QCOMPARE(count(dom, "class=\"movement\""), movements);
        QCOMPARE(count(section(dom, "scores"), "<tr>") - 1, scoreRows); // less the head row
        QCOMPARE(count(dom, "<div class=\"group\">"), activityGroups);
    }

    // The drawings of the overall evaluation, as the program keeps their board texts: each stroke a
    // line of the board's SVG, a colour that is no "#rrggbb" drawn black, a board text that is
    // no board drawing nothing.
    void boardsAreDrawn()
    {
        QJsonObject report = QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object();
        QJsonObject assessment = report.value("curriculumAssessment").toObject();
        QJsonObject overall = assessment.value("overall").toObject();
        overall.insert("boardText",
            QString::fromUtf8(QJsonDocument(
                QJsonObject { { "strokes",
                    QJsonArray { QJsonObject { { "colour", "#d32f2f" }, { "width", 0.006 },
                                     { "points", QJsonArray { 0.1, 0.1, 0.5, 0.5 } } },
                        // A colour that would fetch.
                        QJsonObject { { "colour", "url(http://127.0.0.1:1/x)" }, { "width", 0.01 },
                            { "points", QJsonArray { 0.2, 0.8, 0.9, 0.2, 0.3, 0.3 } } } } } })
                                  .toJson(QJsonDocument::Compact)));
        assessment.insert("overall", overall);
        QJsonArray items = assessment.value("firstClassIndicatorSuit").toArray();
        QJsonObject first = items.at(0).toObject();
        first.insert("boardText", "{\"strokes\":[{\"points\":[0.5,0.5]}]}");
        items.replace(0, first);
        QJsonObject second = items.at(1).toObject();
        second.insert("boardText", "not a board");
        items.replace(1, second);
        assessment.insert("firstClassIndicatorSuit", items);
        report.insert("curriculumAssessment", assessment);
        const QString dom = shownDom(report);
        QVERIFY2(dom.contains("<body data-state=\"shown\""), qPrintable(dom.left(2000)));
        const QString whole
            = QRegularExpression("<svg[^>]*id=\"overallBoard\"[\\s\\S]*?</svg>").match(dom).captured(0);
        QCOMPARE(count(whole, "<polyline"), 2);
        QVERIFY(whole.contains("stroke=\"#d32f2f\""));
        QVERIFY(whole.contains("stroke=\"#212121\""));
        QVERIFY(!dom.contains("url(http"));
        const QString boards
            = QRegularExpression("<div id=\"overallBoards\"[\\s\\S]*?</div>").match(dom).captured(0);
        QCOMPARE(count(boards, "<polyline"), 3);
        QCOMPARE(count(boards, "<figcaption>"), 2);
        QVERIFY(boards.contains("<figcaption>教学目标</figcaption>"));
    }

    // Each mark's drawing is in its row of the activities, the row of a mark without one has an
    // empty cell.
    void markBoardsAreInTheirRows()
    {
        QJsonObject report = QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object();
        QJsonObject teaching = report.value("teachingAssessment").toObject();
        QJsonArray groups = teaching.value("participation").toArray();
        QJsonObject students = groups.at(1).toObject();
        QJsonArray activities = students.value("activityList").toArray();
        QJsonObject question = activities.at(0).toObject();
        question.insert("boardText",
            "{\"strokes\":[{\"colour\":\"#d81b60\",\"width\":0.006,\"points\":[0.1,0.1,0.9,0.5]},"
            "{\"colour\":\"#e65100\",\"width\":0.006,\"points\":[0.5,0.5]}]}");
        activities.replace(0, question);
        students.insert("activityList", activities);
        groups.replace(1, students);
        teaching.insert("participation", groups);
        report.insert("teachingAssessment", teaching);
        const QString dom = shownDom(report);
        QVERIFY2(dom.contains("<body data-state=\"shown\""), qPrintable(dom.left(2000)));
        const QString row
            = QRegularExpression("<tr><td>05:00</td><td>提问</td>[\\s\\S]*?</tr>").match(dom).captured(0);
        QCOMPARE(count(row, "<svg[^>]*class=\"board markBoard\""), 1);
        QCOMPARE(count(row, "<polyline"), 2);
        QVERIFY(row.contains("stroke=\"#d81b60\""));
        // The discussion's row has the cell, empty.
        QVERIFY2(dom.contains("<td>08:20</td><td>讨论</td><td>未评</td><td>4</td><td></td></tr>"),
            qPrintable(dom));
        QCOMPARE(count(dom, "class=\"board markBoard\""), 1);
    }

    void boardsStayWithinTheirBounds_data()
    {
        QTest::addColumn<int>("strokes");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("drawnStrokes");
        QTest::addColumn<int>("drawnPoints");
        QTest::addColumn<QString>("part");

        QTest::newRow("a teacher's drawing") << 3 << 40 << 0 << 3 << 120 << QString();
        QTest::newRow("past the stroke bound") << 2100 << 2 << 0 << 2000 << 4000 << "cut";
        QTest::newRow("one stroke past the point bound") << 1 << 60000 << 0 << 1 << 50000 << "cut";
        QTest::newRow("too long to read") << 1 << 10 << 1100000 << 0 << 0 << "unread";
    }

    // A crafted board text with a huge drawing does not hang the page: what is drawn stays within
    // the page's bounds (2,000 strokes, 50,000 points, a text of at most 1 MiB read) and the
    // board says it is drawn in part.
    void boardsStayWithinTheirBounds()
    {
        QFETCH(int, strokes);
        QFETCH(int, points);
        QFETCH(int, padding);
        QFETCH(int, drawnStrokes);
        QFETCH(int, drawnPoints);
        QFETCH(QString, part);

        QStringList coordinates;
        for (int i = 0; i < points; ++i)
            coordinates << QString::number((i % 100) / 100.0) << QStringLiteral("0.5");
        const QString stroke
            = "{\"colour\":\"#d32f2f\",\"width\":0.006,\"points\":[" + coordinates.join(',') + "]}";
        QStringList all;
        for (int i = 0; i < strokes; ++i)
            all << stroke;
        const QString text = "{\"strokes\":[" + all.join(',') + "]}" + QString(padding, QLatin1Char(' '));

        QJsonObject report = QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object();
        QJsonObject assessment = report.value("curriculumAssessment").toObject();
        QJsonObject overall = assessment.value("overall").toObject();
        overall.insert("boardText", text);
        assessment.insert("overall", overall);
        report.insert("curriculumAssessment", assessment);
        const QString dom = shownDom(report);
        QVERIFY2(dom.contains("<body data-state=\"shown\""), qPrintable(dom.left(2000)));
        const QString whole
            = QRegularExpression("<svg[^>]*id=\"overallBoard\"[\\s\\S]*?</svg>").match(dom).captured(0);
        QVERIFY(!whole.isEmpty());
        QCOMPARE(count(whole, "<polyline"), drawnStrokes);
        int drawn = 0;
        auto lines = QRegularExpression("<polyline points=\"([^\"]*)\"").globalMatch(whole);
        while (lines.hasNext())
            drawn += lines.next().captured(1).split(' ').size();
        QCOMPARE(drawn, drawnPoints);
        QCOMPARE(QRegularExpression("<svg[^>]*data-part=\"([a-z]*)\"[^>]*id=\"overallBoard\"")
                     .match(whole)
                     .captured(1),
            part);
        QCOMPARE(whole.contains("class=\"boardPart\""), !part.isEmpty());
    }

    // The segments' shares are of the whole lesson, as the table gives them: the pie shows the
    // same numbers, the time before the first segment as its own part.
    void segmentPieShowsTheTableShares()
    {
        QJsonObject report = QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object();
        QJsonObject teaching = report.value("teachingAssessment").toObject();
        teaching.insert("curriculumStructure",
            QJsonDocument::fromJson(R"([
                {"name": "新授", "ticktime": 456, "ticklen": 970, "tickper": 40, "islink": true, "movementlist": []},
                {"name": "练习", "ticktime": 1426, "ticklen": 974, "tickper": 41, "islink": true, "movementlist": []}])")
                .array());
        report.insert("teachingAssessment", teaching);
        ReportServerFixture::setReport(QJsonDocument(report).toJson(QJsonDocument::Compact));
        QCOMPARE(legendOf(dumpDom(m_server.pageUrl()), "segmentPie"),
            (QStringList { "课前  19%", "新授  40%", "练习  41%" }));
    }

    // The activities' shares are of the whole lesson as well: the pie's legend gives the table's
    // figures (summed by type), the time outside every activity as the rest, adding up to 100.
    void movementPieShowsTheTableShares()
    {
        QJsonObject report = QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object();
        QJsonObject teaching = report.value("teachingAssessment").toObject();
        teaching.insert("curriculumStructure",
            QJsonDocument::fromJson(R"([
                {"name": "新授", "ticktime": 0, "ticklen": 1000, "tickper": 100, "islink": true, "movementlist": [
                    {"name": "讲授", "ticktime": 50, "ticklen": 500, "tickper": 50},
                    {"name": "讨论", "ticktime": 550, "ticklen": 120, "tickper": 12},
                    {"name": "讲授", "ticktime": 670, "ticklen": 330, "tickper": 33}]}])")
                .array());
        report.insert("teachingAssessment", teaching);
        ReportServerFixture::setReport(QJsonDocument(report).toJson(QJsonDocument::Compact));
        QCOMPARE(legendOf(dumpDom(m_server.pageUrl()), "movementPie"),
            (QStringList { "讨论  12%", "讲授  83%", "无活动  5%" }));
    }

    void namesAreShownAsText()
    {
        const QString dom = fixtureDom();
        // A seat name that looks like markup stays text.
        QVERIFY2(dom.contains("3号 &lt;b&gt;王小明&lt;/b&gt;"), qPrintable(dom));
        QVERIFY(!dom.contains("<b>王小明</b>"));
        // The table rows of the fixture's scores: first-level name, then its averages.
        const QString scores = section(dom, "scores");
        QVERIFY(scores.contains("<td>教学目标</td><td>目标明确</td><td>4</td><td>4.5</td>"));
        QVERIFY(scores.contains("<td></td><td>互动充分</td><td>未评</td><td></td>"));
    }

    void activityScoresNeverGivenAreUnscored()
    {
        const QString dom = fixtureDom();
        // The fixture's lecture has no student score and its discussion no teacher score; given
        // scores stay numbers.
        QVERIFY2(dom.contains("<td>01:00</td><td>讲授</td><td>4</td><td>未评</td>"), qPrintable(dom));
        QVERIFY(dom.contains("<td>05:00</td><td>提问</td><td>3</td><td>5</td>"));
        QVERIFY(dom.contains("<td>08:20</td><td>讨论</td><td>未评</td><td>4</td>"));
        QVERIFY(!dom.contains("<td>0</td>"));
    }

    void eachActivityTypeHasOneColour()
    {
        const QMap<QString, QStringList> fills = fillsByType(fixtureDom());
        // The activity with a subject ("提问    古诗") counts as its type.
        QCOMPARE(fills.keys(), (QStringList { "提问", "讨论", "讲授" }));
        QSet<QString> colours;
        for (auto it = fills.cbegin(); it != fills.cend(); ++it) {
            // On the time line, in the pie (slice and legend) and in the type bars.
            QCOMPARE(it.value().size(), 4);
            QVERIFY2(QSet<QString>(it.value().cbegin(), it.value().cend()).size() == 1
                    && !it.value().first().isEmpty(),
                qPrintable(it.key() + ": " + it.value().join(' ')));
            colours.insert(it.value().first());
        }
        QCOMPARE(colours.size(), fills.size());
    }

private:
    QString m_chromium;
    QString m_fixtureDom;
    ReportServerFixture m_server;
};

QTEST_GUILESS_MAIN(TestReportPages)
#include "tst_reportpages.moc"
