#include "platform/cloudsim/accounts.h"
#include "support/emulatorsocket.h"
#include "support/foreignlistener.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

// The emulator as the run command starts it and brings it back: the run script itself, in a copy
// of the tree whose build step and program are stand-ins and whose emulator is the real one.
namespace {

const char* const kAppToken = "X-Velmora-AppToken: WlBSdW5uZXI=\r\n";

// One web-API call over a raw connection; the answer object, empty when none came.
QJsonObject call(quint16 port, const QByteArray& operation, const QJsonObject& inputs,
    const QByteArray& authorization = QByteArray())
{
    const QByteArray body = QJsonDocument(inputs).toJson(QJsonDocument::Compact);
    QSslSocket socket;
    TestSupport::connectToEmulator(socket, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("POST /api/" + operation + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\n" + kAppToken
        + (authorization.isEmpty() ? QByteArray() : "Authorization: " + authorization + "\r\n")
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray received;
    while (socket.waitForReadyRead(20000))
        received += socket.readAll();
    received += socket.readAll();
    return QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
}

int mode(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A copy of the tree for the run script: scripts/run.sh itself, a build step that only notes the
// targets it was asked for, the real emulator, and a program that notes its start and runs until
// the test lets it end.
class RunTree {
public:
    RunTree()
    {
        const QString root = m_dir.path();
        QDir().mkpath(root + "/scripts");
        QDir().mkpath(root + "/build/bin");
        QFile::copy(QStringLiteral(RUN_SCRIPT), root + "/scripts/run.sh");
        write("/scripts/build.sh", "echo \"$@\" >> \"$RUN_TEST_DIR/built\"\n");
        write("/build/bin/velmora",
            "#!/bin/sh\necho started > \"$RUN_TEST_DIR/started\"\n"
            "while [ ! -e \"$RUN_TEST_DIR/quit\" ]; do sleep 0.1; done\n");
        QFile::setPermissions(root + "/build/bin/velmora",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::link(QStringLiteral(CLOUDSIM_PROGRAM), root + "/build/bin/cloudsim");
    }
    ~RunTree()
    {
        quit();
        for (QProcess* p : { &m_run, &m_back }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(10000);
            }
        }
    }
    QString path(const QString& relative) const { return m_dir.path() + relative; }
    QString state() const { return path("/data/velmora-cloudsim"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("/data"));
        env.insert("HOME", path("/home"));
        env.insert("RUN_TEST_DIR", m_dir.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }
    // Starts the run command as a user with the common umask 022; true once the program runs.
    bool start()
    {
        const mode_t previous = umask(022);
        m_run.setProcessEnvironment(environment());
        m_run.setProcessChannelMode(QProcess::ForwardedChannels);
        m_run.start("sh", { path("/scripts/run.sh") });
        umask(previous);
        return QTest::qWaitFor([&] { return QFile::exists(path("/started")); }, 60000);
    }
    // The port in the program's config.xml.
    quint16 port() const
    {
        const QRegularExpression port("<Port>(\\d+)</Port>");
        return quint16(port.match(QString::fromUtf8(TestSupport::readFile(path("/build/run/config.xml"))))
                           .captured(1)
                           .toUInt());
    }
    // Lets the program end; the run command's exit code.
    int quit()
    {
        write("/quit", "");
        if (m_run.state() == QProcess::NotRunning || !m_run.waitForFinished(30000))
            return -1;
        return m_run.exitCode();
    }
    QProcess& back() { return m_back; }
    void bringBack(QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        m_back.setProcessEnvironment(environment());
        m_back.setProcessChannelMode(channels);
        m_back.start("sh", { path("/scripts/run.sh"), "--emulator" });
    }
    // The emulator the run command started, found by its store.
    qint64 emulatorPid() const
    {
        const QByteArray store = QFile::encodeName(state() + "/cloud.db");
        QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            bool isPid = false;
            const qint64 pid = it.fileName().toLongLong(&isPid);
            if (!isPid)
                continue;
            const QList<QByteArray> args = TestSupport::readFile(it.filePath() + "/cmdline").split('\0');
            if (args.contains(store) && args.contains("--port-file"))
                return pid;
        }
        return 0;
    }

private:
    void write(const QString& relative, const QByteArray& text)
    {
        QFile file(path(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QTemporaryDir m_dir;
    QProcess m_run;
    QProcess m_back;
};

} // namespace

class TestCloudSimRun : public QObject {
    Q_OBJECT
private slots:
    // Uploaded files, pending codes, password hashes and mobile numbers are the user's alone: the
    // state folder is 0700 and every file in it 0600, the port file too, also where an earlier run
    // left them readable by all.
    void theStateIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("a fresh state") << false;
        QTest::newRow("an earlier state readable by all") << true;
    }
    void theStateIsTheUsersAlone()
    {
        QFETCH(bool, earlier);
        RunTree tree;
        if (earlier) {
            QVERIFY(QDir().mkpath(tree.state()));
            QVERIFY(::chmod(QFile::encodeName(tree.state()).constData(), 0755) == 0);
            QProcess add;
            add.setProcessEnvironment(tree.environment());
            add.start(QStringLiteral(CLOUDSIM_PROGRAM),
                { "--store", tree.state() + "/cloud.db", "--add-account", "li" });
            add.write("li's password\n");
            add.closeWriteChannel();
            QVERIFY(add.waitForFinished(20000));
            QCOMPARE(add.exitCode(), 0);
            QVERIFY(::chmod(QFile::encodeName(tree.state() + "/cloud.db").constData(), 0644) == 0);
            QFile old(tree.state() + "/notes.txt");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0644) == 0);
        }
        QVERIFY(tree.start());
        QVERIFY(tree.port() != 0);
        // A sign-in writes to the store while the program runs.
        const QStringList school
            = QString::fromUtf8(TestSupport::readFile(tree.state() + "/school-accounts.txt")).split('\t');
        if (!earlier) {
            QVERIFY(school.size() >= 2);
            const QJsonObject login = call(tree.port(), "account/Login",
                { { "account", school[0] }, { "password", cloudsim::passwordDigest(school[1]) } });
            QVERIFY(login.value("success").toBool());
        }

        QCOMPARE(mode(tree.state()), 0700);
        const QStringList files = QDir(tree.state()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(files.contains("cloud.db"));
        QVERIFY(files.contains("port"));
        QCOMPARE(files.contains("school-accounts.txt"), !earlier);
        for (const QString& file : files)
            QVERIFY2(mode(tree.state() + "/" + file) == 0600,
                qPrintable(file + ": " + QString::number(mode(tree.state() + "/" + file), 8)));
        QCOMPARE(tree.quit(), 0);
        QVERIFY(!QFile::exists(tree.state() + "/port"));
    }

    // The run command builds what it runs; the test command still builds everything.
    void theRunCommandBuildsOnlyWhatItRuns()
    {
        RunTree tree;
        QVERIFY(tree.start());
        QCOMPARE(tree.quit(), 0);
        QCOMPARE(TestSupport::readFile(tree.path("/built")).trimmed(), QByteArray("velmora_run"));

        const QString build = QStringLiteral(BUILD_DIR);
        if (!QFile::exists(build + "/build.ninja"))
            QSKIP("the build folder is not Ninja's");
        // Every command a build of the run target from nothing would run.
        QProcess commands;
        commands.start("ninja", { "-C", build, "-t", "commands", "velmora_run" });
        QVERIFY(commands.waitForFinished(60000));
        QCOMPARE(commands.exitCode(), 0);
        QString listed = QString::fromUtf8(commands.readAllStandardOutput());
        listed.replace(QStringLiteral(SOURCE_DIR), "<source>").replace(build, "<build>");
        for (const char* needed : { "-o bin/velmora ", "-o bin/cloudsim ",
                 "-o bin/Slidecast/libslidecastplugin.so ", "-o bin/marlet/libmarletplugin.so ",
                 "bin/resource.dat", "bin/config.xml", "bin/reporthtml/server.js", "bin/marlet/qmldir" })
            QVERIFY2(listed.contains(QLatin1String(needed)), needed);
        for (const QString& line : listed.split('\n')) {
            QVERIFY2(!line.contains(QLatin1String("tests/")) && !line.contains(QLatin1String("bench/")),
                qPrintable(line.left(300)));
        }
    }

    // An emulator that stopped while the program runs comes back on the port the program was
    // given, with the same store: the program's session goes on.
    void theEmulatorComesBackOnTheSamePort()
    {
        RunTree tree;
        tree.bringBack(); // no program runs: nothing to bring back
        QVERIFY(tree.back().waitForFinished(30000));
        QVERIFY(tree.back().exitCode() != 0);

        QVERIFY(tree.start());
        const quint16 port = tree.port();
        const QStringList school
            = QString::fromUtf8(TestSupport::readFile(tree.state() + "/school-accounts.txt")).split('\t');
        QVERIFY(school.size() >= 2);
        const QJsonObject login = call(port, "account/Login",
            { { "account", school[0] }, { "password", cloudsim::passwordDigest(school[1]) } });
        const QByteArray session
            = cloudsim::authorizationFor(login.value("data").toObject().value("token").toString().toLatin1());
        const int accountId = login.value("data").toObject().value("accountId").toInt();
        QVERIFY(accountId != 0);

        const qint64 pid = tree.emulatorPid();
        QVERIFY(pid != 0);
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            call(port, "account/GetDetailedInfo", { { "accountId", accountId } }, session).isEmpty(), 20000);

        tree.bringBack();
        QTRY_VERIFY_WITH_TIMEOUT(
            !call(port, "account/GetDetailedInfo", { { "accountId", accountId } }, session).isEmpty(), 60000);
        const QJsonObject again
            = call(port, "account/GetDetailedInfo", { { "accountId", accountId } }, session);
        QCOMPARE(again.value("code").toInt(), 0);
        QCOMPARE(again.value("data").toObject().value("account").toString(), school[0]);
        QVERIFY(TestSupport::readFile(tree.path("/built")).contains("cloudsim_server"));
        QCOMPARE(tree.quit(), 0);
    }

    // The emulator stopped while the program ran and another local user's program took its port:
    // bringing the emulator back says whose the port is, builds and starts nothing, and fails.
    void aTakenPortIsNamedWhenTheEmulatorComesBack_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::newRow("on 127.0.0.1") << "127.0.0.1";
        QTest::newRow("on every address") << "::";
    }
    void aTakenPortIsNamedWhenTheEmulatorComesBack()
    {
        QFETCH(QString, bound);
        ForeignListener squatter;
        QString why;
        if (!squatter.start(bound, 0, &why))
            QSKIP(qPrintable(why));
        RunTree tree;
        QVERIFY(QDir().mkpath(tree.state()));
        QFile portFile(tree.state() + "/port");
        QVERIFY(portFile.open(QIODevice::WriteOnly));
        portFile.write(QByteArray::number(squatter.port()) + "\n");
        portFile.close();
        tree.bringBack(QProcess::MergedChannels);
        QVERIFY(tree.back().waitForFinished(60000));
        const QString said = QString::fromUtf8(tree.back().readAll());
        QVERIFY2(tree.back().exitCode() != 0, qPrintable(said));
        QVERIFY2(said.contains(QString("127.0.0.1:%1 is held by another program").arg(squatter.port())),
            qPrintable(said));
        QVERIFY2(said.contains(QString("user nobody, uid %1").arg(squatter.uid())), qPrintable(said));
        QVERIFY(!TestSupport::readFile(tree.path("/built")).contains("cloudsim_server"));
    }
};

QTEST_GUILESS_MAIN(TestCloudSimRun)
#include "tst_cloudsimrun.moc"
