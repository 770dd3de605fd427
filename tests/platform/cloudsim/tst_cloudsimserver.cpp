#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/httpconnection.h"
#include "rawreply.h"
#include "strangerflood.h"
#include "support/emulatorsocket.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <memory>
#include <vector>

using cloudsim::ScriptedAnswer;

namespace {

// The authorisation of the session the running test signed in with, and the port of the emulator
// it talks to.
QByteArray g_session;
quint16 g_port = 0;

// The Host the emulator answers.
QByteArray hostLine()
{
    return "Host: 127.0.0.1:" + QByteArray::number(g_port) + "\r\n";
}

// The header lines of the Host, the application token and the session.
QByteArray credentials()
{
    return hostLine() + "X-Velmora-AppToken: app\r\nAuthorization: " + g_session + "\r\n";
}

using Reply = RawReply;

Reply parse(const QByteArray& bytes)
{
    return RawReply::parse(bytes);
}

// Runs the event loop (the embedded emulator's too) until the condition holds, for as long as what
// `moved` measures keeps changing: false once it stood still for stillMs. For a transfer that a
// starved machine slows but must not stop.
template <class Condition, class Measure>
bool runWhileMoving(Condition condition, Measure moved, int stillMs = 60000)
{
    QElapsedTimer still;
    still.start();
    auto last = moved();
    while (!condition() && still.elapsed() < stillMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const auto now = moved();
        if (now != last) {
            last = now;
            still.restart();
        }
    }
    return condition();
}

// Runs the event loop until the condition holds or the time is up.
template <class Condition> bool runUntil(Condition condition, int timeoutMs = 60000)
{
    return runWhileMoving(
        condition, [] { return 0; }, timeoutMs);
}

// Sends a request in the given pieces, each handed to the kernel before the next, and reads
// until the emulator closes the connection.
Reply exchange(quint16 port, const QList<QByteArray>& pieces)
{
    QSslSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });
    TestSupport::connectToEmulator(socket, port);
    // An emulator that refuses the connection may have answered and closed it already.
    if (!runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || !received.isEmpty(); }))
        return {};
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        runUntil([&] {
            return TestSupport::unsentBytes(socket) == 0 || socket.state() != QAbstractSocket::ConnectedState;
        });
        QCoreApplication::processEvents(); // lets the emulator read this piece on its own
    }
    runUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    received += socket.readAll();
    return parse(received);
}

Reply exchange(quint16 port, const QByteArray& request)
{
    return exchange(port, QList<QByteArray> { request });
}

QByteArray post(const QByteArray& target, const QByteArray& body)
{
    return "POST " + target + " HTTP/1.1\r\n" + credentials()
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray apiCall(const QByteArray& operation, const QByteArray& inputs)
{
    return post("/api/" + operation, inputs);
}

const QByteArray kUnknownFileLine = "GET /files/0b5c6bb5-1f2e-4f56-9a34-5d0c4b6b7e10 HTTP/1.1\r\n";

QByteArray unknownFile()
{
    return kUnknownFileLine + credentials() + "\r\n";
}

// How long a test waits for the emulator's own process: room for a machine loaded by a whole test run.
constexpr int kProcessMs = 60000;

// The emulator as the run command starts it, on a store file of its own.
class ServerProcess {
public:
    // Makes an account in a new store, starts the emulator on it and signs in (g_session).
    explicit ServerProcess(const QString& folder)
    {
        const QString store = folder + QStringLiteral("/cloud.db");
        QProcess add;
        add.start(QStringLiteral(CLOUDSIM_PROGRAM),
            { QStringLiteral("--store"), store, QStringLiteral("--add-account"), QStringLiteral("tester") });
        add.write("tester's password\n");
        add.closeWriteChannel();
        if (!add.waitForFinished(kProcessMs) || add.exitCode() != 0)
            return;
        const QString portFile = folder + QStringLiteral("/port");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its resident size then follows what it holds: with the allocator's moving threshold, the
        // socket buffers of a starved emulator (several MiB each, freed at once) stay in its heap,
        // 136 MiB of it at a load of 16, and would read as kept uploads.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QString::number(1 << 20));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(CLOUDSIM_PROGRAM),
            { QStringLiteral("--store"), store, QStringLiteral("--port-file"), portFile });
        if (!m_process.waitForStarted(kProcessMs))
            return;
        // The port file is written once the emulator listens, and the program says so.
        if (!m_process.waitForReadyRead(kProcessMs))
            return;
        m_port = quint16(TestSupport::readFile(portFile).trimmed().toUInt());
        g_port = m_port;
        const QJsonObject inputs { { "account", "tester" },
            { "password", cloudsim::passwordDigest(QStringLiteral("tester's password")) } };
        const Reply login = exchange(m_port, apiCall("account/Login", QJsonDocument(inputs).toJson()));
        const QJsonObject data = QJsonDocument::fromJson(login.body).object().value("data").toObject();
        const QByteArray token = data.value("token").toString().toLatin1();
        g_session = cloudsim::authorizationFor(token);
        m_signedIn = login.status == 200 && login.code() == 0 && !token.isEmpty();
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // The emulator listens and the tester's sign-in was answered with a session.
    bool signedIn() const { return m_signedIn; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_signedIn = false;
};

// A teacher's signed-in upload (g_session) of ten MiB to the emulator program: the head and the
// first MiB at once, the rest 1 MiB every half second, as a slow line sends it.
class SlowUpload {
public:
    static constexpr qint64 kMib = 1 << 20;
    static constexpr int kPieces = 10;

    SlowUpload()
    {
        QObject::connect(
            &m_socket, &QSslSocket::readyRead, &m_socket, [this] { m_answer += m_socket.readAll(); });
    }
    // Connects and hands the head and the first MiB to the kernel; false if that did not happen.
    bool begin(quint16 port)
    {
        TestSupport::connectToEmulator(m_socket, port);
        if (!runUntil([&] { return m_socket.isEncrypted(); }))
            return false;
        m_socket.write("POST /files?name=slow.zip&category=5 HTTP/1.1\r\n" + credentials()
            + "Content-Length: " + QByteArray::number(kPieces * kMib) + "\r\n\r\n");
        m_socket.write(QByteArray(int(kMib), 's'));
        m_sent = 1;
        return runUntil([&] { return TestSupport::unsentBytes(m_socket) == 0; });
    }
    // Writes the rest and waits for the answer: empty once the whole upload is answered 200, else
    // what went wrong. A starved machine may slow the upload down for minutes: it fails once
    // nothing moved for a minute, and says how far it got.
    QString finish()
    {
        for (; m_sent < kPieces && m_socket.state() == QAbstractSocket::ConnectedState; ++m_sent) {
            QTest::qWait(500);
            m_socket.write(QByteArray(int(kMib), 's'));
        }
        const bool ended = runWhileMoving(
            [&] {
                return parse(m_answer).status != 0 || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            [&] { return TestSupport::unsentBytes(m_socket) + m_answer.size(); });
        if (!ended)
            return QStringLiteral(
                "nothing moved for a minute: %1 MiB of %2 written, %3 bytes of them unsent, "
                "%4 bytes of answer")
                .arg(m_sent)
                .arg(kPieces)
                .arg(TestSupport::unsentBytes(m_socket))
                .arg(m_answer.size());
        const Reply reply = parse(m_answer);
        if (reply.status != 200)
            return QStringLiteral("the upload was cut after %1 MiB of %2: %3")
                .arg(m_sent)
                .arg(kPieces)
                .arg(QString::fromLatin1(m_answer.left(200)));
        const qint64 size = qint64(reply.answer().value("data").toObject().value("size").toDouble());
        if (size != kPieces * kMib)
            return QStringLiteral("the upload was kept as %1 bytes").arg(size);
        return QString();
    }

private:
    QSslSocket m_socket;
    QByteArray m_answer;
    int m_sent = 0;
};

} // namespace

class TestCloudSimServer : public QObject {
    Q_OBJECT
    std::unique_ptr<cloudsim::CloudSim> sim;

private slots:
    void init()
    {
        sim = std::make_unique<cloudsim::CloudSim>();
        QVERIFY(sim->listen());
        g_port = sim->port();
        g_session = cloudsim::signInForTests(*sim, 7);
    }
    void cleanup() { sim.reset(); }

    // The test form keeps the requests tests read, not the bytes of every upload: the file store
    // has them, and the download still gives them back whole.
    void theRequestLogKeepsNoUploadedBytes()
    {
        const QByteArray content = QByteArray(3 * 1024 * 1024, 'z') + "end";
        const Reply stored = exchange(sim->port(), post("/files?name=a.zip&category=5", content));
        QCOMPARE(stored.status, 200);
        const QString id = QJsonDocument::fromJson(stored.body)
                               .object()
                               .value("data")
                               .toObject()
                               .value("fileId")
                               .toString();
        QVERIFY(!id.isEmpty());

        const auto uploads = sim->requests("files", "Upload");
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].inputs.value("name").toString(), QString("a.zip"));
        QVERIFY(uploads[0].body.isEmpty());

        const Reply downloaded
            = exchange(sim->port(), "GET /files/" + id.toLatin1() + " HTTP/1.1\r\n" + credentials() + "\r\n");
        QCOMPARE(downloaded.status, 200);
        QVERIFY(downloaded.body == content);
    }

    // The program keeps nothing of what it served: after four uploads its resident memory holds no
    // more than the one upload whose connection may still be closing (keeping them would add three).
    void theProgramKeepsNoUploadedBytes()
    {
        QTemporaryDir folder;
#ifdef __SANITIZE_ADDRESS__
        // The address checker holds freed blocks back (up to 256 MiB) to catch late uses: the
        // server measured here gives them back at once.
        const QByteArray checkerOptions = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", checkerOptions + ":quarantine_size_mb=0");
        ServerProcess server(folder.path());
        qputenv("ASAN_OPTIONS", checkerOptions);
#else
        ServerProcess server(folder.path());
#endif
        QVERIFY(server.port() != 0);
        const int size = 128 * 1024 * 1024;
        const QByteArray content(size, 'u');
        QCOMPARE(exchange(server.port(), post("/files?name=first.zip&category=5", content)).status, 200);
        const qint64 afterFirst = TestSupport::residentBytes(server.pid());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(exchange(server.port(), post("/files?name=more.zip&category=5", content)).status, 200);
        const qint64 afterAll = TestSupport::residentBytes(server.pid());
        QVERIFY2(afterAll - afterFirst < 2 * qint64(size),
            qPrintable(QStringLiteral("%1 MiB resident after one upload, %2 MiB after four")
                           .arg(afterFirst >> 20)
                           .arg(afterAll >> 20)));
    }

    // Uploads that are still coming in wait in files of the emulator's own (its owner's alone),
    // not in its memory: three pending uploads of 200 MiB leave the process about as large as it
    // was, and each file goes once the store has it.
    void pendingUploadsWaitOnDisk()
    {
        QTemporaryDir folder;
        ServerProcess server(folder.path());
        QVERIFY(server.port() != 0);
        const QString spool = folder.path() + "/cloud.db-uploads";
        const qint64 before = TestSupport::residentBytes(server.pid());
        QVERIFY(before > 0);
        const qint64 size = qint64(200) << 20;
        const qint64 tail = 1 << 20; // held back until the memory was measured
        const QByteArray piece(4 << 20, 'u');
        std::vector<std::unique_ptr<QSslSocket>> uploads;
        std::vector<QByteArray> received(3);
        for (int i = 0; i < 3; ++i) {
            uploads.push_back(std::make_unique<QSslSocket>());
            QSslSocket* socket = uploads.back().get();
            connect(
                socket, &QSslSocket::readyRead, [socket, &received, i] { received[i] += socket->readAll(); });
            TestSupport::connectToEmulator(*socket, server.port());
            QVERIFY(runUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
            socket->write("POST /files?name=big" + QByteArray::number(i) + ".zip&category=5 HTTP/1.1\r\n"
                + credentials() + "Content-Length: " + QByteArray::number(size) + "\r\n\r\n");
        }
        // The three move together: sent one after the other, the first stood still while the
        // others went, which on a busy machine took longer than the idle time that closes it.
        for (qint64 sent = 0; sent < size - tail; sent += piece.size()) {
            for (const auto& socket : uploads) {
                socket->write(piece.left(int(qMin(qint64(piece.size()), size - tail - sent))));
                QVERIFY(runUntil([&] { return TestSupport::unsentBytes(*socket) < piece.size(); }));
            }
        }
        for (const auto& socket : uploads)
            QVERIFY2(socket->state() == QAbstractSocket::ConnectedState, qPrintable(socket->errorString()));
        const auto spooled = [&] {
            qint64 bytes = 0;
            for (const QFileInfo& file : QDir(spool).entryInfoList(QDir::Files))
                bytes += file.size();
            return bytes;
        };
        // What the kernel still holds for the emulator reaches it soon; the bound does not hang on it
        // (and stays below the 30 s after which an upload that does not move is closed).
        runUntil([&] { return spooled() >= 3 * (size - tail); }, 20000);
        for (const QByteArray& early : received)
            QVERIFY2(early.isEmpty(), early.constData());
        const qint64 during = TestSupport::residentBytes(server.pid());
        QVERIFY2(during - before < qint64(100) << 20,
            qPrintable(QStringLiteral("%1 MiB resident at start, %2 MiB with three pending uploads")
                           .arg(before >> 20)
                           .arg(during >> 20)));
        QCOMPARE(spooled(), 3 * (size - tail));
        QCOMPARE(
            QFileInfo(spool).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QFileInfoList files = QDir(spool).entryInfoList(QDir::Files);
        QCOMPARE(files.size(), 3);
        for (const QFileInfo& file : files)
            QCOMPARE(file.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            uploads[i]->write(QByteArray(int(tail), char('a' + i)));
            QVERIFY(runUntil(
                [&] { return received[i].contains("\r\n\r\n") && parse(received[i]).body.endsWith('}'); }));
            const Reply stored = parse(received[i]);
            QCOMPARE(stored.status, 200);
            const QJsonObject data = stored.answer().value("data").toObject();
            QCOMPARE(qint64(data.value("size").toDouble()), size);
            ids << data.value("fileId").toString();
        }
        QCOMPARE(QDir(spool).entryList(QDir::Files), QStringList());
        const qint64 after = TestSupport::residentBytes(server.pid());
        QVERIFY2(after - before < qint64(100) << 20, qPrintable(QString::number(after >> 20)));
        // The stored file is the one sent, its last bytes included.
        const Reply downloaded = exchange(
            server.port(), "GET /files/" + ids[2].toLatin1() + " HTTP/1.1\r\n" + credentials() + "\r\n");
        QCOMPARE(downloaded.status, 200);
        QCOMPARE(qint64(downloaded.body.size()), size);
        QVERIFY(downloaded.body.startsWith(piece.left(1024)));
        QVERIFY(downloaded.body.endsWith(QByteArray(int(tail), 'c')));
    }

    // One account's files, with its uploads still coming in counted at their declared length, stay
    // within its quota; the refusal comes from the head, and another account is not held by it.
    void anAccountsUploadsKeepToItsQuota()
    {
        const qint64 mib = 1 << 20;
        sim->setAccountQuota(10 * mib);
        const auto head = [](qint64 length, const QByteArray& session) {
            return "POST /files?name=q.zip&category=5 HTTP/1.1\r\n" + hostLine()
                + "X-Velmora-AppToken: app\r\nAuthorization: " + session
                + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        };
        QSslSocket pending;
        QByteArray pendingAnswer;
        connect(&pending, &QSslSocket::readyRead, [&] { pendingAnswer += pending.readAll(); });
        TestSupport::connectToEmulator(pending, sim->port());
        QVERIFY(runUntil([&] { return pending.state() == QAbstractSocket::ConnectedState; }));
        pending.write(head(6 * mib, g_session) + QByteArray(int(mib), 'p'));
        QVERIFY(runUntil([&] { return QDir(sim->spoolFolder()).entryList(QDir::Files).size() == 1; }));

        // Refused from the head: none of the 6 MiB is sent.
        QCOMPARE(exchange(sim->port(), head(6 * mib, g_session)).status, 507);
        const QByteArray other = cloudsim::signInForTests(*sim, 8);
        QCOMPARE(exchange(sim->port(), head(6 * mib, other) + QByteArray(int(6 * mib), 'o')).status, 200);

        pending.write(QByteArray(int(5 * mib), 'p'));
        QVERIFY(runUntil([&] { return parse(pendingAnswer).status != 0; }));
        QCOMPARE(parse(pendingAnswer).status, 200);
        QCOMPARE(exchange(sim->port(), head(5 * mib, g_session) + QByteArray(int(5 * mib), 'x')).status, 507);
        QCOMPARE(exchange(sim->port(), head(4 * mib, g_session) + QByteArray(int(4 * mib), 'x')).status, 200);
        QCOMPARE(exchange(sim->port(), head(1, g_session) + "x").status, 507);
        QCOMPARE(QDir(sim->spoolFolder()).entryList(QDir::Files), QStringList());
    }

    // A teacher, signed in, uploads 1 MiB every half second; meanwhile a stranger fills the
    // connection table with connections that send a byte every 20 ms and reopens each one that
    // closes. The upload keeps its place to the end. (A sign-in made during such a flood may be
    // shed in its TLS handshake, before its head says anything of it: nothing tells it apart
    // from the stranger's newcomers then.)
    void slowStrangersLeaveASignedInUploadItsPlace()
    {
        QTemporaryDir folder;
        ServerProcess server(folder.path());
        QVERIFY(server.signedIn());
        SlowUpload upload;
        QVERIFY(upload.begin(server.port()));

        std::vector<std::unique_ptr<QSslSocket>> flood;
        int reopened = 0;
        for (int i = 0; i < 300; ++i) {
            flood.push_back(std::make_unique<QSslSocket>());
            QSslSocket* socket = flood.back().get();
            connect(socket, &QSslSocket::disconnected, socket, [socket, &server, &reopened] {
                ++reopened;
                QTimer::singleShot(
                    5, socket, [socket, &server] { TestSupport::connectToEmulator(*socket, server.port()); });
            });
            TestSupport::connectToEmulator(*socket, server.port());
            if (i % 25 == 24) // in groups, as the kernel's queue of connections not yet accepted is short
                runUntil(
                    [&] {
                        return std::none_of(flood.begin(), flood.end(),
                            [](const auto& s) { return s->state() == QAbstractSocket::ConnectingState; });
                    },
                    kProcessMs);
        }
        QTimer drip;
        connect(&drip, &QTimer::timeout, [&] {
            for (const auto& s : flood) {
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write("P");
            }
        });
        drip.start(20);
        QVERIFY(runUntil([&] { return reopened > 50; })); // the table is full and turning over

        const int reopenedBefore = reopened;
        const QString failure = upload.finish();
        drip.stop();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(reopened > reopenedBefore, "the stranger's connections did not turn over during the upload");
    }

    // Strangers in other processes whose connections are dropped and back at once, faster than
    // the emulator can take them: it takes them a few at a time and goes on reading the upload
    // in between, instead of accepting for as long as a newcomer waits.
    void strangersBackAtOnceLeaveASignedInUploadItsPlace()
    {
        QTemporaryDir folder;
        ServerProcess server(folder.path());
        QVERIFY(server.signedIn());
        SlowUpload upload;
        QVERIFY(upload.begin(server.port()));

        std::vector<std::unique_ptr<QProcess>> strangers;
        for (int i = 0; i < 4; ++i) {
            strangers.push_back(std::make_unique<QProcess>());
            strangers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            strangers.back()->start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--stranger-flood"), QString::number(server.port()),
                    QStringLiteral("200") });
        }
        for (const auto& stranger : strangers) {
            QVERIFY(stranger->waitForReadyRead(kProcessMs));
            QCOMPARE(stranger->readLine().trimmed(), QByteArray("flooding"));
        }
        QTest::qWait(2000); // the table and the queue of newcomers fill

        const QString failure = upload.finish();
        for (const auto& stranger : strangers) {
            QVERIFY2(stranger->state() == QProcess::Running, "a stranger ended before the upload did");
            stranger->kill();
            stranger->waitForFinished(10000);
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void theHeadLimitHoldsHoweverTheBytesArrive_data()
    {
        QTest::addColumn<int>("headBytes");
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("status");
        const int limit = cloudsim::HttpConnection::kMaxHeadBytes;
        QTest::newRow("100 KiB in one write") << 100 * 1024 << 0 << 413;
        QTest::newRow("one byte over in one write") << limit + 1 << 0 << 413;
        QTest::newRow("100 KiB in pieces") << 100 * 1024 << 4096 << 413;
        QTest::newRow("at the limit in one write") << limit << 0 << 404;
        QTest::newRow("at the limit in pieces") << limit << 4096 << 404;
    }
    void theHeadLimitHoldsHoweverTheBytesArrive()
    {
        QFETCH(int, headBytes);
        QFETCH(int, pieceBytes);
        QFETCH(int, status);
        const QByteArray bare = kUnknownFileLine + credentials() + "X-Pad: \r\n\r\n";
        const QByteArray request = kUnknownFileLine + credentials()
            + "X-Pad: " + QByteArray(headBytes - bare.size(), 'p') + "\r\n\r\n";
        QCOMPARE(request.size(), headBytes);
        QList<QByteArray> pieces;
        for (int at = 0; at<request.size(); at += pieceBytes> 0 ? pieceBytes : request.size())
            pieces << request.mid(at, pieceBytes > 0 ? pieceBytes : -1);
        QCOMPARE(exchange(sim->port(), pieces).status, status);
    }

    // The body limit is what the file store can hold; a larger upload is refused as soon as its
    // head arrives, not after the bytes were read only for the store to fail.
    void theBodyLimitIsWhatTheStoreHolds()
    {
        QVERIFY(sim->maxBodyBytes() > 900 * 1024 * 1024);
        QVERIFY(sim->maxBodyBytes() < 1000 * 1000 * 1000);
        sim->setMaxBodyBytes(qint64(4) << 30);
        QCOMPARE(sim->maxBodyBytes(), cloudsim::CloudSim().maxBodyBytes());

        for (const qint64 declared : { qint64(1000) * 1000 * 1000 + 1, qint64(1) << 30 }) {
            const QByteArray head = "POST /files?name=big.zip&category=5 HTTP/1.1\r\n" + credentials()
                + "Content-Length: " + QByteArray::number(declared) + "\r\n\r\n";
            QCOMPARE(exchange(sim->port(), head + QByteArray(1024, 'b')).status, 413);
        }
        QVERIFY(sim->requests().isEmpty());
    }

    // Without the application token, or without the session its operation needs, a request is
    // answered from its head: the emulator reads none of the body it declares.
    void requestsWithoutCredentialsAreRefusedFromTheirHead_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("api");
        const QByteArray app = "X-Velmora-AppToken: app\r\n";
        const QByteArray forged = "Authorization: Basic " + QByteArray("forged").toBase64() + "\r\n";
        QTest::newRow("sign-in without the application token")
            << QByteArray("/api/account/Login") << QByteArray() << true;
        QTest::newRow("lesson without a session") << QByteArray("/api/course/Add") << app << true;
        QTest::newRow("lesson with a forged session")
            << QByteArray("/api/course/Add") << app + forged << true;
        QTest::newRow("unknown operation without a session")
            << QByteArray("/api/course/Nothing") << app << true;
        QTest::newRow("upload without the application token")
            << QByteArray("/files?name=a.zip&category=5") << QByteArray() << false;
        QTest::newRow("upload without a session")
            << QByteArray("/files?name=a.zip&category=5") << app << false;
        QTest::newRow("upload with a forged session")
            << QByteArray("/files?name=a.zip&category=5") << app + forged << false;
    }
    void requestsWithoutCredentialsAreRefusedFromTheirHead()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(bool, api);
        // 200 MiB declared, none sent: an emulator that waited for the body would answer nothing.
        const QByteArray head = "POST " + target + " HTTP/1.1\r\n" + hostLine() + headers
            + "Content-Length: " + QByteArray::number(200 << 20) + "\r\n\r\n";
        QSslSocket client;
        QByteArray received;
        connect(&client, &QSslSocket::readyRead, [&] { received += client.readAll(); });
        TestSupport::connectToEmulator(client, sim->port(), sim->certificate());
        QVERIFY(client.waitForConnected(10000));
        client.write(head + "{\"account\": ");
        QVERIFY(runUntil([&] { return received.contains("\r\n\r\n") && parse(received).body.size() > 0; }));
        const Reply reply = parse(received);
        if (target.endsWith("Nothing")) {
            QCOMPARE(reply.status, 404);
        } else if (api) {
            QCOMPARE(reply.status, 200);
            QCOMPARE(QJsonDocument::fromJson(reply.body).object().value("code").toInt(), 401);
        } else {
            QCOMPARE(reply.status, 401);
        }
        QCOMPARE(sim->requests().size(), 1);
        QVERIFY(sim->requests().first().inputs.value("account").isUndefined());
    }

    // A download leaves the store in pieces as the client takes them: a client that takes nothing
    // holds a piece or two of the file, not the file.
    void aDownloadIsWrittenAsTheClientTakesIt()
    {
        QByteArray content(24 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + i / 4099);
        const Reply stored = exchange(sim->port(), post("/files?name=big.zip&category=5", content));
        QCOMPARE(stored.status, 200);
        const QByteArray id = QJsonDocument::fromJson(stored.body)
                                  .object()
                                  .value("data")
                                  .toObject()
                                  .value("fileId")
                                  .toString()
                                  .toLatin1();

        QSslSocket slow;
        slow.setReadBufferSize(64 * 1024); // takes no more than this until the test reads
        TestSupport::connectToEmulator(slow, sim->port(), sim->certificate());
        QVERIFY(slow.waitForConnected(10000));
        slow.write("GET /files/" + id + " HTTP/1.1\r\n" + credentials() + "\r\n");
        QVERIFY(runUntil([&] { return slow.bytesAvailable() >= 64 * 1024; }));
        QVERIFY2(sim->unsentBytes() <= 2 * cloudsim::HttpConnection::kStreamPieceBytes,
            qPrintable(QString::number(sim->unsentBytes())));

        QByteArray received;
        slow.setReadBufferSize(0);
        connect(&slow, &QSslSocket::readyRead, [&] { received += slow.readAll(); });
        received += slow.readAll();
        QVERIFY(runUntil([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, 60000));
        received += slow.readAll();
        const Reply downloaded = parse(received);
        QCOMPARE(downloaded.status, 200);
        QVERIFY(downloaded.body == content);
    }

    // A store made before files were kept in pieces still serves its files, whole.
    void aFileOfAnOlderStoreIsServed()
    {
        QTemporaryDir folder;
        const QString store = folder.path() + "/cloud.db";
        QByteArray content(700 * 1024 + 5, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i % 251);
        {
            QSqlDatabase older = QSqlDatabase::addDatabase("QSQLITE", "older");
            older.setDatabaseName(store);
            QVERIFY(older.open());
            QSqlQuery query(older);
            QVERIFY(
                query.exec("CREATE TABLE cloudsim_files (id TEXT PRIMARY KEY, name TEXT NOT NULL, size "
                           "INTEGER NOT NULL, content BLOB NOT NULL, created TEXT NOT NULL, owner INTEGER "
                           "NOT NULL DEFAULT 0)"));
            query.prepare(
                "INSERT INTO cloudsim_files VALUES ('5e0b1c2d-3f4a-4b5c-8d6e-7f8091a2b3c4', 'old.zip', ?, "
                "?, '2026-01-01T00:00:00.000Z', 7)");
            query.addBindValue(content.size());
            query.addBindValue(content);
            QVERIFY(query.exec());
        }
        QSqlDatabase::removeDatabase("older");
        sim = std::make_unique<cloudsim::CloudSim>(store);
        QVERIFY(sim->listen());
        g_port = sim->port();
        g_session = cloudsim::signInForTests(*sim, 7);
        const Reply downloaded = exchange(sim->port(),
            "GET /files/5e0b1c2d-3f4a-4b5c-8d6e-7f8091a2b3c4 HTTP/1.1\r\n" + credentials() + "\r\n");
        QCOMPARE(downloaded.status, 200);
        QVERIFY(downloaded.body == content);
    }

    // A client that takes nothing of its answer for the idle time loses its connection, and with
    // it the slot it held.
    void aClientThatTakesNothingIsDropped()
    {
        const Reply stored
            = exchange(sim->port(), post("/files?name=big.zip&category=5", QByteArray(24 << 20, 'd')));
        QCOMPARE(stored.status, 200);
        const QByteArray id = QJsonDocument::fromJson(stored.body)
                                  .object()
                                  .value("data")
                                  .toObject()
                                  .value("fileId")
                                  .toString()
                                  .toLatin1();
        sim->setIdleTimeout(300);
        QSslSocket stuck;
        stuck.setReadBufferSize(16 * 1024);
        QSignalSpy closed(&stuck, &QSslSocket::disconnected);
        TestSupport::connectToEmulator(stuck, sim->port(), sim->certificate());
        QVERIFY(stuck.waitForConnected(10000));
        stuck.write("GET /files/" + id + " HTTP/1.1\r\n" + credentials() + "\r\n");
        QVERIFY(sim->waitForRequests(2, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(), 0, 30000);
        QCOMPARE(exchange(sim->port(), unknownFile()).status, 404);
    }

    void idleConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a head") << QByteArray("POST /files?name=a HTTP/1.1\r\nContent-Len");
        // Signed in: a body without a session is not read at all.
        QTest::newRow("half a body") << QByteArray(
            "POST /files?name=a HTTP/1.1\r\n{credentials}Content-Length: 10\r\n\r\n12345");
    }
    void idleConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        sent.replace("{credentials}", credentials());
        sim->setIdleTimeout(200);
        QSslSocket idle;
        QSignalSpy closed(&idle, &QSslSocket::disconnected);
        TestSupport::connectToEmulator(idle, sim->port(), sim->certificate());
        QVERIFY(idle.waitForConnected(10000));
        idle.write(sent);
        QVERIFY(closed.wait(20000));
        QVERIFY(sim->requests().isEmpty());
        QTRY_COMPARE(sim->connectionCount(), 0);
    }

    // A request held by a test waits as long as the test wants, however short the idle time.
    void aHeldAnswerDoesNotTimeOut()
    {
        sim->setIdleTimeout(200);
        sim->scriptNext("files", "Download", ScriptedAnswer::real().heldUntilReleased());
        QSslSocket held;
        QByteArray answer;
        connect(&held, &QSslSocket::readyRead, [&] { answer += held.readAll(); });
        TestSupport::connectToEmulator(held, sim->port(), sim->certificate());
        QVERIFY(held.waitForConnected(10000));
        // The request is with the kernel before the emulator's loop accepts the connection, so that
        // the emulator finds it at once; sent later, a held-up test could let the idle time pass first.
        held.write(unknownFile());
        QVERIFY(runUntil([&] { return held.isEncrypted() && TestSupport::unsentBytes(held) == 0; }));
        QVERIFY(sim->waitForRequests(1, 20000));

        QSslSocket idle; // closed after the idle time, while the held one stays
        QSignalSpy idleClosed(&idle, &QSslSocket::disconnected);
        TestSupport::connectToEmulator(idle, sim->port(), sim->certificate());
        QVERIFY(idleClosed.wait(20000));
        QCOMPARE(held.state(), QAbstractSocket::ConnectedState);

        QCOMPARE(sim->releaseHeld(), 1);
        QVERIFY(runUntil([&] { return held.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(parse(answer + held.readAll()).status, 404);
    }

    // At the bound, a new client takes the place of the one that has waited longest for its
    // client; when every connection is being answered, it is refused with 503 instead.
    void theConnectionBoundMakesRoomForNewClients()
    {
        sim->setMaxConnections(4);
        std::vector<std::unique_ptr<QSslSocket>> idle;
        for (int i = 0; i < 6; ++i) {
            idle.push_back(std::make_unique<QSslSocket>());
            TestSupport::connectToEmulator(*idle.back(), sim->port(), sim->certificate());
            QVERIFY(idle.back()->waitForConnected(10000));
            QTRY_COMPARE(sim->connectionCount(), qMin(i + 1, 4));
        }
        QTRY_COMPARE(idle[0]->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(idle[1]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(idle[5]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(exchange(sim->port(), unknownFile()).status, 404);
        idle.clear();
        QTRY_COMPARE(sim->connectionCount(), 0);

        sim->scriptNext("files", "Download", ScriptedAnswer::real().heldUntilReleased(), 4);
        // Each held request is in before the next client comes: one still on its way has named no
        // session yet, and the next one would take its place.
        const int logged = sim->requests().size();
        std::vector<std::unique_ptr<QSslSocket>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<QSslSocket>());
            TestSupport::connectToEmulator(*held.back(), sim->port(), sim->certificate());
            QVERIFY(held.back()->waitForConnected(10000));
            held.back()->write(unknownFile());
            QVERIFY(sim->waitForRequests(logged + i + 1, 20000));
        }
        QCOMPARE(exchange(sim->port(), unknownFile()).status, 503);
        QCOMPARE(sim->releaseHeld(), 4);
        QTRY_VERIFY(std::all_of(held.begin(), held.end(),
            [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(exchange(sim->port(), unknownFile()).status, 404);
    }

    // 1,100 idle clients of the program, with the common limit of 1024 descriptors, neither take
    // every descriptor nor keep a new client out.
    void theProgramServesBesideManyIdleClients()
    {
        rlimit own {};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &own) == 0);
        if (own.rlim_max < 2400)
            QSKIP("this test needs 2400 descriptors");
        QTemporaryDir folder;
        rlimit common = own;
        common.rlim_cur = 1024;
        QVERIFY(setrlimit(RLIMIT_NOFILE, &common) == 0);
        ServerProcess server(folder.path()); // starts with the common limit
        own.rlim_cur = 2400;
        QVERIFY(setrlimit(RLIMIT_NOFILE, &own) == 0);
        QVERIFY(server.port() != 0);

        // In small groups, as clients come: a burst of all at once would only overflow the kernel's
        // queue of connections not yet accepted.
        std::vector<std::unique_ptr<QSslSocket>> idle;
        while (idle.size() < 1100) {
            const size_t first = idle.size();
            for (int i = 0; i < 25; ++i) {
                idle.push_back(std::make_unique<QSslSocket>());
                TestSupport::connectToEmulator(*idle.back(), server.port());
            }
            const bool connected = runUntil(
                [&] {
                    return std::all_of(idle.begin() + first, idle.end(),
                        [](const auto& s) { return s->state() != QAbstractSocket::ConnectingState; });
                },
                kProcessMs);
            if (!connected)
                break; // the emulator accepts nobody any more
        }
        QCOMPARE(exchange(server.port(), unknownFile()).status, 404);
        QCOMPARE(exchange(server.port(), apiCall("activityindicator/CancelDefaulte", R"({"accountId": 7})"))
                     .status,
            200);
        const auto open = [&] {
            return std::count_if(idle.begin(), idle.end(),
                [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
        };
        const bool fine = runUntil([&] { return open() <= 256; });
        QVERIFY2(fine, qPrintable(QString::number(open())));
    }

    void inputsOfTheWrongTypeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("inputs");
        QTest::addColumn<int>("code");
        const QByteArray window
            = R"("beginTime": "2026-01-02T03:04:05.006Z", "endTime": null, "pageIndex": 1, "pageSize": 10)";
        const QByteArray lesson
            = R"({"guid": "{6a3f2c51-8b0e-4d77-9e1a-2b5c7d9f0a11}", "name": "L", "accountId": )";
        QTest::newRow("account id as text")
            << QByteArray("activityindicator/CancelDefaulte") << QByteArray(R"({"accountId": "7"})") << 400;
        QTest::newRow("account id not whole")
            << QByteArray("activityindicator/CancelDefaulte") << QByteArray(R"({"accountId": 7.5})") << 400;
        QTest::newRow("account id beyond int")
            << QByteArray("activityindicator/CancelDefaulte") << QByteArray(R"({"accountId": 1e12})") << 400;
        QTest::newRow("account id sound")
            << QByteArray("activityindicator/CancelDefaulte") << QByteArray(R"({"accountId": 7})") << 0;
        QTest::newRow("account id null")
            << QByteArray("activityindicator/CancelDefaulte") << QByteArray(R"({"accountId": null})") << 403;
        QTest::newRow("guid as number") << QByteArray("activityindicator/SetDefault")
                                        << QByteArray(R"({"accountId": 7, "guid": 5})") << 400;
        QTest::newRow("guid not a guid") << QByteArray("seattable/SetDefaulte")
                                         << QByteArray(R"({"accountId": 7, "guid": "five"})") << 400;
        QTest::newRow("guids not a list")
            << QByteArray("evaluateindicator/Delete")
            << QByteArray(R"({"guids": "{6a3f2c51-8b0e-4d77-9e1a-2b5c7d9f0a11}"})") << 400;
        QTest::newRow("guids holding a number")
            << QByteArray("evaluateindicator/Delete") << QByteArray(R"({"guids": [3]})") << 400;
        QTest::newRow("guids sound") << QByteArray("evaluateindicator/Delete")
                                     << QByteArray(R"({"guids": ["{6a3f2c51-8b0e-4d77-9e1a-2b5c7d9f0a11}"]})")
                                     << 0;
        QTest::newRow("page account as text") << QByteArray("syncdata/LoadSeatTableListByAccount")
                                              << QByteArray("{\"accountId\": \"7\", " + window + "}") << 400;
        QTest::newRow("page size as text")
            << QByteArray("syncdata/LoadCourseListByAccount")
            << QByteArray(
                   R"({"accountId": 7, "beginTime": "2026-01-02T03:04:05.006Z", "pageIndex": 1, "pageSize": "10"})")
            << 400;
        QTest::newRow("page begin not a time")
            << QByteArray("syncdata/LoadCourseListByAccount")
            << QByteArray(R"({"accountId": 7, "beginTime": "yesterday", "pageIndex": 1, "pageSize": 10})")
            << 400;
        QTest::newRow("page sound") << QByteArray("syncdata/LoadActivityIndicatorListByAccount")
                                    << QByteArray("{\"accountId\": 7, " + window + "}") << 0;
        QTest::newRow("lesson account as text")
            << QByteArray("course/Add") << QByteArray("{\"item\": " + lesson + "\"7\"}}") << 400;
        QTest::newRow("lesson not an object")
            << QByteArray("course/Add") << QByteArray(R"({"item": "lesson"})") << 400;
        QTest::newRow("lesson open flag as number")
            << QByteArray("course/Add") << QByteArray("{\"item\": " + lesson + "7, \"isOpenClass\": 1}}")
            << 400;
        QTest::newRow("lesson sound")
            << QByteArray("course/Add") << QByteArray("{\"item\": " + lesson + "7, \"isOpenClass\": true}}")
            << 0;
        QTest::newRow("template level as text")
            << QByteArray("activityindicator/Add")
            << QByteArray(
                   R"({"item": {"guid": "{0d9b1f7e-3c5a-4e2b-8f60-7a1c2e3d4b5f}", "accountId": 7, "level": "3"}})")
            << 400;
        QTest::newRow("record course as number")
            << QByteArray("evaluationinfo/SetRecord")
            << QByteArray(R"({"accountId": 7, "courseId": 12, "fileId": null, "name": "r"})") << 400;
        QTest::newRow("sign-in name as number")
            << QByteArray("account/Login") << QByteArray(R"({"account": 5, "password": "x"})") << 400;
        QTest::newRow("code type as text")
            << QByteArray("account/GetSeccode")
            << QByteArray(R"({"accountId": 7, "number": "13800000000", "type": "1"})") << 400;
        QTest::newRow("member query ids as text")
            << QByteArray("account/LoadMemberList")
            << QByteArray(R"({"accountId": 7, "query": {"organizeList": "all"}})") << 400;
        QTest::newRow("feedback account as text")
            << QByteArray("feedback/Add") << QByteArray(R"({"item": {"accountId": "7", "contents": "c"}})")
            << 400;
        QTest::newRow("record name as number")
            << QByteArray("evaluationinfo/SetRecord")
            << QByteArray(R"({"accountId": 7, "courseId": null, "fileId": null, "name": 4})") << 400;
    }
    void inputsOfTheWrongTypeAreRefused()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, inputs);
        QFETCH(int, code);
        QVERIFY(QJsonDocument::fromJson(inputs).isObject());
        const Reply reply = exchange(sim->port(), apiCall(operation, inputs));
        QCOMPARE(reply.status, 200);
        const QJsonObject result = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(result.value("code").toInt(), code);
        QCOMPARE(result.value("success").toBool(), code == 0);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--stranger-flood") == 0)
        return runStrangerFlood(quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestCloudSimServer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cloudsimserver.moc"
