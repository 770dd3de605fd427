#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/signinfailures.h"
#include "rawreply.h"
#include "support/emulatorsocket.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <vector>

// What the emulator program lets in, as another local user or a web page could try it over
// loopback: the Host it answers, the bodies it reads without a session, one account's share of the
// connections, the pace of wrong passwords and of verification codes, the forms of one telephone
// number, and the one session a program holds.
namespace {

constexpr int kProcessMs = 60000;
const QByteArray kApp = "X-Velmora-AppToken: app\r\n";

using Reply = RawReply;

Reply parse(const QByteArray& bytes)
{
    return RawReply::parse(bytes);
}

// The emulator program on a store seeded with two accounts; a's number 13900000001 is bound.
class Emulator {
public:
    Emulator()
    {
        const QString seed = m_dir.path() + "/seed.json";
        const QJsonObject accounts { { "accounts",
            QJsonArray { QJsonObject { { "name", "a" }, { "password", "pa" }, { "id", 11 },
                             { "mobile", "13900000001" }, { "mobileBound", true } },
                QJsonObject { { "name", "b" }, { "password", "pb" }, { "id", 12 } } } } };
        TestSupport::writeFile(seed, QJsonDocument(accounts).toJson());
        QProcess seeding;
        seeding.start(QStringLiteral(CLOUDSIM_PROGRAM), { "--store", store(), "--seed", seed });
        if (!seeding.waitForFinished(kProcessMs) || seeding.exitCode() != 0)
            return;
        start();
    }
    ~Emulator() { stop(); }
    // Stops the program and starts it again on the same store (on a new port).
    bool restart()
    {
        stop();
        m_port = 0;
        start();
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    QString store() const { return m_dir.path() + "/cloud.db"; }
    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n"; }
    // What the emulator wrote to its diagnostics so far (the verification codes go there).
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardError());
        return m_output;
    }
    // How many sessions the store holds for the account.
    int sessionsOf(int accountId)
    {
        const QString name = QStringLiteral("reader-%1").arg(++m_reads);
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(store());
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare("SELECT COUNT(*) FROM cloudsim_sessions WHERE accountId = ?");
                query.addBindValue(accountId);
                if (query.exec() && query.next())
                    count = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    // Moves every wrong password the store remembers that far into the past, as if that much
    // time had gone by since.
    bool ageWrongPasswords(qint64 ms)
    {
        const QString name = QStringLiteral("writer-%1").arg(++m_reads);
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(store());
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare("UPDATE cloudsim_signinfailures SET failed = failed - ?");
                query.addBindValue(ms);
                done = query.exec() && query.numRowsAffected() > 0;
            }
        }
        QSqlDatabase::removeDatabase(name);
        return done;
    }

    // One exchange: the request as given, read until the emulator closes.
    Reply send(const QByteArray& request)
    {
        QSslSocket socket;
        TestSupport::connectToEmulator(socket, m_port);
        if (!socket.waitForConnected(10000))
            return {};
        socket.write(request);
        QByteArray received;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
            received += socket.readAll();
        received += socket.readAll();
        return parse(received);
    }
    QByteArray post(const QByteArray& target, const QByteArray& body, const QByteArray& headers) const
    {
        return "POST " + target + " HTTP/1.1\r\n" + host() + kApp + headers
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    Reply call(const QByteArray& operation, const QJsonObject& inputs, const QByteArray& authorization = {},
        const QByteArray& client = {})
    {
        QByteArray headers;
        if (!authorization.isEmpty())
            headers += "Authorization: " + authorization + "\r\n";
        if (!client.isEmpty())
            headers += "X-Velmora-Client: " + client + "\r\n";
        return send(post("/api/" + operation, QJsonDocument(inputs).toJson(QJsonDocument::Compact), headers));
    }
    Reply login(const QString& name, const QString& password, const QByteArray& client = {},
        const QByteArray& authorization = {})
    {
        return call("account/Login",
            { { "account", name }, { "password", cloudsim::passwordDigest(password) } }, authorization,
            client);
    }
    static QByteArray authorizationOf(const Reply& login)
    {
        const QString token = login.answer().value("data").toObject().value("token").toString();
        return token.isEmpty() ? QByteArray() : cloudsim::authorizationFor(token.toLatin1());
    }
    int detailsCode(int accountId, const QByteArray& authorization)
    {
        return call("account/GetDetailedInfo", { { "accountId", accountId } }, authorization).code();
    }

    // The store's bytes, its journals' included.
    QByteArray storeBytes() const
    {
        QByteArray bytes;
        for (const QString& suffix : { "", "-wal", "-journal", "-shm" })
            bytes += TestSupport::readFile(store() + suffix);
        return bytes;
    }

private:
    void start()
    {
        const QString portFile = m_dir.path() + "/port";
        QFile::remove(portFile);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(CLOUDSIM_PROGRAM), { "--store", store(), "--port-file", portFile });
        if (!m_process.waitForStarted(kProcessMs) || !m_process.waitForReadyRead(kProcessMs))
            return;
        m_port = quint16(TestSupport::readFile(portFile).trimmed().toUInt());
    }
    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_output;
    int m_reads = 0;
};

} // namespace

class TestCloudSimAdmission : public QObject {
    Q_OBJECT
    std::unique_ptr<Emulator> emulator;

private slots:
    void init()
    {
        emulator = std::make_unique<Emulator>();
        QVERIFY(emulator->port() != 0);
    }
    void cleanup() { emulator.reset(); }

    // A page in the browser that made its own name resolve to loopback gets nothing, not even a
    // sign-in.
    void onlyTheEmulatorsOwnHostIsAnswered_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        QTest::newRow("127.0.0.1 with the port") << QByteArray("127.0.0.1:{port}") << 200;
        QTest::newRow("localhost with the port") << QByteArray("localhost:{port}") << 200;
        QTest::newRow("localhost in capitals") << QByteArray("LOCALHOST:{port}") << 200;
        QTest::newRow("a rebinding name") << QByteArray("rebind.evil.example:{port}") << 421;
        QTest::newRow("a rebinding name without port") << QByteArray("rebind.evil.example") << 421;
        QTest::newRow("127.0.0.1 without the port") << QByteArray("127.0.0.1") << 421;
        QTest::newRow("another port") << QByteArray("127.0.0.1:1") << 421;
        QTest::newRow("another loopback address") << QByteArray("127.0.0.2:{port}") << 421;
        QTest::newRow("a name ending in localhost") << QByteArray("evil.localhost:{port}") << 421;
        QTest::newRow("no Host") << QByteArray() << 421;
    }
    void onlyTheEmulatorsOwnHostIsAnswered()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        host.replace("{port}", QByteArray::number(emulator->port()));
        const QByteArray body = QJsonDocument(
            QJsonObject { { "account", "a" }, { "password", cloudsim::passwordDigest("pa") } })
                                    .toJson(QJsonDocument::Compact);
        const Reply reply = emulator->send("POST /api/account/Login HTTP/1.1\r\n"
            + (host.isEmpty() ? QByteArray() : "Host: " + host + "\r\n") + kApp
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(reply.status, status);
        QCOMPARE(Emulator::authorizationOf(reply).isEmpty(), status != 200);
    }

    // Without a session a request may bring a sign-in's few inputs, not a body the emulator would
    // have to hold: a larger one is refused from its head, before any of it arrives.
    void aRequestWithoutASessionBringsASmallBody_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::newRow("sign-in declaring 900 MB")
            << QByteArray("account/Login") << qint64(900000000) << false << 413;
        QTest::newRow("sign-in declaring 9 KiB")
            << QByteArray("account/Login") << qint64(9 * 1024) << false << 413;
        QTest::newRow("sign-in of 4 KiB") << QByteArray("account/Login") << qint64(4 * 1024) << false << 200;
        QTest::newRow("signed-in feedback of 200 KiB")
            << QByteArray("feedback/Add") << qint64(200 * 1024) << true << 200;
    }
    void aRequestWithoutASessionBringsASmallBody()
    {
        QFETCH(QByteArray, operation);
        QFETCH(qint64, declared);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        const QByteArray authorization
            = signedIn ? Emulator::authorizationOf(emulator->login("a", "pa")) : QByteArray();
        QCOMPARE(authorization.isEmpty(), !signedIn);
        const QByteArray head = "POST /api/" + operation + " HTTP/1.1\r\n" + emulator->host() + kApp
            + (signedIn ? "Authorization: " + authorization + "\r\n" : QByteArray())
            + "Content-Length: " + QByteArray::number(declared) + "\r\n\r\n";
        const QByteArray start = signedIn
            ? QByteArray("{\"item\": {\"accountId\": 11, \"contents\": \"")
            : QByteArray("{\"account\": \"a\", \"password\": \"x\", \"pad\": \"");
        QSslSocket socket;
        TestSupport::connectToEmulator(socket, emulator->port());
        QVERIFY(socket.waitForConnected(10000));
        socket.write(head);
        QVERIFY(socket.waitForBytesWritten(10000));
        if (status == 413) {
            // Answered from the head alone: none of the body was sent yet.
            QVERIFY(socket.waitForReadyRead(20000));
            QByteArray received = socket.readAll();
            while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(20000))
                received += socket.readAll();
            QCOMPARE(parse(received).status, 413);
            // What the client goes on sending is dropped; the emulator still answers others.
            socket.write(QByteArray(1 << 20, 'x'));
            socket.waitForBytesWritten(10000);
            QCOMPARE(emulator->login("b", "pb").code(), 0);
            return;
        }
        const QByteArray end = signedIn ? "\"}}" : "\"}";
        socket.write(start + QByteArray(int(declared) - start.size() - end.size(), 'p') + end);
        QByteArray received;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
            received += socket.readAll();
        const Reply reply = parse(received + socket.readAll());
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.code(), signedIn ? 0 : 401);
    }

    // One account that opens 300 downloads and reads none keeps its share; another account still
    // signs in and is answered.
    void oneAccountsDownloadsLeaveRoomForOthers()
    {
        const QByteArray a = Emulator::authorizationOf(emulator->login("a", "pa"));
        QVERIFY(!a.isEmpty());
        const Reply stored = emulator->send(emulator->post(
            "/files?name=big.zip&category=5", QByteArray(32 << 20, 'f'), "Authorization: " + a + "\r\n"));
        QCOMPARE(stored.status, 200);
        const QByteArray id = stored.answer().value("data").toObject().value("fileId").toString().toLatin1();
        QVERIFY(!id.isEmpty());

        std::vector<std::unique_ptr<QSslSocket>> unread;
        for (int i = 0; i < 300; ++i) {
            unread.push_back(std::make_unique<QSslSocket>());
            QSslSocket& s = *unread.back();
            s.setReadBufferSize(4096); // takes next to nothing of its download
            TestSupport::connectToEmulator(s, emulator->port());
            QVERIFY(s.waitForConnected(10000));
            s.write("GET /files/" + id + " HTTP/1.1\r\n" + emulator->host() + kApp + "Authorization: " + a
                + "\r\n\r\n");
            QVERIFY(s.waitForBytesWritten(10000));
        }
        const Reply other = emulator->login("b", "pb");
        QCOMPARE(other.status, 200);
        QCOMPARE(other.code(), 0);
        const QByteArray b = Emulator::authorizationOf(other);
        QCOMPARE(emulator->detailsCode(12, b), 0);

        // The last of them is beyond the account's share: refused at once, not queued.
        QSslSocket& last = *unread.back();
        QByteArray lastAnswer;
        while (!lastAnswer.contains("\r\n") && last.waitForReadyRead(20000))
            lastAnswer += last.read(4096);
        QVERIFY2(lastAnswer.startsWith("HTTP/1.1 503"), lastAnswer.constData());
    }

    // Ten wrong passwords for a name, then every sign-in of it waits (the right one too), with a
    // refusal that says so; other names are not held up, and a name that does not exist waits the
    // same, so the wait tells nobody which names exist.
    void wrongPasswordsMakeTheNameWait_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("an account") << "a"
                                    << "pa";
        QTest::newRow("a name without account") << "nobody"
                                                << "pa";
    }
    void wrongPasswordsMakeTheNameWait()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        for (int i = 0; i < 10; ++i) {
            const Reply wrong = emulator->login(name, "guess" + QString::number(i));
            QCOMPARE(wrong.code(), 401);
            QCOMPARE(wrong.answer().value("description").toString(), QString("账号或密码错误"));
        }
        const Reply waiting = emulator->login(name, password);
        QCOMPARE(waiting.code(), 429);
        QVERIFY(Emulator::authorizationOf(waiting).isEmpty());
        const QString description = waiting.answer().value("description").toString();
        QVERIFY2(description.startsWith("密码错误次数过多，请") && description.endsWith("秒后再试"),
            qPrintable(description));
        QCOMPARE(emulator->login("b", "pb").code(), 0);
    }

    // A stranger who knows only the name guesses from a program of its own: its guesses soon
    // wait, its right password too, while the owner's program, which sent none of them, signs in.
    // A stranger sending a new program id with each guess meets the name's shared count, which
    // holds every program that never signed in to the name; the owner's does not wait.
    void aStrangersGuessesLeaveTheOwnerIn_data()
    {
        QTest::addColumn<QByteArray>("stranger"); // its program id; "new" for a new one each time
        QTest::addColumn<int>("guesses");
        QTest::addColumn<int>("answeredAt"); // the guesses answered 401 before the rest got 429
        QTest::newRow("one program") << QByteArray("5a5a5a5a-0000-4000-8000-000000000001") << 14 << 10;
        QTest::newRow("no program id") << QByteArray() << 14 << 10;
        QTest::newRow("a new program id each time") << QByteArray("new") << 104 << 100;
    }
    void aStrangersGuessesLeaveTheOwnerIn()
    {
        QFETCH(QByteArray, stranger);
        QFETCH(int, guesses);
        QFETCH(int, answeredAt);
        const QByteArray owner = "0f0f0f0f-1111-4111-8111-111111111111";
        const QByteArray restarted = "0f0f0f0f-2222-4222-8222-222222222222";
        // The owner's program signed in before the stranger came.
        QCOMPARE(emulator->login("a", "pa", owner).code(), 0);
        int wrong = 0;
        for (int i = 0; i < guesses; ++i) {
            const QByteArray id
                = stranger == "new" ? QUuid::createUuid().toByteArray(QUuid::WithoutBraces) : stranger;
            const int code = emulator->login("a", "guess" + QString::number(i), id).code();
            QVERIFY2(
                code == (i < answeredAt ? 401 : 429), qPrintable(QString("guess %1: %2").arg(i).arg(code)));
            wrong += code == 401;
            // The owner signs in now and then during the guessing, and is never kept waiting.
            if (i % 7 == 6) {
                const Reply signedIn = emulator->login("a", "pa", owner);
                QCOMPARE(signedIn.code(), 0);
                QVERIFY(!Emulator::authorizationOf(signedIn).isEmpty());
            }
        }
        QCOMPARE(wrong, answeredAt);
        // The stranger's right password waits too: the wait is not a check it can pass by guessing.
        const QByteArray last
            = stranger == "new" ? QUuid::createUuid().toByteArray(QUuid::WithoutBraces) : stranger;
        const Reply strangersRight = emulator->login("a", "pa", last);
        QCOMPARE(strangersRight.code(), 429);
        QVERIFY(Emulator::authorizationOf(strangersRight).isEmpty());
        QCOMPARE(emulator->login("a", "pa", owner).code(), 0);
        // A program of the owner that never signed in is held by the shared count alone.
        QCOMPARE(emulator->login("a", "pa", restarted).code(), stranger == "new" ? 429 : 0);
        QCOMPARE(emulator->login("b", "pb", last).code(), 0);
    }

    // The sign-in rule, "the known program is never held by others": a stranger sends wrong
    // passwords for the owner's name from one program, from none, and then from a new id each time,
    // well past the name's shared count, and goes on; the owner's program, which signed in before
    // with its installation's id, signs in with the right password throughout, also after the
    // emulator started again on its store. A program that never signed in to the name waits a
    // short, growing time, and so does one whose id is too short to be a secret. The store keeps
    // no id in the clear.
    void theKnownProgramSignsInWhateverStrangersSend()
    {
        const QByteArray owner = QUuid::createUuid().toByteArray(QUuid::Id128)
            + QUuid::createUuid().toByteArray(QUuid::Id128).left(16); // 48 hexadecimal digits
        const QByteArray shortId = "short-but-signed-in";
        QCOMPARE(emulator->login("a", "pa", owner).code(), 0);
        QCOMPARE(emulator->login("a", "pa", shortId).code(), 0);
        auto newId = [] { return QUuid::createUuid().toByteArray(QUuid::WithoutBraces); };
        auto ownerSignsIn = [&] {
            const Reply signedIn = emulator->login("a", "pa", owner);
            return signedIn.code() == 0 && !Emulator::authorizationOf(signedIn).isEmpty();
        };
        int wrong = 0;
        int sent = 0;
        auto guess = [&](const QByteArray& id) {
            const int code = emulator->login("a", "guess" + QString::number(++sent), id).code();
            wrong += code == 401;
            return code == 401 || code == 429;
        };
        for (int i = 0; i < 12; ++i)
            QVERIFY(guess("5a5a5a5a-0000-4000-8000-000000000001"));
        for (int i = 0; i < 12; ++i)
            QVERIFY(guess(QByteArray()));
        QCOMPARE(wrong, 20);
        // New ids until the name's shared count is reached, and thirty more.
        for (int i = 0; i < 400 && wrong < 100; ++i) {
            QVERIFY(guess(newId()));
            if (i % 10 == 9)
                QVERIFY(ownerSignsIn());
        }
        QCOMPARE(wrong, 100);
        for (int i = 0; i < 30; ++i) {
            QVERIFY(guess(newId()));
            if (i % 5 == 4)
                QVERIFY(ownerSignsIn());
        }

        // Once every wait of the flood has ended (all waits are at most a minute), one more wrong
        // password of a new id holds every unknown program a few seconds, the right password too,
        // and the short id; the owner is not held.
        auto expectHeldAfterOneMore = [&] {
            QVERIFY(emulator->ageWrongPasswords(61000));
            const int before = wrong;
            QVERIFY(guess(newId()));
            QCOMPARE(wrong, before + 1);
            const Reply stranger = emulator->login("a", "pa", newId());
            QCOMPARE(stranger.code(), 429);
            QVERIFY(Emulator::authorizationOf(stranger).isEmpty());
            const QString description = stranger.answer().value("description").toString();
            QVERIFY2(description.startsWith("密码错误次数过多，请") && description.endsWith("秒后再试"),
                qPrintable(description));
            QCOMPARE(emulator->login("a", "pa", shortId).code(), 429);
            QVERIFY(ownerSignsIn());
        };
        expectHeldAfterOneMore();

        // The emulator starts again on its store: the owner is still known, the stranger still held.
        QVERIFY(emulator->restart());
        QVERIFY(ownerSignsIn());
        for (int i = 0; i < 20; ++i) {
            QVERIFY(guess(newId()));
            if (i % 5 == 4)
                QVERIFY(ownerSignsIn());
        }
        expectHeldAfterOneMore();
        // The wait is short: once it ended, a new program signs in with the right password.
        QVERIFY(emulator->ageWrongPasswords(cloudsim::SignInFailures::kWaitMs + 1000));
        QCOMPARE(emulator->login("a", "pa", newId()).code(), 0);

        QVERIFY(!emulator->storeBytes().isEmpty());
        QVERIFY(!emulator->storeBytes().contains(owner));
        QVERIFY(!emulator->storeBytes().contains(shortId));
    }

    // The name-wide wait of a program unknown to the name: none before the shared count, then two
    // seconds, doubled with each further wrong password, at most a minute.
    void theSharedWaitIsShortAndGrows_data()
    {
        QTest::addColumn<int>("wrong");
        QTest::addColumn<qint64>("waitMs");
        QTest::newRow("99") << 99 << qint64(0);
        QTest::newRow("100") << 100 << qint64(2000);
        QTest::newRow("101") << 101 << qint64(4000);
        QTest::newRow("104") << 104 << qint64(32000);
        QTest::newRow("105") << 105 << qint64(60000);
        QTest::newRow("5000") << 5000 << qint64(60000);
    }
    void theSharedWaitIsShortAndGrows()
    {
        QFETCH(int, wrong);
        QFETCH(qint64, waitMs);
        QCOMPARE(cloudsim::SignInFailures::nameWaitMs(wrong), waitMs);
    }

    // The wait after ten wrong passwords ends a minute after the last one; wrong passwords older
    // than five minutes no longer count; a right password forgets its program's wrong ones.
    void theWaitEndsAndARightPasswordForgets_data()
    {
        QTest::addColumn<int>("wrong");
        QTest::addColumn<bool>("rightBetween"); // a right password after the first nine
        QTest::addColumn<qint64>("agedMs"); // how far the wrong ones are moved into the past
        QTest::addColumn<int>("then"); // the code of the right password at the end
        QTest::newRow("ten, just now") << 10 << false << qint64(0) << 429;
        QTest::newRow("ten, half a minute ago") << 10 << false << qint64(30000) << 429;
        QTest::newRow("ten, a minute ago") << 10 << false << qint64(61000) << 0;
        QTest::newRow("ten, six minutes ago, one more now") << 11 << false << qint64(-1) << 0;
        QTest::newRow("nine, a right one, nine") << 18 << true << qint64(0) << 0;
    }
    void theWaitEndsAndARightPasswordForgets()
    {
        QFETCH(int, wrong);
        QFETCH(bool, rightBetween);
        QFETCH(qint64, agedMs);
        QFETCH(int, then);
        const QByteArray program = "3c3c3c3c-4444-4444-8444-444444444444";
        for (int i = 0; i < wrong; ++i) {
            if (agedMs < 0 && i == 10)
                QVERIFY(emulator->ageWrongPasswords(6 * 60 * 1000));
            if (rightBetween && i == 9)
                QCOMPARE(emulator->login("a", "pa", program).code(), 0);
            QCOMPARE(emulator->login("a", "guess" + QString::number(i), program).code(), 401);
        }
        if (agedMs > 0)
            QVERIFY(emulator->ageWrongPasswords(agedMs));
        const Reply right = emulator->login("a", "pa", program);
        QCOMPARE(right.code(), then);
        QCOMPARE(Emulator::authorizationOf(right).isEmpty(), then != 0);
    }

    // A few codes per number and per account in ten minutes: the six digits cannot be searched by
    // asking for ever new codes.
    void verificationCodesAreFewPerNumberAndAccount()
    {
        const QByteArray a = Emulator::authorizationOf(emulator->login("a", "pa"));
        const QByteArray b = Emulator::authorizationOf(emulator->login("b", "pb"));
        const auto ask = [&](const QByteArray& authorization, int accountId, const QString& number) {
            return emulator
                ->call("account/GetSeccode",
                    { { "accountId", accountId }, { "number", number }, { "type", 2 } }, authorization)
                .code();
        };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(ask(b, 12, "13900000050"), 0);
        QCOMPARE(ask(b, 12, "13900000050"), 429);
        QCOMPARE(ask(a, 11, "+86 139 0000 0050"), 429); // the number's share, whoever asks
        for (int i = 0; i < 5; ++i)
            QCOMPARE(ask(b, 12, "1390000006" + QString::number(i)), 0);
        QCOMPARE(ask(b, 12, "13900000070"), 429); // the account's share, whatever the number
        const Reply refused = emulator->call(
            "account/GetSeccode", { { "accountId", 12 }, { "number", "13900000071" }, { "type", 2 } }, b);
        QCOMPARE(
            refused.answer().value("description").toString(), QString("获取验证码过于频繁，请10分钟后再试"));
        QCOMPARE(ask(a, 11, "13900000072"), 0);
        QTRY_COMPARE(emulator->output().count("verification code for"), 11);
    }

    // Each spelling of a's bound number is that number: no other account gets a code for it or
    // binds it.
    void aNumberIsOneNumberHoweverItIsSpelt_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("a leading space") << " 13900000001";
        QTest::newRow("a trailing space") << "13900000001 ";
        QTest::newRow("+86") << "+8613900000001";
        QTest::newRow("+86 and a space") << "+86 13900000001";
        QTest::newRow("0086") << "008613900000001";
        QTest::newRow("dashes") << "139-0000-0001";
        QTest::newRow("full-width digits") << QString::fromUtf8("１３９０００００００１");
        QTest::newRow("a trailing zero-width space") << QString("13900000001") + QChar(0x200B);
    }
    void aNumberIsOneNumberHoweverItIsSpelt()
    {
        QFETCH(QString, spelling);
        const QByteArray b = Emulator::authorizationOf(emulator->login("b", "pb"));
        QCOMPARE(emulator
                     ->call("account/GetSeccode",
                         { { "accountId", 12 }, { "number", spelling }, { "type", 2 } }, b)
                     .code(),
            409);
        QCOMPARE(emulator
                     ->call("account/BindMobile",
                         { { "accountId", 12 }, { "number", spelling }, { "code", "000000" } }, b)
                     .code(),
            409);
        QVERIFY(!emulator->output().contains("verification code for"));
    }

    // A number is kept, bound and printed digits only.
    void aNumberIsKeptAndPrintedDigitsOnly()
    {
        const QByteArray b = Emulator::authorizationOf(emulator->login("b", "pb"));
        const QString typed = QString::fromUtf8("+86 １３９-0000-0002") + QChar(0x200B);
        QCOMPARE(
            emulator
                ->call("account/GetSeccode", { { "accountId", 12 }, { "number", typed }, { "type", 2 } }, b)
                .code(),
            0);
        QTRY_VERIFY(emulator->output().contains("verification code for 13900000002 (account b): "));
        const QString line = emulator->output().section("verification code for 13900000002 (account b): ", 1);
        const QString code = line.left(6);
        QCOMPARE(emulator
                     ->call("account/BindMobile",
                         { { "accountId", 12 }, { "number", "0086 139 0000 0002" }, { "code", code } }, b)
                     .code(),
            0);
        const QJsonObject details = emulator->call("account/GetDetailedInfo", { { "accountId", 12 } }, b)
                                        .answer()
                                        .value("data")
                                        .toObject();
        QCOMPARE(details.value("mobilePhoneNumber").toString(), QString("13900000002"));
        QCOMPARE(details.value("isMobilePhoneBinded").toBool(), true);
        // Not a number at all: refused, nothing printed.
        for (const QString& garbage : { QString("1390000000x"), QString("139\n00000003") })
            QCOMPARE(emulator
                         ->call("account/GetSeccode",
                             { { "accountId", 12 }, { "number", garbage }, { "type", 2 } }, b)
                         .code(),
                400);
        QTRY_COMPARE(emulator->output().count("verification code for"), 1);
    }

    // A program that signs in again and again holds one session; the one before answers until the
    // new one is used, and the sign-out leaves none. Another program of the account keeps its own.
    void aProgramHoldsOneSession()
    {
        const QByteArray program = "6f1d2c3b-4a59-4e68-9b7a-8c9d0e1f2a3b";
        const QByteArray other = "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
        const QByteArray elsewhere = Emulator::authorizationOf(emulator->login("a", "pa", other));
        QByteArray held = Emulator::authorizationOf(emulator->login("a", "pa", program));
        QCOMPARE(emulator->detailsCode(11, held), 0);
        for (int i = 0; i < 10; ++i) {
            // As the program does: its sign-in carries the session it holds.
            const QByteArray next = Emulator::authorizationOf(emulator->login("a", "pa", program, held));
            QVERIFY(!next.isEmpty());
            QCOMPARE(emulator->detailsCode(11, held), 0); // as one sent before the answer came
            QCOMPARE(emulator->detailsCode(11, next), 0);
            QCOMPARE(emulator->detailsCode(11, held), 401);
            held = next;
        }
        QCOMPARE(emulator->sessionsOf(11), 2); // this program's and the other's
        // A sign-in whose answer the program never got: that session too ends once the program's
        // next one is used.
        const QByteArray lost = Emulator::authorizationOf(emulator->login("a", "pa", program, held));
        const QByteArray last = Emulator::authorizationOf(emulator->login("a", "pa", program, held));
        QCOMPARE(emulator->detailsCode(11, last), 0);
        QCOMPARE(emulator->detailsCode(11, lost), 401);
        QCOMPARE(emulator->detailsCode(11, held), 401);
        // The sign-out with the session it holds, and with one it was replaced by before, leaves
        // the program none.
        const QByteArray replaced = Emulator::authorizationOf(emulator->login("a", "pa", program, last));
        QCOMPARE(emulator->call("account/Logout", {}, last).code(), 0);
        for (const QByteArray& ended : { held, lost, last, replaced })
            QCOMPARE(emulator->detailsCode(11, ended), 401);
        QCOMPARE(emulator->detailsCode(11, elsewhere), 0);
        QCOMPARE(emulator->sessionsOf(11), 1);
    }
};

QTEST_GUILESS_MAIN(TestCloudSimAdmission)
#include "tst_cloudsimadmission.moc"
