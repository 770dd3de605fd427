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
#include <QtTest>
#include <csignal>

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
};

QTEST_GUILESS_MAIN(TestSignInProcess)
#include "tst_signinprocess.moc"
