/*
 * Opens report addresses through KxReportBrowser and checks which program was started with what,
 * and what its callback was told. A test typically writes config.xml into a temporary application
 * folder, puts shell scripts in the place of browsers, sets the server port in KxReportAccess,
 * calls open and sets the port back to 0. What a script received is then read from files it leaves
 * beside itself, so tests of a started browser poll, while refusals are read at once. PATH,
 * config.xml and the server port are shared by the whole process, so a test has to set what it
 * needs and must not leave a port behind.
 */
#include "core/kxdirhelper.h"
#include "core/kxreportaccess.h"
#include "core/logreader.h"
#include "evaluation/kxreportbrowser.h"
#include "support/testsupport.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// The outside browser of the report: which program is started with which address, and which
// addresses never reach any program. The browsers are small scripts that write down their
// arguments; the desktop's default handler is caught with Qt's own URL handler hook.
class TestKxReportBrowser : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices finds this slot by its name and passes it one QUrl, so both the name and
    // the signature have to match the setUrlHandler calls.
    void desktopOpened(const QUrl& url) { m_desktopUrls.append(url); }

private:
    QString appDir() const { return m_app.path(); }
    QString binDir() const { return m_bin.path(); }

    // Port 18680 is the configured port that the addresses in the data tables refer to. An empty
    // browser leaves the Browser element out, so the choice falls to PATH or the desktop.
    void writeConfig(const QString& browser)
    {
        QString config = "<Config><LocalReport><Host>127.0.0.1</Host><Port>18680</Port>";
        if (!browser.isEmpty())
            config += "<Browser>" + browser + "</Browser>";
        config += "</LocalReport></Config>";
        QVERIFY(TestSupport::writeFile(appDir() + "/config.xml", config.toUtf8()));
    }

    // A browser program that writes its arguments, one a line, into <its name>.args.
    QString makeBrowser(const QString& folder, const QString& name)
    {
        const QString path = folder + "/" + name;
        // The arguments go to a .part file that is then renamed, so a test that sees the .args
        // file can read it complete. The move is called by its full path because PATH holds only
        // the test's own folder. Started with --no-sandbox and a page, the script writes two
        // lines.
        TestSupport::writeFile(path,
            QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1.args.part\" && /bin/mv \"%1.args.part\" "
                    "\"%1.args\"\n")
                .arg(path)
                .toUtf8());
        // The execute bit lets the script be started by its path alone, through its #! line.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    static QStringList argumentsOf(const QString& browser)
    {
        // The last newline would give an empty piece at the end; skipping empty parts leaves one
        // entry for an argument, so the list can be compared directly.
        return QString::fromUtf8(TestSupport::readFile(browser + ".args")).split('\n', Qt::SkipEmptyParts);
    }

    // What a browser of that name must be given for the page: Chromium's kind refuses to run for
    // root without its sandbox switched off.
    static QStringList expectedArguments(const QString& browser, const QString& page)
    {
        // The effective user is asked at run time, so the same expectations hold whether the tests
        // run as root or not. Only the two Chromium names that the tests create are matched.
        const QString name = QFileInfo(browser).fileName();
        if (::geteuid() == 0 && (name == "chromium" || name == "google-chrome"))
            return { "--no-sandbox", page };
        return { page };
    }

    // A configured browser whose script body is given; it writes its process id first.
    QString configureScript(const QString& folder, const QString& name, const QString& body)
    {
        const QString path = folder + "/" + name;
        // $$ is the shell's own process id. A body that ends in exec keeps that id, so the file
        // then names the running sleep and browserOutcome can end it.
        TestSupport::writeFile(path, ("#!/bin/sh\necho $$ > \"" + path + ".pid\"\n" + body + "\n").toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeConfig(path);
        return path;
    }

    // The number of calls is kept beside the result, so a test can tell a callback that never came
    // from one that reported failure, and notice a second call.
    struct Outcome {
        int calls = 0;
        bool opened = false;
        QString reason;
    };

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.isValid() && m_bin.isValid() && m_other.isValid());
        // From here on config.xml and the report pages are looked up in the temporary folder,
        // which is why the files below are created after this call.
        KxDirHelper::setApplicationDirForTesting(appDir());
        QVERIFY(TestSupport::writeFile(appDir() + "/reporthtml/index.html", "<html></html>"));
        QVERIFY(TestSupport::writeFile(m_other.path() + "/secret.html", "<html></html>"));
        // The link lies among the pages but its target lies outside them; a check of the path's
        // text alone would accept it.
        QVERIFY(QFile::link(m_other.path() + "/secret.html", appDir() + "/reporthtml/link.html"));
        QVERIFY(TestSupport::writeFile(KxDirHelper::reportJsonDir() + "index.json", "{}"));
        // A BROWSER variable from the environment the tests run in must not influence which
        // program is chosen.
        qunsetenv("BROWSER");
        m_path = qgetenv("PATH");
        // With these handlers openUrl calls desktopOpened instead of starting a program, for http
        // and file addresses only.
        QDesktopServices::setUrlHandler("http", this, "desktopOpened");
        QDesktopServices::setUrlHandler("file", this, "desktopOpened");
    }

    // Runs before each data row too, so addresses caught for one row don't count for the next.
    void init()
    {
        m_desktopUrls.clear();
        // PATH is cut down to the test's own folder, so a browser installed on the machine is not
        // found. Scripts therefore name outside programs by their full paths.
        qputenv("PATH", binDir().toUtf8());
    }

    void cleanupTestCase()
    {
        // The handlers point at this object, so they are taken away before it is destroyed.
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("file");
        qputenv("PATH", m_path);
        KxDirHelper::setApplicationDirForTesting({});
    }

    void chooseBrowser_data()
    {
        QTest::addColumn<bool>("configured");
        // Matters only where a browser is configured: false leaves a file at the configured path
        // that cannot be run.
        QTest::addColumn<bool>("configuredRuns");
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("started"); // "configured", a name on PATH, or empty: the desktop

        QTest::newRow("configured wins") << true << true << QStringList { "chromium" } << "configured";
        // A configured path that cannot be run is passed over and the search goes on along PATH.
        QTest::newRow("configured but no program")
            << true << false << QStringList { "chromium" } << "chromium";
        // The names are listed in the opposite order to the expected preference, so the result
        // cannot come from the order in which the scripts were made.
        QTest::newRow("chromium before google-chrome")
            << false << false << QStringList { "google-chrome", "chromium" } << "chromium";
        QTest::newRow("google-chrome")
            << false << false << QStringList { "google-chrome" } << "google-chrome";
        QTest::newRow("none: the desktop") << false << false << QStringList() << QString();
    }

    void chooseBrowser()
    {
        QFETCH(bool, configured);
        QFETCH(bool, configuredRuns);
        QFETCH(QStringList, onPath);
        QFETCH(QString, started);

        QTemporaryDir own;
        QString configuredPath = own.path() + "/browser";
        // Without makeBrowser the file exists but is given no execute bit, so this tests a file
        // that is no program rather than a missing one.
        if (configuredRuns)
            makeBrowser(own.path(), "browser");
        else
            TestSupport::writeFile(configuredPath, "not a program");
        writeConfig(configured ? configuredPath : QString());
        // A fresh folder for the row: scripts made for an earlier row, or left in the shared
        // folder by other tests, are not found.
        QTemporaryDir path;
        for (const QString& name : onPath)
            makeBrowser(path.path(), name);
        qputenv("PATH", path.path().toUtf8());

        // Turns the column into a full path: "configured" gives the browser in own, "chromium"
        // gives that name in the PATH folder, and empty stays empty, which is also what
        // findBrowser returns when it finds nothing.
        const QString expected = started == "configured" ? configuredPath
            : started.isEmpty()                          ? QString()
                                                         : path.path() + "/" + started;
        QCOMPARE(KxReportBrowser::findBrowser(), expected);

        // A page of the program's own server, which serves on the configured port.
        const QString page = "http://127.0.0.1:18680/index.html?x=1";
        KxReportAccess::setServerPort(18680);
        const bool opened = KxReportBrowser::open(page);
        // Reset before the check, because a failing QVERIFY leaves the function at once and the
        // port would stay set for later tests.
        KxReportAccess::setServerPort(0);
        QVERIFY(opened);
        if (expected.isEmpty()) {
            QCOMPARE(m_desktopUrls, QList<QUrl> { QUrl(page) });
        } else {
            // The browser is a separate process and may write after open has returned, so its file
            // is waited for.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(expected + ".args"), 10000);
            QCOMPARE(argumentsOf(expected), expectedArguments(expected, page));
            QVERIFY(m_desktopUrls.isEmpty());
        }
    }

    void reportAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("page on the report server") << "http://127.0.0.1:18680/index.html" << true;
        // Schemes are compared without regard to case, so this is the same address as in small
        // letters.
        QTest::newRow("server root, scheme in capitals") << "HTTP://127.0.0.1:18680/" << true;
        // The program's own server speaks http only: https on its port is someone else's.
        QTest::newRow("https on the report server") << "https://127.0.0.1:18680/" << false;
        QTest::newRow("page file") << QUrl::fromLocalFile(m_app.path() + "/reporthtml/index.html").toString()
                                   << true;
        QTest::newRow("report data file")
            << QUrl::fromLocalFile(KxDirHelper::reportJsonDir() + "index.json").toString() << true;

        QTest::newRow("a switch") << "--remote-debugging-port=9222" << false;
        QTest::newRow("a dash before a report address") << "-http://127.0.0.1:18680/" << false;
        QTest::newRow("another host") << "http://example.com:18680/" << false;
        QTest::newRow("another port") << "http://127.0.0.1:9999/" << false;
        // Without a port http means 80, which is not 18680.
        QTest::newRow("no port") << "http://127.0.0.1/" << false;
        // Host and port are the right ones here; the user name before the @ is alone enough for a
        // refusal.
        QTest::newRow("user info") << "http://evil@127.0.0.1:18680/" << false;
        QTest::newRow("other scheme") << "javascript:alert(1)" << false;
        QTest::newRow("file elsewhere")
            << QUrl::fromLocalFile(m_other.path() + "/secret.html").toString() << false;
        // Begins with the pages' folder but resolves to config.xml beside it. That file exists
        // when the row runs, so the refusal is not for a missing file.
        QTest::newRow("file leaving the pages")
            << "file://" + m_app.path() + "/reporthtml/../config.xml" << false;
        QTest::newRow("link out of the pages")
            << QUrl::fromLocalFile(m_app.path() + "/reporthtml/link.html").toString() << false;
        QTest::newRow("missing page file")
            << QUrl::fromLocalFile(m_app.path() + "/reporthtml/missing.html").toString() << false;
        // Names the same file as the accepted page row, but without the file scheme.
        QTest::newRow("bare path") << m_app.path() + "/reporthtml/index.html" << false;
        QTest::newRow("empty") << QString() << false;
    }

    void reportAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        writeConfig({});
        const QString browser = makeBrowser(binDir(), "chromium");
        // The folder is shared by the rows, so arguments left by an earlier one would satisfy the
        // wait below or look like a wrongly started browser.
        QFile::remove(browser + ".args");
        // The program's own server serves on the configured port.
        KxReportAccess::setServerPort(18680);
        // The check by itself and the opening are both asked, so that open cannot accept an
        // address that reportAddress rejects, or the other way round.
        const bool valid = KxReportBrowser::reportAddress(address).isValid();
        const bool opened = KxReportBrowser::open(address);
        KxReportAccess::setServerPort(0);

        QCOMPARE(valid, accepted);
        QCOMPARE(opened, accepted);
        if (accepted) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(browser + ".args"), 10000);
            const QStringList arguments = argumentsOf(browser);
            // The address is never taken for a switch: only the browser's own need comes first.
            QCOMPARE(arguments.size(), expectedArguments(browser, "x").size());
            QVERIFY(!arguments.last().startsWith('-'));
        } else {
            // Nothing may have been started: give a wrongly started browser time to write.
            QTest::qWait(300);
            QVERIFY(!QFileInfo::exists(browser + ".args"));
            QVERIFY(m_desktopUrls.isEmpty());
        }
    }

    // The program's own server took another port, the configured one being another program's:
    // only the own server's pages are handed over, and never with the run's key on a command line.
    void ownServerPagesReachTheBrowserThroughAFile_data()
    {
        // KEY is a mark that the test replaces with the run's key. The server is set to 18999
        // while the configuration still says 18680.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the own server's page") << "http://127.0.0.1:18999/KEY/index.html" << true;
        // The port the server really holds decides: once it is 18999, the configured one is
        // refused, even with the right key in the path.
        QTest::newRow("the configured port, another program's now")
            << "http://127.0.0.1:18680/KEY/index.html" << false;
        QTest::newRow("https on the own server's port") << "https://127.0.0.1:18999/KEY/index.html" << false;
        QTest::newRow("another host on the own server's port")
            << "http://localhost:18999/KEY/index.html" << false;
    }

    void ownServerPagesReachTheBrowserThroughAFile()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        address.replace("KEY", KxReportAccess::key());
        writeConfig({});
        const QString browser = makeBrowser(binDir(), "chromium");
        QFile::remove(browser + ".args");
        KxReportAccess::setServerPort(18999);
        // Taken before open, so the log lines checked below include those written while opening.
        const LogReader::Mark mark;
        const bool opened = KxReportBrowser::open(address);
        KxReportAccess::setServerPort(0);
        QCOMPARE(opened, accepted);
        // Stands before the early return, so refused addresses are also checked for leaving the
        // key out of the log.
        QVERIFY(!mark.since().join('\n').contains(KxReportAccess::key()));
        if (!accepted)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(browser + ".args"), 10000);
        // The browser is given the file address of this page, and the page carries the real
        // address in its url= part. The key thus stays in the file and out of the argument list.
        const QString launcher = KxDirHelper::reportJsonDir() + "open.html";
        QCOMPARE(argumentsOf(browser),
            expectedArguments(browser, QUrl::fromLocalFile(launcher).toString(QUrl::FullyEncoded)));
        QVERIFY(!TestSupport::readFile(browser + ".args").contains(KxReportAccess::key().toLatin1()));
        QVERIFY(TestSupport::readFile(launcher).contains("url=" + address.toUtf8() + "\""));
        // In Qt's permission flags 0x0077 covers the rights of group and others. Owner read and
        // write, 0x6600, leaves 0 and passes; a file readable by others as well, 0x6644, would
        // leave 0x0044 and fail.
        QCOMPARE(QFile::permissions(launcher) & 0x0077, QFileDevice::Permissions());
    }

    // The program's server ended while a report page kept the address it was shown with (the
    // configured port, which the server held): no browser is started, the run's key reaches no
    // command line and no log, and the refusal says why.
    void afterTheServerEndedNoPageIsOpened_data()
    {
        QTest::addColumn<QString>("address");
        // The configuration still names 18680 in these rows, so they show that a configured port
        // without a running server is not enough.
        QTest::newRow("the page it was shown with") << "http://127.0.0.1:18680/KEY/index.html";
        QTest::newRow("the server's root") << "http://127.0.0.1:18680/";
        QTest::newRow("https") << "https://127.0.0.1:18680/KEY/index.html";
        QTest::newRow("the port it held before a restart") << "http://127.0.0.1:18999/KEY/index.html";
        QTest::newRow("by the host's name") << "http://localhost:18680/KEY/index.html";
    }

    void afterTheServerEndedNoPageIsOpened()
    {
        QFETCH(QString, address);
        address.replace("KEY", KxReportAccess::key());
        writeConfig({});
        const QString browser = makeBrowser(binDir(), "chromium");
        QFile::remove(browser + ".args");
        // Port 0 stands for no running server. This holds only because the other tests set the
        // port back after opening.
        QCOMPARE(KxReportAccess::serverPort(), quint16(0));
        const LogReader::Mark mark;
        Outcome outcome;
        QVERIFY(!KxReportBrowser::open(address, [&outcome](bool ok, const QString& why) {
            ++outcome.calls;
            outcome.opened = ok;
            outcome.reason = why;
        }));
        // Checked without waiting: for a refusal the callback has already run when open returns
        // false.
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.opened);
        QCOMPARE(outcome.reason, QString("本地报告服务没有运行"));
        // Asking for the refusal alone gives the same words as the callback, without an attempt to
        // open.
        QCOMPARE(KxReportBrowser::refusal(address), QString("本地报告服务没有运行"));
        QVERIFY(!mark.since().join('\n').contains(KxReportAccess::key()));
        // A wrongly started browser would have written by now.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(browser + ".args"));
        QVERIFY(m_desktopUrls.isEmpty());
    }

    void argumentsForTheBrowser_data()
    {
        QTest::addColumn<QString>("browser");
        // Whether the user is root is passed in, so both cases can be checked whoever runs the
        // tests.
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QStringList>("arguments");
        const QString page = "http://127.0.0.1:18680/";
        QTest::newRow("chromium as root")
            << "/usr/bin/chromium" << true << QStringList { "--no-sandbox", page };
        QTest::newRow("chromium as a user") << "/usr/bin/chromium" << false << QStringList { page };
        QTest::newRow("google-chrome as root")
            << "/opt/google/chrome/google-chrome" << true << QStringList { "--no-sandbox", page };
        // The switch depends on the program's file name, not its folder; this name belongs to
        // Chromium's kind too, while firefox gets the page alone.
        QTest::newRow("chromium-browser as root")
            << "/usr/bin/chromium-browser" << true << QStringList { "--no-sandbox", page };
        QTest::newRow("firefox as root") << "/usr/bin/firefox" << true << QStringList { page };
    }

    void argumentsForTheBrowser()
    {
        QFETCH(QString, browser);
        QFETCH(bool, asRoot);
        QTEST(KxReportBrowser::arguments(browser, "http://127.0.0.1:18680/", asRoot), "arguments");
    }

    // Whether the page was opened is told once, with the browser's own reason for a failure; a
    // browser that refuses to start is no success.
    void browserOutcome_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("opened");
        // Successful rows leave this empty, which matches whatever is told; the later comparison
        // with opened is what demands an empty reason for them.
        QTest::addColumn<QString>("reason"); // a part of the reason told
        QTest::newRow("exits at once with an error")
            << "browser"
            << "echo 'starting' >&2; echo 'Missing X server or $DISPLAY' >&2; exit 1" << false
            << "Missing X server or $DISPLAY";
        // The shell ends itself by a signal, so this is a crash and not an exit with an error
        // code.
        QTest::newRow("crashes at once") << "browser"
                                         << "kill -SEGV $$" << false << "异常退出";
        // The body doesn't matter here, since the test replaces the whole script before opening.
        QTest::newRow("cannot be started") << "browser"
                                           << "#" << false << "无法启动";
        // An early end with code 0 counts as success, as when a browser passes the page to an
        // instance already running.
        QTest::newRow("hands the page over and ends cleanly") << "browser"
                                                              << "exit 0" << true << "";
        // A browser that stays up never reports an end, so success has to be told while it is
        // still running.
        QTest::newRow("keeps running") << "browser"
                                       << "exec /bin/sleep 60" << true << "";
        // As Chromium does for root: no start without its sandbox switched off.
        QTest::newRow("chromium for root")
            << "chromium"
            << "if [ \"$(/usr/bin/id -u)\" = 0 ] && [ \"$1\" != --no-sandbox ]; then echo 'Running as root "
               "without "
               "--no-sandbox is not supported.' >&2; exit 1; fi; exec /bin/sleep 60"
            << true << "";
    }

    void browserOutcome()
    {
        QFETCH(QString, name);
        QFETCH(QString, body);
        QFETCH(bool, opened);
        QFETCH(QString, reason);
        QTemporaryDir own;
        const QString path = configureScript(own.path(), name, body);
        // The file is still there, but its interpreter is not, so the failure comes only when the
        // system tries to run it.
        if (QString(QTest::currentDataTag()) == "cannot be started")
            TestSupport::writeFile(path, "#!/no/such/interpreter\n");
        Outcome outcome;
        KxReportAccess::setServerPort(18680);
        const bool started
            = KxReportBrowser::open("http://127.0.0.1:18680/", [&outcome](bool ok, const QString& why) {
                  ++outcome.calls;
                  outcome.opened = ok;
                  outcome.reason = why;
              });
        KxReportAccess::setServerPort(0);
        // True even for the rows that fail: the return value says that the address was accepted
        // and a start was attempted, and the callback tells how it went.
        QVERIFY(started);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 20000);
        QCOMPARE(outcome.opened, opened);
        QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
        // A reason goes with a failure and only with one: opened means an empty text, not opened
        // means some text.
        QCOMPARE(outcome.reason.isEmpty(), opened);
        QVERIFY(m_desktopUrls.isEmpty());
        // Told once only, also when the browser ends later.
        const qint64 pid = TestSupport::readFile(path + ".pid").trimmed().toLongLong();
        // A script that never ran left no id file, which reads as 0. Passing 0 to kill would
        // signal the test's own process group.
        if (pid > 0) {
            ::kill(pid_t(pid), SIGTERM);
            // An ended process keeps its /proc entry until its parent has collected it, so the
            // wait lasts until the end has been noticed here as well.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)), 10000);
        }
        // Delivers what is still queued from the browser's end, so that a second call of the
        // callback would show in the count.
        QCoreApplication::processEvents();
        QCOMPARE(outcome.calls, 1);
    }

    // A refused address reaches the callback too, once and before open returns; the wording is
    // left open here, only that there is some.
    void refusalsAreTold()
    {
        writeConfig({});
        Outcome outcome;
        QVERIFY(
            !KxReportBrowser::open("--remote-debugging-port=9222", [&outcome](bool ok, const QString& why) {
                ++outcome.calls;
                outcome.opened = ok;
                outcome.reason = why;
            }));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.opened);
        QVERIFY(!outcome.reason.isEmpty());
    }

    void noReportServerConfiguredRefusesHttp()
    {
        // Without a LocalReport element there is no configured host or port to match, and the
        // server port is 0 at this point. Other tests that need a configuration write their own,
        // so this one can stay behind.
        QVERIFY(TestSupport::writeFile(appDir() + "/config.xml", "<Config/>"));
        QVERIFY(!KxReportBrowser::reportAddress("http://127.0.0.1:18680/").isValid());
    }

private:
    QTemporaryDir m_app;
    QTemporaryDir m_bin;
    // Lies outside the application folder and holds the page that must not be opened, directly or
    // through the link.
    QTemporaryDir m_other;
    // PATH as it was before the tests, put back at the end.
    QByteArray m_path;
    QList<QUrl> m_desktopUrls;
};

QTEST_MAIN(TestKxReportBrowser)
#include "tst_kxreportbrowser.moc"
