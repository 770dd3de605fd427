// The account details file is Qt's binary JSON, which Qt 5.15 keeps only as a deprecated API.
#undef QT_DISABLE_DEPRECATED_BEFORE
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "platform/cirrolink/account.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/cloudtrust/cloudtrust.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <memory>

QT_WARNING_DISABLE_DEPRECATED

// The built programs for real: the emulator started as the run command starts it makes a school
// on its fresh state and prints the teachers' passwords, one of which signs in; the program started
// with saved details of that teacher is signed in without showing the sign-in page.
class TestSignInProcess : public QObject {
    Q_OBJECT

    struct Teacher {
        QString name;
        QString password;
    };

    std::unique_ptr<QTemporaryDir> m_root;
    QProcess m_cloud;
    QProcess m_program;
    quint16 m_port = 0;
    QByteArray m_certificate; // the emulator's, as PEM

    QString path(const QString& name) const { return m_root->path() + "/" + name; }

    // Starts the emulator as scripts/run.sh does; the teachers it printed.
    QVector<Teacher> startCloud()
    {
        const QString state = path("cloudsim");
        QDir().mkpath(state);
        m_cloud.setProcessChannelMode(QProcess::SeparateChannels);
        m_cloud.start(TestSupport::shippedAppDir() + "/cloudsim",
            { "--store", state + "/cloud.db", "--port-file", state + "/port", "--certificate-file",
                state + "/certificate.pem", "--school", state + "/school-accounts.txt" });
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains("cloudsim listening on") && timer.elapsed() < 20000
            && m_cloud.state() != QProcess::NotRunning) {
            m_cloud.waitForReadyRead(200);
            out += m_cloud.readAllStandardOutput();
        }
        m_port = quint16(TestSupport::readFile(state + "/port").trimmed().toUInt());
        m_certificate = TestSupport::readFile(state + "/certificate.pem");
        QVector<Teacher> teachers;
        for (const QString& line : QString::fromUtf8(out).split('\n')) {
            const QStringList fields = line.split("  ", Qt::SkipEmptyParts);
            if (line.startsWith("  ") && fields.size() == 3)
                teachers.append({ fields[0].trimmed(), fields[1].trimmed() });
        }
        return teachers;
    }

    QString data() const { return path("data"); }
    QString appDir() const { return path("app"); }
    QString detailsFile() const { return data() + "/velmora/conf/accountDetails.dat"; }
    QJsonObject savedDetails() const
    {
        return QJsonDocument::fromBinaryData(TestSupport::readFile(detailsFile()), QJsonDocument::Validate)
            .object();
    }

    void startProgram()
    {
        QDir().mkpath(appDir() + "/reporthtml");
        const QString shipped = TestSupport::shippedAppDir();
        // A second start of the program finds the first one's copies.
        QFile::remove(appDir() + "/velmora");
        QFile::remove(appDir() + "/resource.dat");
        QVERIFY(QFile::copy(shipped + "/velmora", appDir() + "/velmora"));
        QVERIFY(QFile::copy(shipped + "/resource.dat", appDir() + "/resource.dat"));
        QVERIFY(TestSupport::writeFile(appDir() + "/reporthtml/server.js", "// report server"));
        QVERIFY(TestSupport::writeFile(
            appDir() + "/node", "#!/bin/sh\necho listening 18680\nexec /bin/sleep 600\n"));
        QFile::setPermissions(appDir() + "/node", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString port = QString::number(m_port);
        QVERIFY(TestSupport::writeFile(appDir() + "/config.xml",
            ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Config><VelMora><Host>127.0.0.1</Host><Port>" + port
                + "</Port><DownloadPage>http://127.0.0.1:" + port + "/download</DownloadPage><Certificate>"
                + QString::fromLatin1(m_certificate)
                + "</Certificate></VelMora><UserCenter><Host>127.0.0.1</Host><Port>" + port
                + "</Port></UserCenter><LocalReport><Host>127.0.0.1</Host><Port>18680</Port></LocalReport></"
                  "Config>")
                .toUtf8()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* d : { "home", "config", "runtime" })
            QDir().mkpath(path(d));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", path("home"));
        env.insert("XDG_DATA_HOME", data());
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
        env.insert("QT_LOGGING_RULES", "velmora.*.info=true");
        env.insert("VELMORA_MESSAGEBOX_REPORT", path("boxes.txt"));
        env.insert("PATH", "/nonexistent");
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        m_program.start(appDir() + "/velmora", QStringList());
    }

    static QString digestOf(const QString& password)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    }
    static QByteArray newClientId() { return QUuid::createUuid().toByteArray(QUuid::WithoutBraces); }

    // One sign-in from this process as the program of the given client id; the answer's code, -1
    // for none.
    int signInOnce(const QString& name, const QString& password, const QByteArray& clientId)
    {
        velmora::SetClientId(clientId);
        const QString digest = digestOf(password);
        auto code = std::make_shared<int>(-2);
        velmora::account::Login(
            {}, &name, &digest, {}, [code](auto result) { *code = result ? int(result->getCode()) : -1; });
        QTest::qWaitFor([code] { return *code != -2; }, 20000);
        return *code;
    }

    // A stranger on this machine who knows the teacher's account name: wrong passwords over TLS,
    // each from a new client id, as fast as the emulator answers.
    struct Stranger {
        int wrong = 0; // answered 401
        int held = 0; // answered 429
        int other = 0;
        bool going = true;
        bool inFlight = false;
        int sent() const { return wrong + held + other; }
    };
    void keepGuessing(const QString& name, const std::shared_ptr<Stranger>& stranger)
    {
        if (!stranger->going || stranger->inFlight)
            return;
        stranger->inFlight = true;
        velmora::SetClientId(newClientId());
        const QString digest = digestOf("guess-" + QString::number(stranger->wrong + stranger->held));
        velmora::account::Login({}, &name, &digest, {}, [this, name, stranger](auto result) {
            const int code = result ? int(result->getCode()) : -1;
            stranger->inFlight = false;
            (code == 401 ? stranger->wrong : code == 429 ? stranger->held : stranger->other)++;
            QTimer::singleShot(0, this, [this, name, stranger] { keepGuessing(name, stranger); });
        });
    }
    // The stranger guesses (again) until it sent `more` sign-ins.
    bool goOnGuessing(const QString& name, const std::shared_ptr<Stranger>& stranger, int more)
    {
        stranger->going = true;
        keepGuessing(name, stranger);
        const int before = stranger->sent();
        return QTest::qWaitFor([&] { return stranger->sent() >= before + more; }, 120000);
    }
    // The stranger stops once its sign-in in flight was answered.
    bool stopGuessing(const std::shared_ptr<Stranger>& stranger)
    {
        stranger->going = false;
        return QTest::qWaitFor([&] { return !stranger->inFlight; }, 30000);
    }
    bool initClient()
    {
        velmora::Fini();
        if (!velmora::Init("127.0.0.1", m_port, cloudtrust::fromPem(m_certificate)))
            return false;
        velmora::SetAppToken("WlBSdW5uZXI=");
        return true;
    }
    void stopCloud()
    {
        ::kill(m_cloud.processId(), SIGTERM);
        QVERIFY(m_cloud.waitForFinished(30000));
        m_cloudOutput += m_cloud.readAllStandardOutput() + m_cloud.readAllStandardError();
    }
    QByteArray m_cloudOutput;

    // The program as a teacher starts it, with the saved details of an earlier run; true once the
    // sign-in completed (the details came back from the cloud and were saved). Stops it.
    bool runProgramUntilSignedIn(QByteArray* err)
    {
        QJsonObject details = savedDetails();
        details.remove("realName");
        if (!TestSupport::writeFile(detailsFile(), QJsonDocument(details).toBinaryData()))
            return false;
        startProgram();
        const bool signedIn
            = QTest::qWaitFor([&] { return savedDetails().value("realName").toString() == "王芳"; }, 30000);
        ::kill(m_program.processId(), SIGTERM);
        m_program.waitForFinished(30000);
        *err += m_program.readAllStandardError();
        return signedIn && m_program.exitCode() == 0;
    }

private slots:
    void init() { m_root = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        for (QProcess* p : { &m_program, &m_cloud }) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(p->processId(), SIGTERM);
                if (!p->waitForFinished(10000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
        m_root.reset();
    }

    void theSchoolSignsInAndTheSavedTeacherStartsSignedIn()
    {
        const QVector<Teacher> teachers = startCloud();
        QCOMPARE(teachers.size(), 3);
        QVERIFY(m_port != 0);
        const QString list = path("cloudsim/school-accounts.txt");
        QCOMPARE(QFileInfo(list).permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFileDevice::Permissions());
        for (const Teacher& t : teachers)
            QVERIFY(
                QString::fromUtf8(TestSupport::readFile(list)).contains(t.name + "\t" + t.password + "\t"));

        // A printed name and password sign in.
        QVERIFY(velmora::Init("127.0.0.1", m_port, cloudtrust::fromPem(m_certificate)));
        velmora::SetAppToken("WlBSdW5uZXI=");
        const Teacher& teacher = teachers.first();
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(teacher.password.toUtf8(), QCryptographicHash::Md5).toHex());
        bool answered = false;
        int accountId = 0;
        velmora::account::Login({}, &teacher.name, &digest, {}, [&](auto result) {
            answered = true;
            if (result && result->getSuccess())
                accountId = result->getData()->getAccountId();
        });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 20000));
        velmora::Fini();
        QVERIFY(accountId > 0);

        // Saved details as an earlier run left them, the password in the clear form of an older file.
        QVERIFY(TestSupport::writeFile(detailsFile(),
            QJsonDocument(
                QJsonObject { { "account", teacher.name }, { "password", teacher.password },
                    { "accountId", accountId }, { "skipLogin", true }, { "rememberAccountDetails", true } })
                .toBinaryData()));
        startProgram();
        QByteArray err;
        QElapsedTimer timer;
        timer.start();
        while (!err.contains("Velmora window shown") && timer.elapsed() < 30000
            && m_program.state() != QProcess::NotRunning) {
            m_program.waitForReadyRead(200);
            err += m_program.readAllStandardError();
        }
        QVERIFY2(
            err.contains("qml: Velmora window shown; login state Login.Ing.; version "), err.constData());
        QVERIFY2(err.contains("; page home"), err.constData());

        // The background sign-in completes: the details come from the cloud and are saved again,
        // with the password sealed.
        QVERIFY(
            QTest::qWaitFor([&] { return savedDetails().value("realName").toString() == "王芳"; }, 30000));
        const QJsonObject saved = savedDetails();
        QVERIFY(!saved.contains("password"));
        QVERIFY(!saved.value("protectedPassword").toString().isEmpty());
        QVERIFY(!TestSupport::readFile(detailsFile()).contains(teacher.password.toUtf8()));
        QCOMPARE(saved.value("accountId").toInt(), accountId);
        QCOMPARE(saved.value("skipLogin").toBool(), true);
        err += m_program.readAllStandardError();
        QVERIFY2(!err.contains("page sign-in"), err.constData());

        ::kill(m_program.processId(), SIGTERM);
        QVERIFY(m_program.waitForFinished(30000));
        QCOMPARE(m_program.exitCode(), 0);
        err += m_program.readAllStandardError();
        // No secret reached the log or the diagnostics.
        QString log;
        QDir logs(data() + "/velmora/log/main");
        for (const QString& name : logs.entryList(QDir::Files))
            log += QString::fromUtf8(TestSupport::readFile(logs.filePath(name)));
        QVERIFY(log.contains("account is " + teacher.name));
        for (const QString& secret : { teacher.password, digest }) {
            QVERIFY(!log.contains(secret));
            QVERIFY(!err.contains(secret.toUtf8()));
        }
        QVERIFY(!err.contains("Authorization") && !err.contains("Basic "));
    }

    // A stranger sends wrong passwords for the teacher's name, past the name's shared
    // count and on and on, each from a new client id; the teacher's program, started again (a new
    // process on the same data folder), signs in all the same, also after the emulator started
    // again. It is the program that signed in before: its client id is the installation's, kept
    // once in a 0600 file of its data folder, the same across its starts, never in its log.
    void theOwnersRestartedProgramSignsInWhileAStrangerGuesses()
    {
        const QVector<Teacher> teachers = startCloud();
        QVERIFY(!teachers.isEmpty());
        const Teacher teacher = teachers.first();
        QVERIFY(initClient());
        // The account's id, for the saved details, from another device.
        int accountId = 0;
        {
            velmora::SetClientId(newClientId());
            const QString digest = digestOf(teacher.password);
            auto answered = std::make_shared<bool>(false);
            velmora::account::Login({}, &teacher.name, &digest, {}, [&accountId, answered](auto result) {
                *answered = true;
                if (result && result->getSuccess())
                    accountId = result->getData()->getAccountId();
            });
            QVERIFY(QTest::qWaitFor([answered] { return *answered; }, 20000));
        }
        QVERIFY(accountId > 0);
        QVERIFY(TestSupport::writeFile(detailsFile(),
            QJsonDocument(
                QJsonObject { { "account", teacher.name }, { "password", teacher.password },
                    { "accountId", accountId }, { "skipLogin", true }, { "rememberAccountDetails", true } })
                .toBinaryData()));

        // The teacher's first start signs in and makes the installation's id.
        QByteArray err;
        QVERIFY2(runProgramUntilSignedIn(&err), err.constData());
        const QString idPath = data() + "/velmora/conf/clientId";
        const QByteArray id = TestSupport::readFile(idPath).trimmed();
        QCOMPARE(id.size(), 48);
        QCOMPARE(QFileInfo(idPath).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser); // 0600
        const QDateTime made = QFileInfo(idPath).lastModified();

        // The stranger, well past the name's shared count: a new program's right password waits.
        auto stranger = std::make_shared<Stranger>();
        stranger->going = true;
        keepGuessing(teacher.name, stranger);
        QVERIFY(
            QTest::qWaitFor([stranger] { return stranger->wrong >= 100 && stranger->held >= 20; }, 120000));
        QVERIFY(stopGuessing(stranger));
        QCOMPARE(stranger->other, 0);
        // Right after a wrong password was counted (once the wait before it ended), a program that
        // never signed in waits at least 2 s, its right password too.
        int code = 429;
        QElapsedTimer waiting;
        waiting.start();
        for (int i = 0; code == 429 && waiting.elapsed() < 90000; ++i) {
            code = signInOnce(teacher.name, "guess-again-" + QString::number(i), newClientId());
            if (code == 429)
                QTest::qWait(250);
        }
        QCOMPARE(code, 401);
        QCOMPARE(signInOnce(teacher.name, teacher.password, newClientId()), 429);

        // The owner's program starts again while the stranger goes on.
        QVERIFY(goOnGuessing(teacher.name, stranger, 10));
        QVERIFY2(runProgramUntilSignedIn(&err), err.constData());

        // And after the emulator started again on its store, with the stranger still at it.
        QVERIFY(stopGuessing(stranger));
        stopCloud();
        QVERIFY(startCloud().isEmpty()); // the school was made once
        QVERIFY(m_port != 0);
        QVERIFY(initClient());
        QVERIFY(goOnGuessing(teacher.name, stranger, 10));
        QVERIFY2(runProgramUntilSignedIn(&err), err.constData());
        QVERIFY(stopGuessing(stranger));
        QCOMPARE(stranger->other, 0);

        // One id, made once and kept, never written to a log or the diagnostics.
        QCOMPARE(TestSupport::readFile(idPath).trimmed(), id);
        QCOMPARE(QFileInfo(idPath).lastModified(), made);
        QString log;
        QDir logs(data() + "/velmora/log/main");
        for (const QString& name : logs.entryList(QDir::Files))
            log += QString::fromUtf8(TestSupport::readFile(logs.filePath(name)));
        QVERIFY(!log.isEmpty());
        QVERIFY(!log.contains(QString::fromLatin1(id)));
        QVERIFY(!err.contains(id));
        stopCloud();
        QVERIFY(!m_cloudOutput.contains(id));
        velmora::Fini();
        velmora::SetClientId(QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestSignInProcess)
#include "tst_signinprocess.moc"
