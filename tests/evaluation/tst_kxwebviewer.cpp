#include "evaluation/kxwebviewer.h"
#include "logreader.h"

#include <QSignalSpy>
#include <QtTest>

// The report-page bridge: which addresses are answered, and the exact script of the answer.
class TestKxWebViewer : public QObject {
    Q_OBJECT
private:
    static QJsonObject report()
    {
        // A pupil's name and a text with fill markers: both must reach the page unchanged.
        return QJsonObject { { "course", "语文-课堂观察报告" }, { "lecturer", "王小明 %1 %2" } };
    }

private slots:
    void init() { KxWebViewer::instance()->setReportData(report()); }

    void runClient_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("script"); // empty: no answer
        QTest::addColumn<bool>("closes");

        const QString withData = QStringLiteral(
            "zbtJsApi.onComplete('7', "
            "{\"reportdata\":{\"course\":\"语文-课堂观察报告\",\"lecturer\":\"王小明 %1 %2\"},"
            "\"success\":1});");
        QTest::newRow("report data") << "zbtJsApi://report:7/GetReportData?" << withData << false;
        QTest::newRow("scheme lower-cased by Qt, query ignored")
            << "zbtjsapi://anything:7/GetReportData?x=1&y=2" << withData << false;
        QTest::newRow("id of letters, digits, _ and -")
            << "zbtJsApi://report:req_1-A/Print?"
            << "zbtJsApi.onComplete('req_1-A', {\"success\":0});" << false;
        QTest::newRow("unknown command: success 0 without the report")
            << "zbtJsApi://report:8/SaveAs?"
            << "zbtJsApi.onComplete('8', {\"success\":0});" << false;
        QTest::newRow("id of 64 characters")
            << "zbtJsApi://h:" + QString(64, 'a') + "/Nothing?"
            << "zbtJsApi.onComplete('" + QString(64, 'a') + "', {\"success\":0});" << false;
        QTest::newRow("close") << "zbtJsApi://report:9/CloseRequested?" << QString() << true;

        QTest::newRow("wrong prefix") << "http://report:7/GetReportData?" << QString() << false;
        QTest::newRow("prefix without its slashes")
            << "zbtJsApi:report:7/GetReportData?" << QString() << false;
        QTest::newRow("missing ?") << "zbtJsApi://report:7/GetReportData" << QString() << false;
        QTest::newRow("missing ?, close") << "zbtJsApi://report:7/CloseRequested" << QString() << false;
        QTest::newRow("missing :") << "zbtJsApi://report7/GetReportData?" << QString() << false;
        QTest::newRow("missing / after the id") << "zbtJsApi://report:7?GetReportData" << QString() << false;
        QTest::newRow("empty id") << "zbtJsApi://report:/GetReportData?" << QString() << false;
        QTest::newRow("id of 65 characters")
            << "zbtJsApi://h:" + QString(65, 'a') + "/GetReportData?" << QString() << false;
        QTest::newRow("script in the id")
            << "zbtJsApi://report:x');alert(1);//GetReportData?" << QString() << false;
        QTest::newRow("quote in the id") << "zbtJsApi://report:x'/GetReportData?" << QString() << false;
        QTest::newRow("id ending in a line break")
            << "zbtJsApi://report:7\n/GetReportData?" << QString() << false;
        QTest::newRow("id ending in a carriage return and line break")
            << "zbtJsApi://report:7\r\n/GetReportData?" << QString() << false;
        QTest::newRow("line break before the id")
            << "zbtJsApi://report:\n7/GetReportData?" << QString() << false;
        QTest::newRow("fill marker in the id")
            << "zbtJsApi://report:a%2b/GetReportData?" << QString() << false;
        QTest::newRow("empty") << QString() << QString() << false;
    }

    void runClient()
    {
        QFETCH(QString, uri);
        QFETCH(QString, script);
        QFETCH(bool, closes);
        KxWebViewer* viewer = KxWebViewer::instance();
        QSignalSpy results(viewer, &KxWebViewer::runClientResult);
        QSignalSpy closed(viewer, &KxWebViewer::closeRequested);

        viewer->runClient(uri);

        QCOMPARE(closed.count(), closes ? 1 : 0);
        if (script.isEmpty()) {
            QCOMPARE(results.count(), 0);
        } else {
            QCOMPARE(results.count(), 1);
            QCOMPARE(results.at(0).at(0).toString(), script);
        }
    }

    void logNamesTheRequestButNotTheReport()
    {
        const LogReader::Mark mark;
        KxWebViewer::instance()->runClient("zbtJsApi://report:42/GetReportData?");
        const QStringList lines = mark.since();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith("KxWebViewer::runClient, "), qPrintable(lines.at(0)));
        QVERIFY(lines.at(0).contains("42"));
        QVERIFY(lines.at(0).contains("GetReportData"));
        QVERIFY(!lines.at(0).contains("王小明"));
        QVERIFY(!lines.at(0).contains("reportdata"));
    }

    void reportDataStaysUntilReplaced()
    {
        KxWebViewer* viewer = KxWebViewer::instance();
        viewer->setReportData(QJsonObject { { "course", "数学" } });
        QSignalSpy results(viewer, &KxWebViewer::runClientResult);
        viewer->runClient("zbtJsApi://r:1/GetReportData?");
        viewer->runClient("zbtJsApi://r:2/GetReportData?");
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1).at(0).toString(),
            QString("zbtJsApi.onComplete('2', {\"reportdata\":{\"course\":\"数学\"},\"success\":1});"));
    }

    void propertiesAnnounceChangesOnly()
    {
        KxWebViewer* viewer = KxWebViewer::instance();
        QCOMPARE(viewer->pdfFileName(), QString("default.pdf"));
        QCOMPARE(viewer->webURL(), QString());
        QSignalSpy url(viewer, &KxWebViewer::webURLChanged);
        QSignalSpy pdf(viewer, &KxWebViewer::pdfFileNameChanged);
        viewer->setProperty("webURL", "http://127.0.0.1:18680/");
        viewer->setProperty("webURL", "http://127.0.0.1:18680/");
        viewer->setProperty("pdfFileName", "default.pdf");
        viewer->setProperty("pdfFileName", "report.pdf");
        QCOMPARE(url.count(), 1);
        QCOMPARE(url.at(0).at(0).toString(), QString("http://127.0.0.1:18680/"));
        QCOMPARE(pdf.count(), 1);
        QCOMPARE(viewer->pdfFileName(), QString("report.pdf"));
    }
};

QTEST_GUILESS_MAIN(TestKxWebViewer)
#include "tst_kxwebviewer.moc"
