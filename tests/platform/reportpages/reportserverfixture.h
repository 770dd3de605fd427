#pragma once

#include "app/kxnodeserver.h"
#include "core/kxdirhelper.h"
#include "core/kxreportaccess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The shipped report server and pages in an application folder of the test's own, on a free
// loopback port, serving the per-user report data folder of the test's fresh data location.
class ReportServerFixture {
public:
    // False (with the test failed) when the server does not answer.
    bool start()
    {
        if (!m_app.isValid())
            return false;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const QString pages = m_app.path() + "/reporthtml/";
        QDir().mkpath(pages);
        for (const char* name : { "server.js", "index.html", "report.css", "report.js" }) {
            if (!QFile::copy(TestSupport::shippedAppDir() + "/reporthtml/" + name, pages + name))
                return false;
        }
        TestSupport::writeFile(m_app.path() + "/config.xml",
            QString("<Config><LocalReport><Host>127.0.0.1</Host><Port>%1</Port></LocalReport></Config>")
                .arg(m_port)
                .toUtf8());
        KxDirHelper::setApplicationDirForTesting(m_app.path());
        if (!KxNodeServer::instance()->start())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (answers())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    void stop()
    {
        KxNodeServer::instance()->stop();
        KxDirHelper::setApplicationDirForTesting({});
    }

    // Puts a report into the user's report data folder, or removes it for an empty text.
    static void setReport(const QByteArray& json)
    {
        const QString file = KxDirHelper::reportJsonDir() + "index.json";
        QFile::remove(file);
        if (!json.isEmpty())
            TestSupport::writeFile(file, json);
    }

    static QByteArray fixtureReport()
    {
        return TestSupport::readFile(
            TestSupport::sourceDir() + "/tests/platform/reportpages/fixture-report.json");
    }

    // The pages' address under this run's key, at the port the server listens on.
    QString pageUrl() const { return KxReportAccess::pageAddress() + "/"; }

private:
    bool answers() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, KxReportAccess::serverPort());
        return socket.waitForConnected(500);
    }

    QTemporaryDir m_app;
    quint16 m_port = 0;
};
