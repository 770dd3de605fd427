#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// The shipped report server run by Node.js as the program runs it (this run's key on its standard
// input, the report data folder as its argument), attacked by another local user who holds
// connections: one that reads none of its answers, and floods that reopen their connections as
// the server closes them, under a descriptor limit as low as an administrator may set.
class TestReportServer : public QObject {
    Q_OBJECT
private:
    // A socket of the test's own, without Qt: Qt reads whatever arrives, and this client must not.
    class RawClient {
    public:
        explicit RawClient(quint16 port)
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        ~RawClient() { ::close(m_fd); }
        RawClient(const RawClient&) = delete;
        RawClient& operator=(const RawClient&) = delete;

        // Sends what the connection takes of the rest of bytes, never waiting; false once it broke.
        bool push(const QByteArray& bytes)
        {
            while (m_sent < bytes.size()) {
                const ssize_t n = ::send(m_fd, bytes.constData() + m_sent, size_t(bytes.size() - m_sent),
                    MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0)
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
                m_sent += n;
            }
            return true;
        }
        qsizetype sent() const { return m_sent; }
        // Whether the server still holds the connection, told from the kernel's state of it: a
        // close from the server (its FIN or reset) shows without reading what lies unread.
        bool open() const
        {
            tcp_info info {};
            socklen_t size = sizeof info;
            if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
                return false;
            return info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_SYN_SENT;
        }

    private:
        int m_fd = -1;
        qsizetype m_sent = 0;
    };

    QByteArray request(const QByteArray& path) const
    {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n\r\n";
    }

    // One request of the owner on a new connection; its status line, or empty when the
    // connection was refused or closed without an answer.
    QByteArray ownerGet() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(5000))
            return {};
        QByteArray ask = request("/" + m_key + "/index.html");
        ask.replace("HTTP/1.1", "HTTP/1.0");
        socket.write(ask);
        QByteArray reply;
        while (socket.waitForReadyRead(5000))
            reply += socket.readAll();
        return reply.left(reply.indexOf("\r\n"));
    }

    static int softLimit(qint64 pid)
    {
        const QByteArray limits = TestSupport::readFile("/proc/" + QString::number(pid) + "/limits");
        const QRegularExpressionMatch line
            = QRegularExpression("^Max open files\\s+(\\d+)", QRegularExpression::MultilineOption)
                  .match(QString::fromLatin1(limits));
        return line.hasMatch() ? line.captured(1).toInt() : -1;
    }

    static QString node() { return QStandardPaths::findExecutable("node"); }

private slots:
    void initTestCase()
    {
        QVERIFY(!node().isEmpty());
        QVERIFY(m_app.isValid());
        const QString pages = m_app.path() + "/reporthtml/";
        QVERIFY(QDir().mkpath(pages));
        QVERIFY(QFile::copy(TestSupport::shippedAppDir() + "/reporthtml/server.js", pages + "server.js"));
        QVERIFY(TestSupport::writeFile(pages + "index.html", "<html>report</html>"));
        QVERIFY(TestSupport::writeFile(pages + "large.html", QByteArray(32 << 20, 'x')));
        QVERIFY(TestSupport::writeFile(m_app.path() + "/config.xml", "<Config></Config>"));
    }

    void init()
    {
        for (int i = 0; i < 4; ++i)
            m_key += QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        m_server.setProgram(node());
        m_server.setArguments({ m_app.path() + "/reporthtml/server.js", m_app.path() + "/data" });
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        QVERIFY(m_server.waitForStarted());
        m_server.write(m_key + "\n");
        m_server.closeWriteChannel();
        QByteArray line;
        while (!line.endsWith('\n') && m_server.waitForReadyRead(10000))
            line += m_server.readAll();
        QVERIFY2(line.startsWith("listening "), line.constData());
        m_port = quint16(line.mid(10).trimmed().toUInt());
        QVERIFY(m_port != 0);
        QVERIFY(ownerGet().contains(" 200"));
    }

    void cleanup()
    {
        m_flood.kill();
        m_flood.waitForFinished();
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished();
        m_key.clear();
    }

    // A client asks and never reads an answer: the answers pile up in the server, and the
    // connection holds a descriptor, until the server gives it up. It pipelines about 1 MB of
    // requests, or asks once for a file larger than the system's buffers hold.
    void aClientThatReadsNothingIsClosed_data()
    {
        QTest::addColumn<QByteArray>("path"); // under this run's key unless it starts with "!"
        QTest::addColumn<int>("sizeBytes"); // of the requests sent
        QTest::newRow("a stranger's requests") << QByteArray("!/index.html") << 1024 * 1024;
        QTest::newRow("the owner's pages") << QByteArray("/index.html") << 1024 * 1024;
        QTest::newRow("one large page") << QByteArray("/large.html") << 1;
    }

    void aClientThatReadsNothingIsClosed()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, sizeBytes);
        const QByteArray one = request(path.startsWith('!') ? path.mid(1) : "/" + m_key + path);
        QByteArray requests = one;
        while (requests.size() < sizeBytes)
            requests += one;
        RawClient client(m_port);
        QElapsedTimer held;
        held.start();
        // Within a few seconds on any machine; the server without a limit held it for a minute.
        while (client.open() && held.elapsed() < 40000) {
            client.push(requests);
            QTest::qWait(100);
        }
        QVERIFY2(!client.open(), qPrintable(QString("held for %1 ms").arg(held.elapsed())));
        QVERIFY2(held.elapsed() < 30000, qPrintable(QString("held for %1 ms").arg(held.elapsed())));
        QVERIFY(client.sent() >= one.size());
        QVERIFY(ownerGet().contains(" 200"));
    }

    // Another local user keeps half as many connections again as the server may open, and opens a
    // new one whenever one is closed; the owner's requests, each on a new connection, are all
    // answered. The server's limit is lowered after it started (Node.js raises its own at start).
    void aFloodUnderALowLimitLeavesTheOwnerIn_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("mode");
        QTest::newRow("64, idle") << 64 << "idle";
        QTest::newRow("64, not reading") << 64 << "unread";
        QTest::newRow("1024, idle") << 1024 << "idle";
        QTest::newRow("1024, not reading") << 1024 << "unread";
    }

    void aFloodUnderALowLimitLeavesTheOwnerIn()
    {
        QFETCH(int, limit);
        QFETCH(QString, mode);
        const rlimit low { rlim_t(limit), rlim_t(limit) };
        QCOMPARE(::prlimit(pid_t(m_server.processId()), RLIMIT_NOFILE, &low, nullptr), 0);
        QCOMPARE(softLimit(m_server.processId()), limit);
        const int count = limit + limit / 2;
        m_flood.setProgram(node());
        m_flood.setArguments({ TestSupport::sourceDir() + "/tests/platform/reportserver/flood.js",
            QString::number(m_port), QString::number(count), mode });
        m_flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_flood.start();
        QVERIFY(m_flood.waitForStarted());
        // Every flood connection has been opened once: the server is at its limit from here on.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += m_flood.readAll()).contains("opened"), 60000);
        QTest::qWait(1000);
        QVERIFY2(m_flood.state() == QProcess::Running,
            qPrintable(QString("the flood ended: %1 %2").arg(m_flood.exitStatus()).arg(m_flood.exitCode())));

        constexpr int kRequests = 30;
        QStringList refused;
        for (int i = 0; i < kRequests; ++i) {
            const QByteArray status = ownerGet();
            if (!status.contains(" 200"))
                refused << QString("%1: \"%2\"").arg(i).arg(QString::fromLatin1(status));
        }
        QVERIFY2(refused.isEmpty(),
            qPrintable(
                QString("%1 of %2 refused: %3").arg(refused.size()).arg(kRequests).arg(refused.join(", "))));
        QCOMPARE(m_server.state(), QProcess::Running);
    }

private:
    QTemporaryDir m_app;
    QProcess m_server;
    QProcess m_flood;
    QByteArray m_key;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestReportServer)
#include "tst_reportserver.moc"
