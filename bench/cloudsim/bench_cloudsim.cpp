// The emulator program under load: three uploads of 900 MB each (resident memory after each and
// once they ended); three sign-ins at once from a client that is not signed in, each sending a
// 900 MB body (the emulator's peak resident memory); then 1,100 idle clients with the program held
// to 1024 descriptors (the CPU it spends beside them over 3 s, and how long a new client waits for
// its answer).
// Usage: bench_cloudsim <the cloudsim program> [upload MB, default 900]
// Targets: resident memory back under 100 MB once the uploads ended; a peak under 100 MB beside the
// three sign-in bodies; under 5 % CPU beside the idle clients; a new client answered within 1 s.
#include "platform/cloudsim/accounts.h"
#include "support/emulatorsocket.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

qint64 residentMiB(qint64 pid)
{
    return TestSupport::residentBytes(pid) >> 20;
}

qint64 peakResidentMiB(qint64 pid)
{
    return TestSupport::peakResidentBytes(pid) >> 20;
}

QByteArray hostLine(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

// User and system CPU seconds of a process.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// One blocking exchange with the emulator (another process); the status line, empty when none came.
QByteArray exchange(
    quint16 port, const QByteArray& head, qint64 zeroBodyBytes = 0, QByteArray* answer = nullptr)
{
    // The emulator serves TLS alone.
    QSslSocket socket;
    TestSupport::connectToEmulator(socket, port);
    if (!socket.waitForEncrypted(10000))
        return {};
    // The request line, then the Host header this emulator answers, then the rest of the head.
    const int lineEnd = head.indexOf("\r\n") + 2;
    socket.write(head.left(lineEnd) + hostLine(port) + head.mid(lineEnd));
    const QByteArray chunk(1 << 20, '\0');
    for (qint64 sent = 0; sent < zeroBodyBytes && socket.state() == QAbstractSocket::ConnectedState;) {
        const qint64 n = qMin<qint64>(chunk.size(), zeroBodyBytes - sent);
        socket.write(chunk.constData(), n);
        sent += n;
        while (TestSupport::unsentBytes(socket) > (4 << 20) && socket.waitForBytesWritten(30000)) { }
    }
    QByteArray received;
    while (socket.waitForReadyRead(60000))
        received += socket.readAll();
    received += socket.readAll();
    if (answer)
        *answer = received.mid(received.indexOf("\r\n\r\n") + 4);
    return received.left(received.indexOf("\r\n"));
}

class Server {
public:
    Server(const QString& program, const QString& folder)
    {
        const QString store = folder + QStringLiteral("/cloud.db");
        QProcess add;
        add.start(program,
            { QStringLiteral("--store"), store, QStringLiteral("--add-account"), QStringLiteral("bench") });
        add.write("bench password\n");
        add.closeWriteChannel();
        add.waitForFinished(20000);
        const QString portFile = folder + QStringLiteral("/port");
        m_process.start(
            program, { QStringLiteral("--store"), store, QStringLiteral("--port-file"), portFile });
        m_process.waitForReadyRead(20000);
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly))
            m_port = quint16(file.readAll().trimmed().toUInt());
        const QByteArray inputs
            = QJsonDocument(QJsonObject { { "account", "bench" },
                                { "password", cloudsim::passwordDigest(QStringLiteral("bench password")) } })
                  .toJson(QJsonDocument::Compact);
        QByteArray answer;
        exchange(m_port,
            "POST /api/account/Login HTTP/1.1\r\nX-Velmora-AppToken: bench\r\nContent-Length: "
                + QByteArray::number(inputs.size()) + "\r\n\r\n" + inputs,
            0, &answer);
        const QString token
            = QJsonDocument::fromJson(answer).object().value("data").toObject().value("token").toString();
        m_credentials = "X-Velmora-AppToken: bench\r\nAuthorization: "
            + cloudsim::authorizationFor(token.toLatin1()) + "\r\n";
    }
    ~Server()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray credentials() const { return m_credentials; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_credentials;
};

void uploads(const QString& program, qint64 bytes)
{
    QTemporaryDir folder;
    Server server(program, folder.path());
    out << "resident at start: " << residentMiB(server.pid()) << " MiB" << Qt::endl;
    for (int i = 0; i < 3; ++i) {
        const QByteArray status = exchange(server.port(),
            "POST /files?name=upload.zip&category=5 HTTP/1.1\r\n" + server.credentials()
                + "Content-Length: " + QByteArray::number(bytes) + "\r\n\r\n",
            bytes);
        out << "upload " << i + 1 << " of " << (bytes >> 20) << " MiB: " << status << ", resident "
            << residentMiB(server.pid()) << " MiB" << Qt::endl;
    }
    QThread::msleep(1000); // the last connection ends once its client closed
    out << "resident once the uploads ended: " << residentMiB(server.pid()) << " MiB" << Qt::endl;
}

// Three connections at once, none signed in, each a sign-in with a body of that many bytes.
void signInBodies(const QString& program, qint64 bytes)
{
    QTemporaryDir folder;
    Server server(program, folder.path());
    out << "peak resident before the sign-in bodies: " << peakResidentMiB(server.pid()) << " MiB" << Qt::endl;
    QVector<QByteArray> statuses(3);
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&, i] {
            statuses[i] = exchange(server.port(),
                "POST /api/account/Login HTTP/1.1\r\nX-Velmora-AppToken: bench\r\nContent-Length: "
                    + QByteArray::number(bytes) + "\r\n\r\n",
                bytes);
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    for (int i = 0; i < 3; ++i)
        out << "sign-in " << i + 1 << " with " << (bytes >> 20)
            << " MiB: " << (statuses[i].isEmpty() ? QByteArray("no answer") : statuses[i]) << Qt::endl;
    out << "peak resident with three sign-in bodies: " << peakResidentMiB(server.pid()) << " MiB" << Qt::endl;
}

void idleClients(const QString& program)
{
    rlimit own {};
    getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max < 2400) {
        out << "idle clients: skipped, 2400 descriptors needed" << Qt::endl;
        return;
    }
    rlimit common = own;
    common.rlim_cur = 1024;
    setrlimit(RLIMIT_NOFILE, &common);
    QTemporaryDir folder;
    Server server(program, folder.path());
    own.rlim_cur = 2400;
    setrlimit(RLIMIT_NOFILE, &own);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 1100; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server.port());
        if (!idle.back()->waitForConnected(3000))
            break;
    }
    out << "idle clients connected: " << idle.size() << Qt::endl;
    const double before = cpuSeconds(server.pid());
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(3000);
    out << "CPU beside them: " << int(100 * (cpuSeconds(server.pid()) - before) / (timer.elapsed() / 1000.0))
        << " %" << Qt::endl;
    timer.restart();
    const QByteArray status = exchange(server.port(),
        "GET /files/0b5c6bb5-1f2e-4f56-9a34-5d0c4b6b7e10 HTTP/1.1\r\n" + server.credentials() + "\r\n");
    out << "a new client: " << (status.isEmpty() ? QByteArray("no answer") : status) << " after "
        << timer.elapsed() << " ms" << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        out << "usage: bench_cloudsim <cloudsim program> [upload MB]" << Qt::endl;
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const qint64 megabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 900;
    uploads(program, megabytes * 1000 * 1000);
    signInBodies(program, megabytes * 1000 * 1000);
    idleClients(program);
    return 0;
}
