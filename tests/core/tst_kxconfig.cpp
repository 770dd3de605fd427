#include "core/kxconfig.h"
#include "core/kxdirhelper.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

// Reads small config.xml fixtures through the facade, as start-up does.
class TestKxConfig : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_appDir = std::make_unique<QTemporaryDir>();
        KxDirHelper::setApplicationDirForTesting(m_appDir->path());
    }
    void cleanup() { KxDirHelper::setApplicationDirForTesting({}); }

    void values_data()
    {
        QTest::addColumn<QByteArray>("xml"); // empty: no file at all
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("userCenter");
        QTest::addColumn<QString>("downloadPage");
        QTest::addColumn<QString>("localReport");

        QTest::newRow("normal host and port")
            << QByteArray("<Config><VelMora><Host>api.example.test</Host><Port>8000</Port>"
                          "<DownloadPage>http://dl.example.test/get</DownloadPage></VelMora>"
                          "<UserCenter><Host>uc.example.test</Host><Port>81</Port></UserCenter>"
                          "<LocalReport><Host>127.0.0.1</Host><Port>18680</Port></LocalReport></Config>")
            << "http://api.example.test:8000"
            << "http://uc.example.test:81"
            << "http://dl.example.test/get"
            << "http://127.0.0.1:18680";
        QTest::newRow("port zero") << QByteArray(
            "<Config><VelMora><Host>h</Host><Port>0</Port></VelMora></Config>")
                                   << "http://h:0"
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("port with letters")
            << QByteArray("<Config><VelMora><Host>h</Host><Port>80a</Port></VelMora></Config>") << ""
            << ""
            << ""
            << "";
        QTest::newRow("empty host") << QByteArray(
            "<Config><VelMora><Host></Host><Port>80</Port></VelMora></Config>")
                                    << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("missing port")
            << QByteArray("<Config><LocalReport><Host>h</Host></LocalReport></Config>") << ""
            << ""
            << ""
            << "";
        QTest::newRow("leading zeros kept")
            << QByteArray("<Config><VelMora><Host>h</Host><Port>0080</Port></VelMora></Config>")
            << "http://h:0080"
            << ""
            << ""
            << "";
        QTest::newRow("empty download page") << QByteArray(
            "<Config><VelMora><Host>h</Host><Port>1</Port><DownloadPage></DownloadPage></VelMora>"
            "</Config>") << "http://h:1"
                                             << ""
                                             << ""
                                             << "";
        QTest::newRow("download page under the wrong element") << QByteArray(
            "<Config><UserCenter><Host>u</Host><Port>2</Port><DownloadPage>http://x</DownloadPage>"
            "</UserCenter></Config>") << ""
                                                               << "http://u:2"
                                                               << ""
                                                               << "";
        QTest::newRow("doubled element, first wins") << QByteArray(
            "<Config><VelMora><Host>first</Host><Port>1</Port></VelMora>"
            "<VelMora><Host>second</Host><Port>2</Port><DownloadPage>http://x</DownloadPage></VelMora>"
            "</Config>") << "http://first:1"
                                                     << ""
                                                     << ""
                                                     << "";
        QTest::newRow("case-sensitive names")
            << QByteArray("<config><velmora><host>h</host><port>1</port></velmora></config>") << ""
            << ""
            << ""
            << "";
        QTest::newRow("broken file") << QByteArray("<Config><VelMora><Host>h</Host><Port>1</Port>") << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("missing file") << QByteArray() << ""
                                      << ""
                                      << ""
                                      << "";
    }

    void values()
    {
        QFETCH(QByteArray, xml);
        if (!xml.isEmpty())
            QVERIFY(TestSupport::writeFile(m_appDir->filePath("config.xml"), xml));

        KXConfig config;
        QVERIFY(config.GetServerUrl().isEmpty()); // nothing before Load
        QVERIFY(config.Load());
        QTEST(config.GetServerUrl(), "server");
        QTEST(config.GetUserCenterUrl(), "userCenter");
        QTEST(config.GetDownloadPageUrl(), "downloadPage");
        QTEST(config.GetLocalReportUrl(), "localReport");
    }

    // Each getter reads the file anew; a later file without the value keeps the earlier one.
    void readsAnewAndKeepsEarlierValue()
    {
        const QString path = m_appDir->filePath("config.xml");
        QVERIFY(
            TestSupport::writeFile(path, "<Config><VelMora><Host>a</Host><Port>1</Port></VelMora></Config>"));
        KXConfig config;
        config.Load();
        QCOMPARE(config.GetServerUrl(), QString("http://a:1"));
        QVERIFY(
            TestSupport::writeFile(path, "<Config><VelMora><Host>b</Host><Port>2</Port></VelMora></Config>"));
        QCOMPARE(config.GetServerUrl(), QString("http://b:2"));
        QVERIFY(QFile::remove(path));
        QCOMPARE(config.GetServerUrl(), QString("http://b:2"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_appDir;
};

QTEST_GUILESS_MAIN(TestKxConfig)
#include "tst_kxconfig.moc"
