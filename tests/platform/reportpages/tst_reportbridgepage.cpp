#include "evaluation/kxwebviewer.h"
#include "reportserverfixture.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QtTest>

namespace {
// Stands for the QML interface's report view: bridge addresses go to the bridge instead of being
// navigated to, and the bridge's answers run in the page.
class BridgePage : public QWebEnginePage {
public:
    BridgePage()
    {
        // Qt hands script-made navigations to a scheme it does not know to the page only under
        // this policy; the program's report view sets it as well.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        connect(KxWebViewer::instance(), &KxWebViewer::runClientResult, this,
            [this](const QString& script) { runJavaScript(script); });
        // As the report view, it names the page it shows.
        connect(this, &QWebEnginePage::urlChanged, KxWebViewer::instance(), &KxWebViewer::setPageUrl);
    }
    QStringList requests;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(type)
        Q_UNUSED(isMainFrame)
        if (url.scheme() != QLatin1String("zbtjsapi"))
            return true;
        requests.append(url.toString());
        KxWebViewer::instance()->runClient(url.toString());
        return false;
    }
};

// Another local user's server on another port, serving copies of the shipped report pages under
// any address (even under this run's key, had it leaked): one answer per connection.
class ForeignServer : public QTcpServer {
public:
    ForeignServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray head = socket->peek(65536);
                    if (!head.contains("\r\n\r\n"))
                        return;
                    const QByteArray path = head.split(' ').value(1);
                    const QString file = path.contains("report.js") ? "report.js"
                        : path.contains("report.css")               ? "report.css"
                                                                    : "index.html";
                    const QByteArray body
                        = TestSupport::readFile(TestSupport::shippedAppDir() + "/reporthtml/" + file);
                    const QByteArray type = file.endsWith(".js") ? "text/javascript"
                        : file.endsWith(".css")                  ? "text/css"
                                                                 : "text/html; charset=utf-8";
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type
                        + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};
} // namespace

// A report page inside Qt WebEngine gets its data through the bridge, not from the report file.
class TestReportBridgePage : public QObject {
    Q_OBJECT
private:
    static QVariant evaluate(QWebEnginePage& page, const QString& script)
    {
        QVariant result;
        bool done = false;
        page.runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        for (int i = 0; i < 300 && !done; ++i)
            QTest::qWait(100);
        return result;
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void cleanupTestCase() { m_server.stop(); }

    void pageAsksTheBridge()
    {
        // The file on the server says something else: only the bridge's data may be shown.
        ReportServerFixture::setReport(R"({"course":"文件里的报告"})");
        KxWebViewer::instance()->setReportData(
            QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object());
        BridgePage page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(m_server.pageUrl()));
        QVERIFY(loaded.wait(60000));
        QVERIFY(loaded.at(0).at(0).toBool());

        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(page, "document.body ? document.body.getAttribute('data-state') : ''").toString(),
            QString("shown"), 60000);
        QCOMPARE(evaluate(page, "document.getElementById('course').textContent").toString(),
            QString("春晓-课堂观察报告"));
        QCOMPARE(evaluate(page, "document.querySelectorAll('#timeline .segment').length").toInt(), 2);
        QCOMPARE(evaluate(page, "document.querySelectorAll('#scores tbody tr').length").toInt(), 4);
        // A score never given reads "未评" in the activity tables too.
        QCOMPARE(evaluate(page,
                     "Array.from(document.querySelectorAll('table.activities tbody tr'))"
                     ".map(function (r) { return r.textContent; }).join('|')")
                     .toString(),
            QString("01:00讲授4未评|05:00提问35|08:20讨论未评4"));
        // Every chart gives one activity type one colour: type -> the distinct fills it was drawn with.
        QCOMPARE(evaluate(page,
                     "var f = {}; document.querySelectorAll('[data-type]').forEach(function (e) {"
                     "  var t = e.getAttribute('data-type'); f[t] = f[t] || [];"
                     "  if (f[t].indexOf(e.getAttribute('fill')) < 0) f[t].push(e.getAttribute('fill')); });"
                     "Object.keys(f).sort().map(function (t) { return t + ':' + f[t].length; }).join(' ')")
                     .toString(),
            QString("提问:1 讨论:1 讲授:1"));
        // Qt hands the address over with its scheme in lower case.
        QCOMPARE(
            page.requests, QStringList { "zbtjsapi://report:1/GetReportData?key=" + KxReportAccess::key() });

        QSignalSpy closed(KxWebViewer::instance(), &KxWebViewer::closeRequested);
        evaluate(page, "document.getElementById('close').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
        QCOMPARE(page.requests.last(), "zbtjsapi://report:2/CloseRequested?key=" + KxReportAccess::key());
    }

    // A page of another origin, be it a copy of the report page that knows the run's key, asks
    // the bridge and gets no answer, neither for the data nor to close the view.
    void aPageOfAnotherOriginGetsNothing()
    {
        KxWebViewer::instance()->setReportData(
            QJsonDocument::fromJson(ReportServerFixture::fixtureReport()).object());
        ForeignServer foreign;
        QVERIFY(foreign.listen(QHostAddress::LocalHost));
        BridgePage page;
        QSignalSpy results(KxWebViewer::instance(), &KxWebViewer::runClientResult);
        QSignalSpy closed(KxWebViewer::instance(), &KxWebViewer::closeRequested);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QString("http://127.0.0.1:%1/%2/index.html?source=bridge")
                           .arg(foreign.serverPort())
                           .arg(KxReportAccess::key())));
        QVERIFY(loaded.wait(60000));
        QVERIFY(loaded.at(0).at(0).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(page.requests.size(), 1, 60000);
        QCOMPARE(page.requests.at(0), "zbtjsapi://report:1/GetReportData?key=" + KxReportAccess::key());
        QCOMPARE(results.count(), 0);
        evaluate(page, "document.getElementById('close').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(page.requests.size(), 2, 30000);
        QCOMPARE(closed.count(), 0);
        QVERIFY(evaluate(page, "document.body.getAttribute('data-state')").toString() != "shown");
    }

private:
    ReportServerFixture m_server;
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReportBridgePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reportbridgepage.moc"
