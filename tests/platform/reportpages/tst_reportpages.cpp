#include "reportserverfixture.h"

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
        if (!chromium.waitForFinished(120000)) {
            chromium.kill();
            chromium.waitForFinished(5000);
            return {};
        }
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

    static QString section(const QString& dom, const QString& id)
    {
        const QRegularExpression pattern("<table id=\"" + id + "\"[\\s\\S]*?</table>");
        return pattern.match(dom).captured(0);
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

    void namesAreShownAsText()
    {
        ReportServerFixture::setReport(ReportServerFixture::fixtureReport());
        const QString dom = dumpDom(m_server.pageUrl());
        // A seat name that looks like markup stays text.
        QVERIFY2(dom.contains("3号 &lt;b&gt;王小明&lt;/b&gt;"), qPrintable(dom));
        QVERIFY(!dom.contains("<b>王小明</b>"));
        // The table rows of the fixture's scores: first-level name, then its averages.
        const QString scores = section(dom, "scores");
        QVERIFY(scores.contains("<td>教学目标</td><td>目标明确</td><td>4</td><td>4.5</td>"));
        QVERIFY(scores.contains("<td></td><td>互动充分</td><td>未评</td><td></td>"));
    }

private:
    QString m_chromium;
    ReportServerFixture m_server;
};

QTEST_GUILESS_MAIN(TestReportPages)
#include "tst_reportpages.moc"
