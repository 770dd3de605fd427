#include "app/kxnodeserver.h"
#include "core/kxdirhelper.h"
#include "support/testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// Starts the shipped report server for real, in an application folder of the test's own.
class TestKxNodeServer : public QObject {
    Q_OBJECT
private:
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // One HTTP GET on loopback; the status line, or empty when nobody answered.
    static QByteArray get(quint16 port, const QByteArray& path, QByteArray* body = nullptr)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(1000))
            return {};
        socket.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(3000))
            reply += socket.readAll();
        if (body)
            *body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        return reply.left(reply.indexOf("\r\n"));
    }

    void prepareAppDir(quint16 port)
    {
        const QString app = m_appDir.path();
        QVERIFY(TestSupport::writeFile(app + "/config.xml",
            QString("<Config><LocalReport><Host>127.0.0.1</Host><Port>%1</Port></LocalReport></Config>")
                .arg(port)
                .toUtf8()));
        QVERIFY(QFile::copy(TestSupport::shippedAppDir() + "/reporthtml/server.js", app + "/reporthtml/server.js")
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
        const quint16 port = freePort();
        prepareAppDir(port);

        QVERIFY(KxNodeServer::instance()->start());
        QByteArray status;
        for (int i = 0; i < 100 && status.isEmpty(); ++i) {
            status = get(port, "/index.html");
            if (status.isEmpty())
                QTest::qWait(100);
        }
        QByteArray body;
        QVERIFY2(get(port, "/", &body).contains(" 200"), status.constData());
        QCOMPARE(body, QByteArray("<html>report</html>"));
        QVERIFY(get(port, "/missing.html").contains(" 404"));
        QVERIFY(!get(port, "/../secret.txt").contains(" 200"));
        QVERIFY(!get(port, "/%2e%2e/secret.txt").contains(" 200"));

        // The report data comes from the user's report data folder, not from the pages folder.
        QVERIFY(TestSupport::writeFile(KxDirHelper::reportJsonDir() + "index.json", "{\"course\":\"mine\"}"));
        QVERIFY(TestSupport::writeFile(m_appDir.path() + "/reporthtml/reportjson/index.json", "{\"course\":\"shared\"}"));
        QVERIFY(TestSupport::writeFile(KxDirHelper::dataDir() + "/private.txt", "private"));
        QVERIFY(get(port, "/reportjson/index.json", &body).contains(" 200"));
        QCOMPARE(body, QByteArray("{\"course\":\"mine\"}"));
        QVERIFY(!get(port, "/reportjson/../private.txt").contains(" 200"));
        QVERIFY(!get(port, "/reportjson/%2e%2e/private.txt").contains(" 200"));
        QVERIFY(get(port, "/reportjson/missing.json").contains(" 404"));

        QVERIFY(KxNodeServer::instance()->stop());
        QVERIFY(get(port, "/").isEmpty());
        QVERIFY(KxNodeServer::instance()->stop()); // a second stop does nothing
    }

    void cleanupTestCase() { KxDirHelper::setApplicationDirForTesting({}); }

private:
    QTemporaryDir m_appDir;
};

QTEST_GUILESS_MAIN(TestKxNodeServer)
#include "tst_kxnodeserver.moc"
