/*
 * Sets a page on the shared KxWebViewer, hands it a request address and compares the emitted
 * script and the count of close signals with a table of expected answers. ask() fills this run's
 * key into both texts, sets pageUrl and then calls runClient(), so signal spies have to be
 * attached before it. The viewer is one object for the whole run: init() puts the same report back
 * before each test and each table row, while the page and the other properties carry over. The
 * remaining tests cover the log line, how long the report data lasts and the property signals.
 */
#include "core/kxreportaccess.h"
#include "core/logreader.h"
#include "evaluation/kxwebviewer.h"

#include <QSignalSpy>
#include <QtTest>

// The report-page bridge: which pages and addresses are answered, and the exact script of the
// answer. "KEY" in an address or a page stands for this run's key.
class TestKxWebViewer : public QObject {
    Q_OBJECT
private:
    // Has to agree with the port written out in ownPage() and in the page addresses of the table.
    // The rows on 18681 count as foreign pages because initTestCase() announces 18680.
    static constexpr quint16 kServerPort = 18680;
    static QString ownPage() { return QStringLiteral("http://127.0.0.1:18680/KEY/index.html?source=bridge"); }
    // QString::replace() changes every occurrence, so the row with a user part gets the key both
    // before the @ and in the path. A text without KEY passes through unchanged, which keeps the
    // rows with a wrong or absent key as written.
    static QString withKey(QString text) { return text.replace(QLatin1String("KEY"), KxReportAccess::key()); }
    // Asks as the view would while showing the page.
    static void ask(const QString& page, const QString& uri)
    {
        // The page comes first because runClient() is given the request address alone, and whether
        // it answers depends on the page set here. An empty text gives an empty QUrl, which is the
        // "no page shown" row.
        KxWebViewer::instance()->setProperty("pageUrl", QUrl(withKey(page)));
        KxWebViewer::instance()->runClient(withKey(uri));
    }

    // The markers %1 and %2 would be replaced if the script were built by chained QString::arg()
    // calls, since a later call also fills markers that an earlier argument brought in.
    static QJsonObject report()
    {
        // A pupil's name and a text with fill markers: both must reach the page unchanged.
        return QJsonObject { { "course", "语文-课堂观察报告" }, { "lecturer", "王小明 %1 %2" } };
    }

private slots:
    void initTestCase() { KxReportAccess::setServerPort(kServerPort); }
    // QtTest runs this before each data row too, so the replacement made in
    // reportDataStaysUntilReplaced() does not reach a later test.
    void init() { KxWebViewer::instance()->setReportData(report()); }

    // The first rows vary the request on the program's own page, the later ones the key and the
    // page. A refused request gets silence, which differs from the success 0 that an unknown
    // command gets.
    void runClient_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("script"); // empty: no answer
        QTest::addColumn<bool>("closes");
        const QString own = ownPage();

        // The comparison is by exact text. QJsonObject keeps its keys sorted, so course stands
        // before lecturer and reportdata before success, whatever order they were inserted in.
        const QString withData = QStringLiteral(
            "zbtJsApi.onComplete('7', "
            "{\"reportdata\":{\"course\":\"语文-课堂观察报告\",\"lecturer\":\"王小明 %1 %2\"},"
            "\"success\":1});");
        // The id 7 is the text between the colon and the slash, and the command runs from there to
        // the question mark. The word before the colon has no effect on the answer, as the next
        // row shows with "anything".
        QTest::newRow("report data") << own << "zbtJsApi://report:7/GetReportData?key=KEY" << withData
                                     << false;
        QTest::newRow("scheme lower-cased by Qt, other query items ignored")
            << own << "zbtjsapi://anything:7/GetReportData?x=1&key=KEY&y=2" << withData << false;
        QTest::newRow("id of letters, digits, _ and -")
            << own << "zbtJsApi://report:req_1-A/Print?key=KEY"
            << "zbtJsApi.onComplete('req_1-A', {\"success\":0});" << false;
        QTest::newRow("unknown command: success 0 without the report")
            << own << "zbtJsApi://report:8/SaveAs?key=KEY"
            << "zbtJsApi.onComplete('8', {\"success\":0});" << false;
        // 64 characters is the longest id that is answered; the row with 65 further down holds the
        // other side of the limit.
        QTest::newRow("id of 64 characters")
            << own << "zbtJsApi://h:" + QString(64, 'a') + "/Nothing?key=KEY"
            << "zbtJsApi.onComplete('" + QString(64, 'a') + "', {\"success\":0});" << false;
        // A close request is answered by the closeRequested signal alone, so no script is
        // expected.
        QTest::newRow("close") << own << "zbtJsApi://report:9/CloseRequested?key=KEY" << QString() << true;

        QTest::newRow("wrong prefix") << own << "http://report:7/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("prefix without its slashes")
            << own << "zbtJsApi:report:7/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("missing ?") << own << "zbtJsApi://report:7/GetReportData" << QString() << false;
        QTest::newRow("missing ?, close")
            << own << "zbtJsApi://report:7/CloseRequested" << QString() << false;
        QTest::newRow("missing :") << own << "zbtJsApi://report7/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("missing / after the id")
            << own << "zbtJsApi://report:7?GetReportData&key=KEY" << QString() << false;
        QTest::newRow("empty id") << own << "zbtJsApi://report:/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("id of 65 characters")
            << own << "zbtJsApi://h:" + QString(65, 'a') + "/GetReportData?key=KEY" << QString() << false;
        // The id is placed between single quotes in the answer. The text up to the next slash,
        // x');alert(1); would end that string and run as script of its own, which is why quotes,
        // brackets and semicolons are refused.
        QTest::newRow("script in the id")
            << own << "zbtJsApi://report:x');alert(1);//GetReportData?key=KEY" << QString() << false;
        QTest::newRow("quote in the id")
            << own << "zbtJsApi://report:x'/GetReportData?key=KEY" << QString() << false;
        // In a regular expression a closing $ also matches before a final line break, so a check
        // written that way would let "7\n" pass. The whole id has to match.
        QTest::newRow("id ending in a line break")
            << own << "zbtJsApi://report:7\n/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("id ending in a carriage return and line break")
            << own << "zbtJsApi://report:7\r\n/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("line break before the id")
            << own << "zbtJsApi://report:\n7/GetReportData?key=KEY" << QString() << false;
        // %2b contains %2, which a later QString::arg() would take for a marker. The percent sign
        // is outside the accepted characters.
        QTest::newRow("fill marker in the id")
            << own << "zbtJsApi://report:a%2b/GetReportData?key=KEY" << QString() << false;
        QTest::newRow("empty") << own << QString() << QString() << false;

        // Only the program's own page, with this run's key, is answered.
        const QString ask = QStringLiteral("zbtJsApi://report:7/GetReportData?key=KEY");
        QTest::newRow("request without the key")
            << own << "zbtJsApi://report:7/GetReportData?" << QString() << false;
        QTest::newRow("request with another key")
            << own << "zbtJsApi://report:7/GetReportData?key=" + QString(64, 'a') << QString() << false;
        // The key has to match in full: its first 63 characters are a true beginning of it and
        // still get no answer.
        QTest::newRow("request with the key cut short")
            << own << "zbtJsApi://report:7/GetReportData?key=" + KxReportAccess::key().left(63) << QString()
            << false;
        QTest::newRow("close without the key")
            << own << "zbtJsApi://report:9/CloseRequested?" << QString() << false;
        // From here the request itself is right and the page differs from ownPage() in its port,
        // host, scheme, user part or path, so each row shows that this part is compared.
        QTest::newRow("page of another port")
            << "http://127.0.0.1:18681/KEY/index.html" << ask << QString() << false;
        QTest::newRow("page under another host name")
            << "http://attacker.example:18680/KEY/index.html" << ask << QString() << false;
        QTest::newRow("page on localhost")
            << "http://localhost:18680/KEY/index.html" << ask << QString() << false;
        QTest::newRow("page over https")
            << "https://127.0.0.1:18680/KEY/index.html" << ask << QString() << false;
        QTest::newRow("page with a user part")
            << "http://KEY@127.0.0.1:18680/KEY/index.html" << ask << QString() << false;
        QTest::newRow("page outside the key's folder")
            << "http://127.0.0.1:18680/index.html" << ask << QString() << false;
        // The key must be the first folder of the path; here it is the second, after x.
        QTest::newRow("key deeper in the page's path")
            << "http://127.0.0.1:18680/x/KEY/index.html" << ask << QString() << false;
        QTest::newRow("page of a file") << "file:///tmp/KEY/index.html" << ask << QString() << false;
        QTest::newRow("no page shown") << QString() << ask << QString() << false;
        QTest::newRow("close from another port")
            << "http://127.0.0.1:18681/KEY/index.html"
            << "zbtJsApi://report:9/CloseRequested?key=KEY" << QString() << false;
    }

    // The checks follow ask() without waiting, so the signals must have been sent by the time
    // runClient() returns. The close row expects 1 close and 0 results, an answered row 0 and 1, a
    // refused row 0 and 0.
    void runClient()
    {
        QFETCH(QString, page);
        QFETCH(QString, uri);
        QFETCH(QString, script);
        QFETCH(bool, closes);
        KxWebViewer* viewer = KxWebViewer::instance();
        QSignalSpy results(viewer, &KxWebViewer::runClientResult);
        QSignalSpy closed(viewer, &KxWebViewer::closeRequested);

        ask(page, uri);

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
        // Taken before the request, so that lines logged by earlier tests are not counted.
        const LogReader::Mark mark;
        ask(ownPage(), "zbtJsApi://report:42/GetReportData?key=KEY");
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
        // Reading the report does not use it up, so the second request gets it as well. The new
        // object replaces the old one whole: the lecturer set by init() is gone from the expected
        // script.
        KxWebViewer* viewer = KxWebViewer::instance();
        viewer->setReportData(QJsonObject { { "course", "数学" } });
        QSignalSpy results(viewer, &KxWebViewer::runClientResult);
        ask(ownPage(), "zbtJsApi://r:1/GetReportData?key=KEY");
        ask(ownPage(), "zbtJsApi://r:2/GetReportData?key=KEY");
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1).at(0).toString(),
            QString("zbtJsApi.onComplete('2', {\"reportdata\":{\"course\":\"数学\"},\"success\":1});"));
    }

    void propertiesAnnounceChangesOnly()
    {
        KxWebViewer* viewer = KxWebViewer::instance();
        // Relies on the two properties still having their first values, so no other test in this
        // class may set them. Setting the same webURL twice gives one signal, and setting
        // pdfFileName to the default it already has gives none.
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

// Creates a QCoreApplication, so the test runs without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestKxWebViewer)
#include "tst_kxwebviewer.moc"
