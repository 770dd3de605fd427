/*
 * Feeds KXConfig small config.xml files and compares the URLs and certificates it returns with
 * what each file should give. init makes a new application folder before each data row and points
 * KxDirHelper at it, so the file a test writes there is the one its KXConfig reads; cleanup ends
 * that redirection. Two tests are driven by tables of fixtures, while the last one changes and
 * removes the file under a living KXConfig.
 */
#include "core/kxconfig.h"
#include "core/kxdirhelper.h"
#include "platform/cloudsim/serveridentity.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

// Reads small config.xml fixtures through the facade, as start-up does.
class TestKxConfig : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The new folder exists before the assignment destroys the old one, and that QTemporaryDir
        // then deletes the previous row's config.xml with it. A row that writes no file therefore
        // finds none.
        m_appDir = std::make_unique<QTemporaryDir>();
        KxDirHelper::setApplicationDirForTesting(m_appDir->path());
    }
    // QtTest calls this after every row, also after a failed check, so the folder setting does not
    // outlive its test.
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
        // One letter voids the whole URL. Neither the leading 80 nor the host alone is used.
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
        // No default port steps in: a host alone gives no URL.
        QTest::newRow("missing port")
            << QByteArray("<Config><LocalReport><Host>h</Host></LocalReport></Config>") << ""
            << ""
            << ""
            << "";
        // The port is carried over as text, so 0080 does not become 80.
        QTest::newRow("leading zeros kept")
            << QByteArray("<Config><VelMora><Host>h</Host><Port>0080</Port></VelMora></Config>")
            << "http://h:0080"
            << ""
            << ""
            << "";
        // An empty page leaves the server URL of the same element intact.
        QTest::newRow("empty download page") << QByteArray(
            "<Config><VelMora><Host>h</Host><Port>1</Port><DownloadPage></DownloadPage></VelMora>"
            "</Config>") << "http://h:1"
                                             << ""
                                             << ""
                                             << "";
        // Values are looked up under their own parent: the page inside UserCenter is ignored,
        // though that element's host and port count.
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
        // The same structure in lower case matches nothing.
        QTest::newRow("case-sensitive names")
            << QByteArray("<config><velmora><host>h</host><port>1</port></velmora></config>") << ""
            << ""
            << ""
            << "";
        // Host and port are complete here, but VelMora and Config are never closed, and nothing
        // read before the break is used.
        QTest::newRow("broken file") << QByteArray("<Config><VelMora><Host>h</Host><Port>1</Port>") << ""
                                     << ""
                                     << ""
                                     << "";
        // The null QByteArray makes values() skip writing, so the getters run without a
        // config.xml.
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
        // True is expected for every row, the broken and the missing file included. A successful
        // Load therefore does not show that a value was found; only the getters' strings do.
        QVERIFY(config.Load());
        QTEST(config.GetServerUrl(), "server");
        QTEST(config.GetUserCenterUrl(), "userCenter");
        QTEST(config.GetDownloadPageUrl(), "downloadPage");
        QTEST(config.GetLocalReportUrl(), "localReport");
    }

    // The certificate the cloud is trusted by: PEM text in Config/VelMora/Certificate, as the run
    // command writes it. Text that is not certificates alone counts as given but unreadable, so
    // that the start refuses it instead of trusting the system's certificates.
    void serverCertificates_data()
    {
        const QByteArray one = cloudsim::ServerIdentity::make().certificate().toPem();
        const QByteArray two = cloudsim::ServerIdentity::make().certificate().toPem();
        const QByteArray key = cloudsim::ServerIdentity::make().key().toPem();
        QTest::addColumn<QByteArray>("element"); // empty: no Certificate element
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("count");
        QTest::newRow("none") << QByteArray() << false << 0;
        // The line break and the indentation around the PEM text must not make it unreadable.
        QTest::newRow("one, indented as written") << "\n" + one + "        " << true << 1;
        QTest::newRow("two") << one + two << true << 2;
        // This row already carries its tags, so the test does not wrap it again. An element
        // without text still counts as given.
        QTest::newRow("empty element") << QByteArray("<Certificate></Certificate>") << true << 0;
        QTest::newRow("not PEM") << QByteArray("MIIB...") << true << 0;
        // Half of the PEM text keeps the BEGIN line but loses the END line.
        QTest::newRow("a certificate cut short") << one.left(one.size() / 2) << true << 0;
        // The key voids the intact certificate before it: the count is 0, not 1.
        QTest::newRow("a certificate and a key") << one + key << true << 0;
        QTest::newRow("a key alone") << key << true << 0;
    }
    void serverCertificates()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, given);
        QFETCH(int, count);
        // Bare PEM text gets its tags here. The empty row stays empty, so that the file holds no
        // Certificate element at all.
        const QByteArray certificate = element.startsWith("<Certificate>") || element.isEmpty()
            ? element
            : "<Certificate>" + element + "</Certificate>";
        QVERIFY(TestSupport::writeFile(m_appDir->filePath("config.xml"),
            "<Config><VelMora><Host>127.0.0.1</Host><Port>1</Port>" + certificate + "</VelMora></Config>"));
        KXConfig config;
        QVERIFY(config.Load());
        // Starts as the opposite of the expected value, so the check below passes only if the
        // getter sets the flag in both cases.
        bool seen = !given;
        const QList<QSslCertificate> certificates = config.GetServerCertificates(&seen);
        QCOMPARE(seen, given);
        QCOMPARE(certificates.size(), count);
        if (count > 0) {
            // Encoding the first result again and comparing it with the start of the input shows
            // that file order is kept: with two certificates, the first in the file is first in
            // the list. Trimming removes the line breaks around the PEM text, which differ between
            // the two sides.
            const QByteArray first = certificates.first().toPem().trimmed();
            QCOMPARE(element.trimmed().left(first.size()), first);
        }
    }

    // Each getter reads the file anew; a later file without the value keeps the earlier one.
    void readsAnewAndKeepsEarlierValue()
    {
        const QString path = m_appDir->filePath("config.xml");
        QVERIFY(
            TestSupport::writeFile(path, "<Config><VelMora><Host>a</Host><Port>1</Port></VelMora></Config>"));
        KXConfig config;
        // Load runs once only. The changes below must show without a second call.
        config.Load();
        QCOMPARE(config.GetServerUrl(), QString("http://a:1"));
        QVERIFY(
            TestSupport::writeFile(path, "<Config><VelMora><Host>b</Host><Port>2</Port></VelMora></Config>"));
        QCOMPARE(config.GetServerUrl(), QString("http://b:2"));
        QVERIFY(QFile::remove(path));
        // With the file gone, the last value read stays, which is b's and not the one from Load.
        QCOMPARE(config.GetServerUrl(), QString("http://b:2"));
    }

private:
    // Held by pointer so that init can exchange the folder for each row.
    std::unique_ptr<QTemporaryDir> m_appDir;
};

QTEST_GUILESS_MAIN(TestKxConfig)
#include "tst_kxconfig.moc"
