#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

// Starts the built program for real, from an application folder of the test's own (a copy of the
// executable, resource.dat, config.xml and a stand-in for the Node.js runtime), with a per-user
// data folder of its own.
class TestVelmoraProcess : public QObject {
    Q_OBJECT
private:
    struct Setup {
        bool resource = true;
        bool node = true;
        QString config;
    };

    std::unique_ptr<QTemporaryDir> m_root;
    QList<QProcess*> m_running;
    // Watches the stand-in runtime for the kernel's open when the program executes it: a program
    // that fails a later start step ends the runtime at once, maybe before its first line ran.
    int m_execWatch = -1;
    bool m_executed = false;

    // Room for a machine loaded by a whole test run: the program loads its whole interface first.
    static constexpr int kStartMs = 120000;
    static constexpr int kEndMs = 60000;

    QString app() const { return m_root->path() + "/app"; }
    QString data() const { return m_root->path() + "/data"; }
    QString boxes() const { return m_root->path() + "/boxes.txt"; }

    static QString config(const QString& velmora,
        const QString& userCenter = "<Host>127.0.0.1</Host><Port>18600</Port>",
        const QString& localReport = "<Host>127.0.0.1</Host><Port>18680</Port>",
        const QString& downloadPage = "<DownloadPage>http://127.0.0.1:18600/download</DownloadPage>")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Config><VelMora>" + velmora + downloadPage
            + "</VelMora><UserCenter>" + userCenter + "</UserCenter><LocalReport>" + localReport
            + "</LocalReport></Config>";
    }
    static QString fullConfig() { return config("<Host>127.0.0.1</Host><Port>18600</Port>"); }

    void prepare(const Setup& setup)
    {
        QDir().mkpath(app() + "/reporthtml");
        const QString shipped = TestSupport::shippedAppDir();
        QVERIFY(QFile::copy(shipped + "/velmora", app() + "/velmora"));
        if (setup.resource)
            QVERIFY(QFile::copy(shipped + "/resource.dat", app() + "/resource.dat"));
        QVERIFY(TestSupport::writeFile(app() + "/reporthtml/server.js", "// report server"));
        QVERIFY(TestSupport::writeFile(app() + "/config.xml", setup.config.toUtf8()));
        if (setup.node) {
            // Records that it was started (and its pid, to end it should the program crash) and
            // says where it listens, as the report server does.
            QVERIFY(TestSupport::writeFile(app() + "/node",
                "#!/bin/sh\necho $$ >> \"${0%/*}/node-started\"\necho listening 18680\nexec /bin/sleep "
                "600\n"));
            QFile::setPermissions(app() + "/node", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            m_execWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            QVERIFY(m_execWatch >= 0);
            QVERIFY(
                inotify_add_watch(m_execWatch, QFile::encodeName(app() + "/node").constData(), IN_OPEN) >= 0);
        }
    }

    // runtime: the runtime folder below the test's root; another one stands for another login
    // session of the same user.
    QProcess* start(const QString& runtime = "runtime")
    {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_root->path();
        for (const QString& d : { QString("home"), QString("data"), QString("config"), runtime })
            QDir().mkpath(root + "/" + d);
        QFile::setPermissions(root + "/" + runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", root + "/home");
        env.insert("XDG_DATA_HOME", data());
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_RUNTIME_DIR", root + "/" + runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
        env.insert("QT_LOGGING_RULES", "velmora.*.info=true");
        env.insert("VELMORA_MESSAGEBOX_REPORT", boxes());
        env.insert("PATH", "/nonexistent"); // the only runtime is the stand-in in the folder
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(app() + "/velmora", {});
        m_running << p;
        return p;
    }

    // Reads the program's diagnostics until the event loop runs; false when it ended or hung.
    static bool waitRunning(QProcess* p, QByteArray* err)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kStartMs) {
            p->waitForReadyRead(200);
            *err += p->readAllStandardError();
            if (err->contains("velmora.main: event loop runs"))
                return true;
            if (p->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    static bool finish(QProcess* p, QByteArray* err)
    {
        const bool ended = p->waitForFinished(kEndMs);
        *err += p->readAllStandardError();
        return ended;
    }

    QStringList logLines() const
    {
        QStringList lines;
        QDir dir(data() + "/velmora/log/main");
        for (const QString& name : dir.entryList(QDir::Files))
            lines += QString::fromUtf8(TestSupport::readFile(dir.filePath(name)))
                         .split('\n', Qt::SkipEmptyParts);
        return lines;
    }
    int logFileCount() const { return QDir(data() + "/velmora/log/main").entryList(QDir::Files).size(); }
    // Ended, or a zombie waiting for whoever adopted it to reap it.
    static bool processGone(qint64 pid)
    {
        const QByteArray stat = TestSupport::readFile(QString("/proc/%1/stat").arg(pid));
        const int paren = stat.lastIndexOf(')');
        return stat.isEmpty() || (paren > 0 && stat.mid(paren + 2, 1) == "Z");
    }
    QString boxText() const { return QString::fromUtf8(TestSupport::readFile(boxes())); }
    // Whether the program executed the stand-in runtime (nothing else opens it).
    bool nodeStarted()
    {
        struct inotify_event events[16];
        while (m_execWatch >= 0 && ::read(m_execWatch, events, sizeof events) > 0)
            m_executed = true;
        return m_executed;
    }
    // The runtime's pid, once it recorded it; 0 before.
    qint64 nodePid() const
    {
        return QString::fromUtf8(TestSupport::readFile(app() + "/node-started")).trimmed().toLongLong();
    }

private slots:
    void init() { m_root = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        for (QProcess* p : m_running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        qDeleteAll(m_running);
        m_running.clear();
        if (m_execWatch >= 0)
            ::close(m_execWatch);
        m_execWatch = -1;
        m_executed = false;
        // A stand-in runtime left behind by a crashed program.
        const QStringList pids = QString::fromUtf8(TestSupport::readFile(app() + "/node-started"))
                                     .split('\n', Qt::SkipEmptyParts);
        for (const QString& pid : pids)
            ::kill(pid.toInt(), SIGKILL);
        m_root.reset();
    }

    void hostAndPortReachTheLibrariesAndShutDownKeepsItsOrder_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("loopback") << "127.0.0.1"
                                  << "18600";
        QTest::newRow("name, port 0") << "localhost"
                                      << "0";
    }
    void hostAndPortReachTheLibrariesAndShutDownKeepsItsOrder()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        prepare({ true, true, config("<Host>" + host + "</Host><Port>" + port + "</Port>") });
        QProcess* p = start();
        QByteArray err;
        QVERIFY2(waitRunning(p, &err), err.constData());
        QVERIFY2(
            err.contains(QString("velmora.cirrolink: Init host \"%1\" port %2").arg(host, port).toUtf8()),
            err.constData());
        QVERIFY2(err.contains(QString("server \"http://%1:%2\"").arg(host, port).toUtf8()), err.constData());
        QVERIFY2(
            err.contains("qml: Velmora window shown; login state Login.Init.; version "), err.constData());
        QVERIFY(nodeStarted());
        QTRY_VERIFY_WITH_TIMEOUT(nodePid() > 0, kEndMs); // the runtime runs its first line
        const qint64 node = nodePid();
        QCOMPARE(logFileCount(), 0); // every address present: nothing to log
        QVERIFY(QFileInfo(data() + "/velmora/downloader").isDir());
        QVERIFY(!err.contains("ZPRunner") && !err.contains("WlBSdW5uZXI="));

        ::kill(p->processId(), SIGTERM);
        QVERIFY(finish(p, &err));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const int stopped = err.indexOf("velmora.main: report server stopped");
        const int synch = err.indexOf("velmora.synch: Fini");
        const int cirrolink = err.indexOf("velmora.cirrolink: Fini");
        const int transfer = err.indexOf("velmora.downloader: Fini");
        QVERIFY2(
            stopped > 0 && stopped < synch && synch < cirrolink && cirrolink < transfer, err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(node), kEndMs); // the runtime was ended
    }

    // A second start beside a running first one, from the same login session or from another one
    // of the same user (its own runtime folder, the same home and data folder), warns and ends; the
    // first one's recording in progress stays where it is.
    void secondInstanceWarnsAndLeavesWith1_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("same session") << "runtime";
        QTest::newRow("another session") << "runtime-2";
    }
    void secondInstanceWarnsAndLeavesWith1()
    {
        QFETCH(QString, runtime);
        // Without a user-centre address the first instance writes one log line, so it has a file.
        prepare({ true, true, config("<Host>127.0.0.1</Host><Port>18600</Port>", "") });
        QProcess* first = start();
        QByteArray firstErr;
        QVERIFY2(waitRunning(first, &firstErr), firstErr.constData());
        QCOMPARE(logFileCount(), 1);
        // What a recording holds while it runs: its data grows, the index comes at its end.
        const QString recording = data() + "/velmora/TempVideo/{5d0c1d7e-2f51-4a8e-9d1b-0c6e1b7a9f20}.mp4";
        const QByteArray growing = QByteArray::fromHex("0000001866747970"
                                                       "69736f6d0000020069736f6d69736f32"
                                                       "000000006d646174")
            + QByteArray(4096, '\x5a');
        QVERIFY(TestSupport::writeFile(recording, growing));

        QProcess* second = start(runtime);
        QByteArray secondErr;
        QVERIFY2(!waitRunning(second, &secondErr), secondErr.constData());
        QVERIFY(second->state() == QProcess::NotRunning || finish(second, &secondErr));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        QCOMPARE(boxText(), QString("warning\t提示\t维莫拉系统已经在运行中！\n"));
        QCOMPARE(logFileCount(), 1);
        QVERIFY(!secondErr.contains("velmora.synch: Init"));
        QCOMPARE(TestSupport::readFile(recording), growing);

        QCOMPARE(first->state(), QProcess::Running);
        ::kill(first->processId(), SIGTERM);
        QVERIFY(finish(first, &firstErr));
        QCOMPARE(first->exitCode(), 0);

        // The locks went with the first process: a new start runs, and what the first left
        // unfinished is now a leftover. One that cannot be recovered is kept under its name, and
        // the teacher is told of it once (the folder notes it as told).
        QProcess* third = start(runtime);
        QByteArray thirdErr;
        QVERIFY2(waitRunning(third, &thirdErr), thirdErr.constData());
        const QString told = QFileInfo(recording).absolutePath() + "/.told";
        QTRY_VERIFY_WITH_TIMEOUT(
            TestSupport::readFile(told).contains(QFileInfo(recording).fileName().toUtf8()), 30000);
        QCOMPARE(TestSupport::readFile(recording), growing);
    }

    void failedStartStepsShowABoxAndLeaveWith255_data()
    {
        QTest::addColumn<bool>("resource");
        QTest::addColumn<bool>("node");
        QTest::addColumn<QString>("configText");
        QTest::addColumn<bool>("blockCache");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("nodeRan");
        QTest::newRow("F2 no resource.dat") << false << true << fullConfig() << false << "加载资源文件失败."
                                            << "加载资源文件失败" << false;
        QTest::newRow("F3 no report server")
            << true << false << fullConfig() << false << "启动本地nodejs服务器失败."
            << "启动本地web服务器失败" << false;
        QTest::newRow("F4 no web-API address")
            << true << true << config("") << false << "初始化cirrolink失败."
            << "初始化cirrolink失败" << true;
        QTest::newRow("F4 port not a number")
            << true << true << config("<Host>127.0.0.1</Host><Port>80a</Port>") << false
            << "初始化cirrolink失败."
            << "初始化cirrolink失败" << true;
        QTest::newRow("F4 host refused") << true << true << config("<Host>bad host</Host><Port>80</Port>")
                                         << false << "初始化cirrolink失败."
                                         << "初始化cirrolink失败" << true;
        QTest::newRow("F5 cache folder impossible")
            << true << true << fullConfig() << true << "初始化downloader失败."
            << "初始化downloader失败" << true;
    }
    void failedStartStepsShowABoxAndLeaveWith255()
    {
        QFETCH(bool, resource);
        QFETCH(bool, node);
        QFETCH(QString, configText);
        QFETCH(bool, blockCache);
        QFETCH(QString, logLine);
        QFETCH(QString, box);
        QFETCH(bool, nodeRan);
        prepare({ resource, node, configText });
        if (blockCache)
            QVERIFY(TestSupport::writeFile(
                data() + "/velmora/downloader", "a file where the cache folder belongs"));
        QProcess* p = start();
        QByteArray err;
        QVERIFY(finish(p, &err));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 255);
        QCOMPARE(boxText(), "information\t提示\t" + box + "\n");
        // The report server may log why it could not start; main logs its one line last.
        const QStringList lines = logLines();
        QCOMPARE(lines.filter("> main, ").size(), 1);
        QVERIFY2(lines.last().endsWith("> main, " + logLine), qPrintable(lines.join('\n')));
        QCOMPARE(nodeStarted(), nodeRan);
        // Not stopped by shut-down, but ended when the report server object goes at exit. Ended
        // before its first line, it never recorded a pid, and nothing of it is left to wait for.
        if (nodeRan && nodePid() > 0)
            QTRY_VERIFY_WITH_TIMEOUT(processGone(nodePid()), kEndMs);
    }

    void emptyOptionalAddressWritesOneLine_data()
    {
        QTest::addColumn<QString>("configText");
        QTest::addColumn<QString>("line");
        const QString web = "<Host>127.0.0.1</Host><Port>18600</Port>";
        QTest::newRow("user centre") << config(web, "") << "main, 读取用户中心云端Url配置信息失败.";
        QTest::newRow("download page") << config(
            web, "<Host>127.0.0.1</Host><Port>18600</Port>", "<Host>127.0.0.1</Host><Port>18680</Port>", "")
                                       << "main, 读取软件下载页面配置信息失败.";
        QTest::newRow("local report") << config(web, "<Host>127.0.0.1</Host><Port>18600</Port>",
            "<Host>127.0.0.1</Host>") << "main, 读取本地报告Url配置信息失败.";
    }
    void emptyOptionalAddressWritesOneLine()
    {
        QFETCH(QString, configText);
        QFETCH(QString, line);
        prepare({ true, true, configText });
        QProcess* p = start();
        QByteArray err;
        QVERIFY2(waitRunning(p, &err), err.constData());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith("> " + line), qPrintable(lines[0]));
        ::kill(p->processId(), SIGTERM);
        QVERIFY(finish(p, &err));
        QCOMPARE(p->exitCode(), 0);
    }

    void aKilledProgramTakesTheReportServerWithIt()
    {
        prepare({ true, true, fullConfig() });
        QProcess* p = start();
        QByteArray err;
        QVERIFY2(waitRunning(p, &err), err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(nodePid() > 0, kEndMs);
        const qint64 node = nodePid();
        QVERIFY(!processGone(node));
        ::kill(p->processId(), SIGKILL);
        QVERIFY(finish(p, &err));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(node), kEndMs);
    }

    // The report server dies under the running program: the program says so in its log and
    // keeps running (its report pages then say that the report service is gone).
    void aReportServerThatDiesIsLogged()
    {
        prepare({ true, true, fullConfig() });
        QProcess* p = start();
        QByteArray err;
        QVERIFY2(waitRunning(p, &err), err.constData());
        QCOMPARE(logLines().size(), 0);
        const qint64 nodePid
            = QString::fromUtf8(TestSupport::readFile(app() + "/node-started")).trimmed().toLongLong();
        QVERIFY(nodePid > 0);
        ::kill(pid_t(nodePid), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 1, 10000);
        QVERIFY2(
            logLines().at(0).contains("KxNodeServer, the report server ended"), qPrintable(logLines().at(0)));
        QCOMPARE(p->state(), QProcess::Running);
        ::kill(p->processId(), SIGTERM);
        QVERIFY(finish(p, &err));
        QCOMPARE(p->exitCode(), 0);
    }

    void aCrashLeavesOneDumpFile()
    {
        prepare({ true, true, fullConfig() });
        QProcess* p = start();
        QByteArray err;
        QVERIFY2(waitRunning(p, &err), err.constData());
        const QString dumps = data() + "/velmora/dump";
        QVERIFY(QFileInfo(dumps).isDir()); // made before the application object
        QVERIFY(QDir(dumps).entryList(QDir::Files).isEmpty());
        ::kill(p->processId(), SIGSEGV);
        QVERIFY(finish(p, &err));
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        const QStringList files = QDir(dumps).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(TestSupport::readFile(dumps + "/" + files[0]).contains("signal: 11"));
    }
};

QTEST_GUILESS_MAIN(TestVelmoraProcess)
#include "tst_velmoraprocess.moc"
