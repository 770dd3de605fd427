#include "app/kxnodeserver.h"
#include "core/kxdirhelper.h"
#include "core/kxreportaccess.h"
#include "core/logreader.h"
#include "support/testsupport.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <utility>
#include <vector>

// Starts the shipped report server for real, in an application folder of the test's own, and
// attacks it as another local user or a web page would: a squatter on its port, requests without
// the run's key, under another host name, and links out of its folders.
class TestKxNodeServer : public QObject {
    Q_OBJECT
private:
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    static QByteArray key() { return KxReportAccess::key().toLatin1(); }
    static quint16 port() { return KxReportAccess::serverPort(); }
    // The report server the program started: the node child of this process.
    static qint64 serverPid()
    {
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QByteArray& child :
                TestSupport::readFile("/proc/self/task/" + task + "/children").split(' ')) {
                const QByteArray pid = child.trimmed();
                if (!pid.isEmpty()
                    && TestSupport::readFile("/proc/" + pid + "/cmdline").contains("server.js"))
                    return pid.toLongLong();
            }
        }
        return 0;
    }
    static QByteArray ownHost() { return "127.0.0.1:" + QByteArray::number(port()); }

    // One HTTP GET on loopback; the status line, or empty when nobody answered. The path under
    // this run's key unless it starts with "!" (then as it is, without the "!").
    static QByteArray get(
        quint16 port, const QByteArray& path, QByteArray* body = nullptr, QByteArray host = {})
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(1000))
            return {};
        if (host.isEmpty())
            host = "127.0.0.1:" + QByteArray::number(port);
        const QByteArray target = path.startsWith('!') ? path.mid(1) : "/" + key() + path;
        socket.write("GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(3000))
            reply += socket.readAll();
        if (body)
            *body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        return reply.left(reply.indexOf("\r\n"));
    }

    void prepareAppDir(quint16 port)
    {
        prepareAppDirWith(
            QString("<Config><LocalReport><Host>127.0.0.1</Host><Port>%1</Port></LocalReport></Config>")
                .arg(port));
    }

    void prepareAppDirWith(const QString& config)
    {
        const QString app = m_appDir.path();
        QVERIFY(TestSupport::writeFile(app + "/config.xml", config.toUtf8()));
        QVERIFY(
            QFile::copy(TestSupport::shippedAppDir() + "/reporthtml/server.js", app + "/reporthtml/server.js")
            || QFileInfo::exists(app + "/reporthtml/server.js"));
        QVERIFY(TestSupport::writeFile(app + "/reporthtml/index.html", "<html>report</html>"));
        QVERIFY(TestSupport::writeFile(app + "/secret.txt", "outside"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        QDir().mkpath(m_appDir.path() + "/reporthtml");
        KxDirHelper::setApplicationDirForTesting(m_appDir.path());
    }

    void missingRuntimeGivesFalse()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "");
        QVERIFY(KxNodeServer::runtimePath().isEmpty());
        QVERIFY(!KxNodeServer::instance()->start());
        qputenv("PATH", path);
        QVERIFY(KxNodeServer::instance()->stop());
    }

    void missingScriptGivesFalse()
    {
        QVERIFY(!KxNodeServer::runtimePath().isEmpty());
        QVERIFY(!QFileInfo::exists(m_appDir.path() + "/reporthtml/server.js"));
        QVERIFY(!KxNodeServer::instance()->start());
    }

    void startServesOnLoopbackAndStopEndsIt()
    {
        const quint16 configured = freePort();
        prepareAppDir(configured);

        QVERIFY(KxNodeServer::instance()->start());
        // It listens once start() returns, on the configured port, which was free.
        QCOMPARE(port(), configured);
        QCOMPARE(
            KxReportAccess::pageAddress(), "http://127.0.0.1:" + QString::number(configured) + "/" + key());
        QByteArray body;
        QVERIFY(get(port(), "/", &body).contains(" 200"));
        QCOMPARE(body, QByteArray("<html>report</html>"));
        QVERIFY(get(port(), "/index.html").contains(" 200"));
        QVERIFY(get(port(), "/missing.html").contains(" 404"));
        QVERIFY(!get(port(), "/../secret.txt").contains(" 200"));
        QVERIFY(!get(port(), "/%2e%2e/secret.txt").contains(" 200"));

        // The report data comes from the user's folder, not from the shared pages folder.
        QVERIFY(TestSupport::writeFile(KxDirHelper::reportJsonDir() + "index.json", "{\"course\":\"mine\"}"));
        QVERIFY(TestSupport::writeFile(
            m_appDir.path() + "/reporthtml/reportjson/index.json", "{\"course\":\"shared\"}"));
        QVERIFY(TestSupport::writeFile(KxDirHelper::dataDir() + "/private.txt", "private"));
        QVERIFY(get(port(), "/reportjson/index.json", &body).contains(" 200"));
        QCOMPARE(body, QByteArray("{\"course\":\"mine\"}"));
        QVERIFY(!get(port(), "/reportjson/../private.txt").contains(" 200"));
        QVERIFY(!get(port(), "/reportjson/%2e%2e/private.txt").contains(" 200"));
        QVERIFY(get(port(), "/reportjson/missing.json").contains(" 404"));

        const quint16 served = port();
        QVERIFY(KxNodeServer::instance()->stop());
        QCOMPARE(port(), quint16(0));
        QVERIFY(KxReportAccess::pageAddress().isEmpty());
        QVERIFY(get(served, "/").isEmpty());
        QVERIFY(KxNodeServer::instance()->stop()); // a second stop does nothing
    }

    // Another local user, or a page that names 127.0.0.1 under a name of its own, gets nothing.
    void refusesWhatIsNotThisRunsOwn_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("host"); // empty: the server's own
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("the run's own request")
            << QByteArray("/reportjson/index.json") << QByteArray() << QByteArray(" 200");
        QTest::newRow("no key") << QByteArray("!/reportjson/index.json") << QByteArray()
                                << QByteArray(" 403");
        QTest::newRow("no key, the page") << QByteArray("!/index.html") << QByteArray() << QByteArray(" 403");
        QTest::newRow("another key") << "!/" + QByteArray(64, 'a') + "/reportjson/index.json" << QByteArray()
                                     << QByteArray(" 403");
        QTest::newRow("the key cut short")
            << "!/" + key().left(63) + "/reportjson/index.json" << QByteArray() << QByteArray(" 403");
        QTest::newRow("the key without its slash") << "!/" + key() << QByteArray() << QByteArray(" 403");
        QTest::newRow("a rebinding page's host")
            << QByteArray("/reportjson/index.json") << QByteArray("attacker.example") << QByteArray(" 403");
        QTest::newRow("a rebinding page's host and port")
            << QByteArray("/reportjson/index.json") << QByteArray("attacker.example:PORT")
            << QByteArray(" 403");
        QTest::newRow("the loopback address without the port")
            << QByteArray("/reportjson/index.json") << QByteArray("127.0.0.1") << QByteArray(" 403");
        QTest::newRow("another port")
            << QByteArray("/reportjson/index.json") << QByteArray("127.0.0.1:1") << QByteArray(" 403");
        QTest::newRow("a link out of the data folder")
            << QByteArray("/reportjson/linked.json") << QByteArray() << QByteArray(" 404");
        QTest::newRow("a folder link out of the data folder")
            << QByteArray("/reportjson/linkeddir/private.txt") << QByteArray() << QByteArray(" 404");
        QTest::newRow("a link out of the pages folder")
            << QByteArray("/linked.html") << QByteArray() << QByteArray(" 404");
        QTest::newRow("a link inside the pages folder")
            << QByteArray("/inner.html") << QByteArray() << QByteArray(" 200");
    }

    void refusesWhatIsNotThisRunsOwn()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, status);
        const QString app = m_appDir.path();
        prepareAppDir(freePort());
        const QString outside = KxDirHelper::dataDir() + "/outside";
        QDir().mkpath(outside);
        QVERIFY(TestSupport::writeFile(outside + "/private.txt", "private"));
        QVERIFY(TestSupport::writeFile(KxDirHelper::reportJsonDir() + "index.json", "{\"course\":\"mine\"}"));
        for (const auto& [link, target] :
            { std::pair { KxDirHelper::reportJsonDir() + "linked.json", outside + "/private.txt" },
                std::pair { KxDirHelper::reportJsonDir() + "linkeddir", outside },
                std::pair { app + "/reporthtml/linked.html", app + "/secret.txt" },
                std::pair { app + "/reporthtml/inner.html", app + "/reporthtml/index.html" } }) {
            QFile::remove(link);
            QVERIFY(QFile::link(target, link));
        }
        QVERIFY(KxNodeServer::instance()->start());
        host.replace("PORT", QByteArray::number(port()));
        QByteArray body;
        const QByteArray answer = get(port(), path, &body, host);
        QVERIFY2(answer.contains(status), answer.constData());
        QVERIFY(!body.contains("private"));
        QVERIFY(!body.contains("outside"));
        QVERIFY(KxNodeServer::instance()->stop());
    }

    // Another local user listens on the configured port before the program starts: the server
    // takes a free port, and the pages' address names it, so nothing is asked of the squatter.
    void aSquatterOnThePortIsLeftAlone()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        prepareAppDir(squatter.serverPort());
        QVERIFY(TestSupport::writeFile(KxDirHelper::reportJsonDir() + "index.json", "{\"course\":\"mine\"}"));

        QVERIFY(KxNodeServer::instance()->start());
        QVERIFY(port() != 0);
        QVERIFY(port() != squatter.serverPort());
        QVERIFY(
            KxReportAccess::pageAddress().startsWith("http://127.0.0.1:" + QString::number(port()) + "/"));
        QByteArray body;
        QVERIFY(get(port(), "/reportjson/index.json", &body).contains(" 200"));
        QCOMPARE(body, QByteArray("{\"course\":\"mine\"}"));
        squatter.waitForNewConnection(0);
        QVERIFY(!squatter.hasPendingConnections());
        QVERIFY(KxNodeServer::instance()->stop());
    }

    // A config.xml without a usable LocalReport port is no failure: the server takes a free port,
    // as it does when the configured one is taken, and the pages name it.
    void noConfiguredPortListensOnAFreeOne_data()
    {
        QTest::addColumn<QString>("config");
        QTest::newRow("no LocalReport")
            << "<Config><VelMora><Host>127.0.0.1</Host><Port>18600</Port></VelMora></Config>";
        QTest::newRow("LocalReport without a port")
            << "<Config><LocalReport><Host>127.0.0.1</Host></LocalReport></Config>";
        QTest::newRow("port 0")
            << "<Config><LocalReport><Host>127.0.0.1</Host><Port>0</Port></LocalReport></Config>";
        QTest::newRow("port not a number")
            << "<Config><LocalReport><Host>127.0.0.1</Host><Port>report</Port></LocalReport></Config>";
        QTest::newRow("no config.xml") << QString();
    }

    void noConfiguredPortListensOnAFreeOne()
    {
        QFETCH(QString, config);
        prepareAppDirWith(config);
        if (config.isEmpty())
            QVERIFY(QFile::remove(m_appDir.path() + "/config.xml"));
        QVERIFY(KxNodeServer::instance()->start());
        QVERIFY(port() != 0);
        QCOMPARE(KxReportAccess::pageAddress(), "http://127.0.0.1:" + QString::number(port()) + "/" + key());
        QByteArray body;
        QVERIFY(get(port(), "/", &body).contains(" 200"));
        QCOMPARE(body, QByteArray("<html>report</html>"));
        QVERIFY(KxNodeServer::instance()->stop());
    }

    // Another local user opens connections and sends nothing, or a request a byte at a time, until
    // the server runs out of descriptors. Each such connection is closed within seconds, and the
    // owner is answered again although the other user keeps every connection open on its side.
    void idleConnectionsAreClosedAndTheOwnerIsAnsweredAgain()
    {
        prepareAppDir(freePort());
        QVERIFY(KxNodeServer::instance()->start());
        const auto stop = qScopeGuard([] { KxNodeServer::instance()->stop(); });
        const quint16 served = port();
        // The server's own descriptor limit, lowered so that the flood fills it without the test
        // needing as many: every descriptor above it is the flood's.
        const qint64 node = serverPid();
        QVERIFY(node > 0);
        constexpr rlim_t kLimit = 400;
        const struct rlimit low {
            kLimit, kLimit
        };
        QCOMPARE(::prlimit(pid_t(node), RLIMIT_NOFILE, &low, nullptr), 0);

        std::vector<std::unique_ptr<QTcpSocket>> flood;
        QElapsedTimer since;
        since.start();
        for (rlim_t i = 0; i < kLimit + 100; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, served);
            flood.push_back(std::move(socket));
        }
        // A few drip a request, a byte each half second, never ending its head.
        std::vector<QTcpSocket*> drips;
        for (size_t i = 0; i < flood.size(); i += 50)
            drips.push_back(flood[i].get());
        const QByteArray head = "GET /" + key() + "/index.html HTTP/1.1\r\nHost: " + ownHost() + "\r\n";
        int sent = 0;
        int dripped = 0; // the most bytes one dripping connection got through before it was closed
        QTimer dripTimer;
        connect(&dripTimer, &QTimer::timeout, this, [&] {
            for (QTcpSocket* s : drips) {
                if (s->state() == QAbstractSocket::ConnectedState) {
                    s->write(head.mid(sent % head.size(), 1));
                    dripped = std::max(dripped, sent + 1);
                }
            }
            ++sent;
        });
        dripTimer.start(500);

        // The server closes them, the dripping ones too; the test's side keeps them all.
        const auto settled = [&] {
            return std::none_of(flood.begin(), flood.end(), [](const std::unique_ptr<QTcpSocket>& s) {
                return s->state() == QAbstractSocket::ConnectedState
                    || s->state() == QAbstractSocket::ConnectingState
                    || s->state() == QAbstractSocket::HostLookupState;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY2(since.elapsed() < 30000, qPrintable(QString::number(since.elapsed())));
        QVERIFY2(dripped >= 3, qPrintable(QString::number(dripped))); // closed while it kept sending
        dripTimer.stop();
        QByteArray body;
        QVERIFY(get(served, "/", &body).contains(" 200"));
        QCOMPARE(body, QByteArray("<html>report</html>"));
        QVERIFY(KxNodeServer::instance()->stop());
    }

    // The server dies while the program runs (killed, or out of memory): the program says so and
    // gives no address any more, whoever takes the port next.
    void aServerThatEndsIsNoticed()
    {
        const QString app = m_appDir.path();
        prepareAppDir(freePort());
        // A runtime that says who it is, then becomes node.
        QVERIFY(TestSupport::writeFile(app + "/node",
            "#!/bin/sh\necho $$ > \"${0%/*}/node-pid\"\nexec \""
                + QStandardPaths::findExecutable("node").toUtf8() + "\" \"$@\"\n"));
        QFile::setPermissions(app + "/node", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const LogReader::Mark mark;
        QVERIFY(KxNodeServer::instance()->start());
        QVERIFY(!KxReportAccess::pageAddress().isEmpty());
        QSignalSpy ended(KxNodeServer::instance(), &KxNodeServer::ended);
        const qint64 pid = TestSupport::readFile(app + "/node-pid").trimmed().toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(ended.wait(10000));
        QCOMPARE(port(), quint16(0));
        QVERIFY(KxReportAccess::pageAddress().isEmpty());
        const QStringList lines = mark.since();
        QVERIFY2(lines.size() == 1 && lines.at(0).startsWith("KxNodeServer, the report server ended"),
            qPrintable(lines.join('\n')));
        QVERIFY(KxNodeServer::instance()->stop());
        QFile::remove(app + "/node");
    }

    void cleanupTestCase() { KxDirHelper::setApplicationDirForTesting({}); }

private:
    QTemporaryDir m_appDir;
};

QTEST_GUILESS_MAIN(TestKxNodeServer)
#include "tst_kxnodeserver.moc"
