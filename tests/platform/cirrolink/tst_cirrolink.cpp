#include "platform/cirrolink/cirrolink.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/serveridentity.h"
#include "support/foreignlistener.h"
#include "support/testsupport.h"

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QUuid>
#include <QtTest>

// A small family of operations, declared the way the program's families are, answered by the
// embedded emulator.
namespace velmora {
namespace probe {

    enum class Colour { Red = 1, Blue = 7 };

    class EchoItem : public Item {
    public:
        static int alive;
        EchoItem() { ++alive; }
        ~EchoItem() override { --alive; }
        VELMORA_FIELD(QString, Text, "text")
        VELMORA_FIELD(QUuid, Guid, "guid")
        VELMORA_FIELD(QDateTime, When, "when")
        VELMORA_FIELD(Colour, Colour, "colour")
        VELMORA_FIELD(QVector<SharedPointer<EchoItem>>, Children, "children")
    };
    int EchoItem::alive = 0;

    inline long CreateEchoItem(EchoItem** item)
    {
        return CreateItem(item);
    }

    inline void Echo(QSharedPointer<bool> alive, int* accountId, QString* text, SharedPointer<EchoItem> item,
        Callback<InvokeResultOf<EchoItem>> done)
    {
        invoke("probe", "Echo", alive, { { "accountId", accountId }, { "text", text }, { "item", item } },
            std::move(done));
    }
    inline void Count(QSharedPointer<bool> alive, QVector<QUuid> ids, Callback<InvokeResultOfInt32> done)
    {
        invoke("probe", "Count", alive, { { "ids", ids } }, std::move(done));
    }
    inline void Check(QSharedPointer<bool> alive, Callback<InvokeResultOfBoolean> done)
    {
        invoke("probe", "Check", alive, {}, std::move(done));
    }
    using SyncPagedListOfEchoItem = SyncPagedListOf<EchoItem>;
    inline void Page(QSharedPointer<bool> alive, QDateTime* begin, int* pageIndex,
        Callback<InvokeResultOf<SyncPagedListOfEchoItem>> done)
    {
        invoke("probe", "Page", alive, { { "begin", begin }, { "pageIndex", pageIndex } }, std::move(done));
    }
    inline void Make(QSharedPointer<bool> alive, Callback<InvokeResultOfGuid> done)
    {
        invoke("probe", "Make", alive, {}, std::move(done));
    }

} // namespace probe
} // namespace velmora

using namespace velmora;
using cloudsim::ScriptedAnswer;

Q_DECLARE_METATYPE(ScriptedAnswer)

namespace {

// A TLS server on 127.0.0.1 with a certificate of its own: answers every request it reads with a
// successful result, and counts the requests that reached it through a completed handshake.
class TlsServer : public QTcpServer {
public:
    TlsServer(const QString& certificateFile, const QString& keyFile)
        : m_certificate(QSslCertificate::fromPath(certificateFile).value(0))
        , m_key(TestSupport::readFile(keyFile), QSsl::Rsa)
    {
    }
    QSslCertificate certificate() const { return m_certificate; }
    int answered() const { return m_answered; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        auto* received = new QByteArray;
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const int headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray body = QByteArrayLiteral(R"({"success":true,"code":0,"data":true})");
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
            ++m_answered;
            received->clear();
        });
        connect(socket, &QSslSocket::disconnected, socket, [socket, received] {
            delete received;
            socket->deleteLater();
        });
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_answered = 0;
};

QString tlsData(const QString& name)
{
    return TestSupport::sourceDir() + "/tests/platform/cirrolink/data/" + name;
}

const QUuid kMadeId = QUuid::fromString(QStringLiteral("{3b0c8a38-6a0e-4f43-9a0e-2ad1f1e0d001}"));

// What one completion saw.
struct Seen {
    int calls = 0;
    bool onGuiThread = false;
    bool afterReturn = false;
    bool hadResult = false;
};
} // namespace

class TestCirrolink : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<cloudsim::CloudSim> m_sim;

    // Calls Check and records how its completion ran; returned is set right after the call.
    void check(Seen* seen, SharedPointer<InvokeResultOfBoolean>* result = nullptr)
    {
        auto returned = std::make_shared<bool>(false);
        probe::Check({}, [seen, returned, result](SharedPointer<InvokeResultOfBoolean> r) {
            ++seen->calls;
            seen->onGuiThread = QThread::currentThread() == qApp->thread();
            seen->afterReturn = *returned;
            seen->hadResult = bool(r);
            if (result)
                *result = r;
        });
        *returned = true;
    }

private slots:
    void init()
    {
        m_sim = std::make_unique<cloudsim::CloudSim>();
        QVERIFY(m_sim->listen());
        m_sim->addOperation("probe", "Echo", [](const cloudsim::Request& r, cloudsim::CloudSim&) {
            QJsonObject item = r.inputs.value("item").toObject();
            item.insert("text", r.inputs.value("text").toString() + "/" + item.value("text").toString());
            return cloudsim::Answer::ok(item);
        });
        m_sim->addOperation("probe", "Count", [](const cloudsim::Request& r, cloudsim::CloudSim&) {
            return cloudsim::Answer::ok(r.inputs.value("ids").toArray().size());
        });
        m_sim->addOperation("probe", "Check",
            [](const cloudsim::Request&, cloudsim::CloudSim&) { return cloudsim::Answer::ok(true); });
        m_sim->addOperation("probe", "Make", [](const cloudsim::Request&, cloudsim::CloudSim&) {
            return cloudsim::Answer::ok(json::toJson(kMadeId));
        });
        // A page answered with the same item classes the client reads.
        m_sim->addOperation("probe", "Page", [](const cloudsim::Request& r, cloudsim::CloudSim&) {
            SharedPointer<probe::SyncPagedListOfEchoItem> page;
            CreateItem(page.out());
            page->setStartTime(json::read<QDateTime>(r.inputs.value("begin")));
            page->setIndex(r.inputs.value("pageIndex").toInt());
            if (page->getIndex() == 0) {
                SharedPointer<probe::EchoItem> row;
                probe::CreateEchoItem(row.out());
                row->setText("row");
                page->setItems({ row, row });
            }
            return cloudsim::Answer::ok(page->toJson());
        });
        QVERIFY(velmora::Init(m_sim->host(), m_sim->port(), { m_sim->certificate() }));
        velmora::SetAppToken("WlBSdW5uZXI=");
        velmora::SetTimeout(30000);
    }
    void cleanup()
    {
        velmora::testing::SetExtraTrustedCertificates({});
        velmora::SetClientId(QByteArray());
        velmora::Fini();
        m_sim.reset();
        QCOMPARE(probe::EchoItem::alive, 0);
    }

    void onlyLoopbackAddressesAreLoopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("elsewhere in 127/8") << "127.3.2.1" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("[::1]") << "[::1]" << true;
        QTest::newRow("localhost is a name") << "localhost" << false;
        QTest::newRow("private address") << "10.0.0.1" << false;
        QTest::newRow("mapped v4 address") << "::ffff:10.0.0.1" << false;
        QTest::newRow("name") << "cloud.example" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyLoopbackAddressesAreLoopback()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(velmora::IsLoopbackHost(host), loopback);
    }

    // The loopback cloud is trusted by the certificate Init was given alone: the emulator's own
    // passes; another key's certificate (a program of another user that made one for 127.0.0.1),
    // none at all (the system's certificates) or the emulator's only through the extra hook beside
    // another pinned one fail the handshake, and the emulator reads nothing of the call.
    void onlyThePinnedCertificateIsTrusted_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<bool>("extra");
        QTest::addColumn<bool>("reached");
        QTest::newRow("the emulator's own") << "emulator" << false << true;
        QTest::newRow("another key's, for 127.0.0.1 too") << "other" << false << false;
        QTest::newRow("none: the system's certificates") << "none" << false << false;
        QTest::newRow("another pinned, the emulator's as extra") << "other" << true << false;
    }
    void onlyThePinnedCertificateIsTrusted()
    {
        QFETCH(QString, pinned);
        QFETCH(bool, extra);
        QFETCH(bool, reached);
        QList<QSslCertificate> certificates;
        if (pinned == "emulator")
            certificates = { m_sim->certificate() };
        else if (pinned == "other")
            certificates = { cloudsim::ServerIdentity::make().certificate() };
        QVERIFY(pinned == "none" || !certificates.first().isNull());
        QVERIFY(velmora::Init(m_sim->host(), m_sim->port(), certificates));
        velmora::SetAppToken("WlBSdW5uZXI=");
        if (extra)
            velmora::testing::SetExtraTrustedCertificates({ m_sim->certificate() });
        if (!reached)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no result for \"/api/probe/Check\""));
        Seen seen;
        SharedPointer<InvokeResultOfBoolean> result;
        check(&seen, &result);
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 20000);
        QCOMPARE(seen.hadResult, reached);
        QCOMPARE(m_sim->requests("probe", "Check").size(), reached ? 1 : 0);
        if (reached)
            QVERIFY(result->getSuccess());
    }

    // Every host is reached over HTTPS, and a certificate that does not verify (not trusted, or
    // trusted but for another name) fails the call as unreachable.
    void tlsCertificatesAreVerified_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("reached");
        QTest::newRow("self-signed, not trusted") << "localhost" << false << false;
        QTest::newRow("self-signed, trusted through the hook") << "localhost" << true << true;
        QTest::newRow("trusted, but for another host name") << "other" << true << false;
    }
    void tlsCertificatesAreVerified()
    {
        QFETCH(QString, served);
        QFETCH(bool, trusted);
        QFETCH(bool, reached);
        if (!QSslSocket::supportsSsl())
            QFAIL("Qt Network has no TLS support on this machine");
        TlsServer server(tlsData(served + ".pem"), tlsData(served + ".key"));
        QVERIFY(!server.certificate().isNull());
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QVERIFY(velmora::Init("localhost", server.serverPort()));
        velmora::SetAppToken("WlBSdW5uZXI=");
        if (trusted)
            velmora::testing::SetExtraTrustedCertificates({ server.certificate() });
        if (!reached)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no result for \"/api/probe/Check\""));
        Seen seen;
        SharedPointer<InvokeResultOfBoolean> result;
        check(&seen, &result);
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 20000);
        QCOMPARE(seen.hadResult, reached);
        QCOMPARE(server.answered(), reached ? 1 : 0);
        if (reached)
            QVERIFY(result->getSuccess());
    }

    void initValidatesHostAndPort_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("made");
        QTest::newRow("loopback") << "127.0.0.1" << 8080 << true;
        QTest::newRow("name") << "cloud.example" << 80 << true;
        QTest::newRow("port 0") << "127.0.0.1" << 0 << true;
        QTest::newRow("empty host") << "" << 80 << false;
        QTest::newRow("host with blanks") << "bad host" << 80 << false;
        QTest::newRow("negative port") << "127.0.0.1" << -1 << false;
        QTest::newRow("port too big") << "127.0.0.1" << 65536 << false;
    }
    void initValidatesHostAndPort()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, made);
        if (!made)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Init refused"));
        QCOMPARE(velmora::Init(host, port), made);
        QCOMPARE(velmora::SetAppToken("x"), made);
    }

    void successCarriesEachPayload()
    {
        SharedPointer<probe::EchoItem> item;
        probe::CreateEchoItem(item.out());
        item->setText("item");
        item->setGuid(kMadeId);
        item->setWhen(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
        item->setColour(probe::Colour::Blue);
        SharedPointer<probe::EchoItem> child;
        probe::CreateEchoItem(child.out());
        child->setText("child");
        item->setChildren({ child });

        int accountId = 42;
        QString text = "input";
        SharedPointer<InvokeResultOf<probe::EchoItem>> echoed;
        probe::Echo({}, &accountId, &text, item,
            [&](SharedPointer<InvokeResultOf<probe::EchoItem>> r) { echoed = r; });
        // The inputs were read during the call.
        accountId = 0;
        text = "changed";
        SharedPointer<InvokeResultOfInt32> counted;
        probe::Count({}, { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() },
            [&](SharedPointer<InvokeResultOfInt32> r) { counted = r; });
        SharedPointer<InvokeResultOfGuid> made;
        probe::Make({}, [&](SharedPointer<InvokeResultOfGuid> r) { made = r; });
        SharedPointer<InvokeResultOfBoolean> checked;
        Seen seen;
        check(&seen, &checked);

        QTRY_VERIFY_WITH_TIMEOUT(echoed && counted && made && checked, 5000);
        QVERIFY(echoed->getSuccess());
        QCOMPARE(echoed->getCode(), 0);
        const SharedPointer<probe::EchoItem> back = echoed->getData();
        QCOMPARE(back->getText(), QString("input/item"));
        QCOMPARE(back->getGuid(), kMadeId);
        QCOMPARE(back->getWhen(), item->getWhen());
        QCOMPARE(back->getColour(), probe::Colour::Blue);
        QCOMPARE(back->getChildren().size(), 1);
        QCOMPARE(back->getChildren().at(0)->getText(), QString("child"));
        QCOMPARE(counted->getData(), 3);
        QCOMPARE(made->getData(), kMadeId);
        QCOMPARE(checked->getData(), true);

        const cloudsim::Request request = m_sim->requests("probe", "Echo").value(0);
        QCOMPARE(request.inputs.value("accountId").toInt(), 42);
        QCOMPARE(request.appToken(), QByteArray("WlBSdW5uZXI="));
        QVERIFY(request.authorization().isEmpty());
    }

    void pagesCarryTheirWindowAndRows()
    {
        QDateTime begin(QDate(2026, 1, 1), QTime(8, 0));
        QVector<SharedPointer<InvokeResultOf<probe::SyncPagedListOfEchoItem>>> pages;
        for (int index : { 0, 1 }) {
            probe::Page({}, &begin, &index,
                [&pages](SharedPointer<InvokeResultOf<probe::SyncPagedListOfEchoItem>> r) { pages << r; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 2, 5000);
        for (const auto& result : pages) {
            QVERIFY(result && result->getSuccess());
            const auto page = result->getData();
            QCOMPARE(page->getStartTime(), begin);
            if (page->getIndex() == 0) {
                QVERIFY(!page->isNullItems());
                QCOMPARE(page->getItems().size(), 2);
                QCOMPARE(page->getItems().at(1)->getText(), QString("row"));
            } else {
                QVERIFY(page->isNullItems());
                QVERIFY(page->getItems().isEmpty());
            }
        }
    }

    void authorizationTravelsWithLaterCalls()
    {
        velmora::SetAuthorization("Basic dG9rZW4=");
        Seen seen;
        check(&seen);
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 5000);
        QCOMPARE(m_sim->requests().value(0).authorization(), QByteArray("Basic dG9rZW4="));
    }

    // The installation's id names every later call, across Init and Fini; an id of another form is
    // refused and changes nothing; an empty one brings back the process's own random id.
    void theClientIdNamesLaterCalls_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("taken");
        QTest::newRow("48 hexadecimal digits") << QByteArray(48, 'a') << true;
        QTest::newRow("a uuid in braces") << QByteArray("{3b0c8a38-6a0e-4f43-9a0e-2ad1f1e0d001}") << true;
        QTest::newRow("a line break") << QByteArray("abc\r\nX-Other: 1") << false;
        QTest::newRow("a space") << QByteArray("abc def") << false;
        QTest::newRow("65 characters") << QByteArray(65, 'a') << false;
    }
    void theClientIdNamesLaterCalls()
    {
        QFETCH(QByteArray, id);
        QFETCH(bool, taken);
        auto clientOfCall
            = [this](int index) { return m_sim->requests().value(index).header("X-Velmora-Client"); };
        Seen before;
        check(&before);
        QTRY_COMPARE_WITH_TIMEOUT(before.calls, 1, 5000);
        const QByteArray processId = clientOfCall(0);
        QVERIFY(!QUuid::fromString(QString::fromLatin1(processId)).isNull());

        QCOMPARE(velmora::SetClientId(id), taken);
        // Kept across a new client, as the program's Init would make it.
        velmora::Fini();
        QVERIFY(velmora::Init(m_sim->host(), m_sim->port(), { m_sim->certificate() }));
        Seen after;
        check(&after);
        QTRY_COMPARE_WITH_TIMEOUT(after.calls, 1, 5000);
        QCOMPARE(clientOfCall(1), taken ? id : processId);

        QVERIFY(velmora::SetClientId(QByteArray()));
        Seen restored;
        check(&restored);
        QTRY_COMPARE_WITH_TIMEOUT(restored.calls, 1, 5000);
        QCOMPARE(clientOfCall(2), processId);
    }

    void everyOutcomeCompletesOnceLaterOnTheGuiThread_data()
    {
        QTest::addColumn<ScriptedAnswer>("script");
        QTest::addColumn<bool>("hasResult");
        QTest::newRow("success") << ScriptedAnswer::real() << true;
        QTest::newRow("refusal") << ScriptedAnswer::refusal(304, "name exists", "the lesson name is taken")
                                 << true;
        QTest::newRow("dropped connection") << ScriptedAnswer::dropConnection() << false;
        QTest::newRow("garbled answer") << ScriptedAnswer::garbled() << false;
        QTest::newRow("http error") << ScriptedAnswer::status(500) << false;
        QTest::newRow("time-out") << ScriptedAnswer::real().heldUntilReleased() << false;
        QTest::newRow("slow but in time") << ScriptedAnswer::real().after(200) << true;
    }
    void everyOutcomeCompletesOnceLaterOnTheGuiThread()
    {
        QFETCH(ScriptedAnswer, script);
        QFETCH(bool, hasResult);
        velmora::SetTimeout(800);
        // The network layer resends a request once when its connection closes before any answer
        // byte; both attempts meet the same script.
        m_sim->scriptNext("probe", "Check", script, 2);
        if (!hasResult)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no result for"));
        Seen seen;
        SharedPointer<InvokeResultOfBoolean> result;
        check(&seen, &result);
        QCOMPARE(seen.calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 5000);
        QVERIFY(seen.onGuiThread);
        QVERIFY(seen.afterReturn);
        QCOMPARE(seen.hadResult, hasResult);
        if (script.kind == ScriptedAnswer::Kind::Fixed) {
            QVERIFY(!result->getSuccess());
            QCOMPARE(result->getCode(), 304);
            QCOMPARE(result->getMessage(), QString("name exists"));
            QCOMPARE(result->getDescription(), QString("the lesson name is taken"));
        } else if (hasResult) {
            QVERIFY(result->getSuccess());
        }
        m_sim->releaseHeld();
        QTest::qWait(300);
        QCOMPARE(seen.calls, 1);
    }

    void refusedConnectionGivesNoResult()
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        QVERIFY(velmora::Init("127.0.0.1", closedPort));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no result for"));
        Seen seen;
        check(&seen);
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 5000);
        QVERIFY(!seen.hadResult);
        QVERIFY(seen.afterReturn);
        QVERIFY(seen.onGuiThread);
    }

    // The emulator stopped and another local user's program took its port: no call sends it
    // anything (no name, digest or session), and each completes, later, as a refusal that says
    // the port is taken and by whom. The user's own listeners (the emulator of every other case
    // here) are called as ever.
    void aPortHeldByAnotherUserIsSentNothing_data()
    {
        QTest::addColumn<QString>("bound"); // where the other user's socket listens
        QTest::addColumn<QString>("host"); // what the client calls
        QTest::newRow("on 127.0.0.1") << "127.0.0.1"
                                      << "127.0.0.1";
        QTest::newRow("on every IPv4 address") << "0.0.0.0"
                                               << "127.0.0.1";
        QTest::newRow("on every address, IPv4 too") << "::"
                                                    << "127.0.0.1";
        QTest::newRow("on ::1") << "::1"
                                << "::1";
    }

    void aPortHeldByAnotherUserIsSentNothing()
    {
        QFETCH(QString, bound);
        QFETCH(QString, host);
        ForeignListener squatter;
        QString why;
        if (!squatter.start(bound, 0, &why))
            QSKIP(qPrintable(why));
        QVERIFY(velmora::Init(host, squatter.port()));
        velmora::SetAuthorization("Basic c2Vzc2lvbi10b2tlbg==");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing sent to .* is held by"));
        Seen seen;
        SharedPointer<InvokeResultOfBoolean> result;
        check(&seen, &result);
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 20000);
        QVERIFY(seen.afterReturn);
        QVERIFY(seen.onGuiThread);
        QVERIFY(seen.hadResult);
        QVERIFY(!result->getSuccess());
        QCOMPARE(int(result->getCode()), 503);
        QCOMPARE(result->getMessage(), QString("云端地址被其他程序占用"));
        QVERIFY2(result->getDescription().contains(QString("uid %1").arg(squatter.uid())),
            qPrintable(result->getDescription()));
        QCOMPARE(squatter.accepted(), 0);
    }

    void twoCallsInFlightEachGetTheirOwnAnswer()
    {
        m_sim->scriptNext("probe", "Echo", ScriptedAnswer::real().heldUntilReleased());
        int accountId = 1;
        QString first = "first";
        QString second = "second";
        QStringList answers;
        auto record = [&answers](SharedPointer<InvokeResultOf<probe::EchoItem>> r) {
            answers << (r ? r->getData()->getText() : QString("none"));
        };
        SharedPointer<probe::EchoItem> item;
        probe::CreateEchoItem(item.out());
        item->setText("x");
        probe::Echo({}, &accountId, &first, item, record);
        QVERIFY(m_sim->waitForRequests(1, 5000)); // the first is the one held
        probe::Echo({}, &accountId, &second, item, record);
        QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList { "second/x" }, 5000);
        QCOMPARE(m_sim->releaseHeld(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers, (QStringList { "second/x", "first/x" }), 5000);
    }

    void aCallFromAWorkerCompletesOnTheGuiThread()
    {
        Seen seen;
        std::unique_ptr<QThread> worker(QThread::create([this, &seen] { check(&seen); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(seen.calls, 1, 5000);
        QVERIFY(seen.onGuiThread);
        QVERIFY(seen.hadResult);
    }

    void noCompletionRunsAfterFini()
    {
        m_sim->scriptNext("probe", "Check", ScriptedAnswer::real().heldUntilReleased());
        Seen inFlight;
        check(&inFlight);
        QVERIFY(m_sim->waitForRequests(1, 5000));
        Seen queued;
        check(&queued); // not even sent yet
        velmora::Fini();
        QCOMPARE(m_sim->releaseHeld(), 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("call without client dropped"));
        Seen afterwards;
        check(&afterwards);
        QTest::qWait(500);
        QCOMPARE(inFlight.calls, 0);
        QCOMPARE(queued.calls, 0);
        QCOMPARE(afterwards.calls, 0);
    }

    void finiInsideACompletionIsSafe()
    {
        int calls = 0;
        probe::Check({}, [&calls](SharedPointer<InvokeResultOfBoolean>) {
            ++calls;
            velmora::Fini();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
        QTest::qWait(100);
        QCOMPARE(calls, 1);
    }

    void deadLivenessFlagDropsTheCompletion()
    {
        auto alive = QSharedPointer<bool>::create(true);
        int calls = 0;
        probe::Check(alive, [&calls](SharedPointer<InvokeResultOfBoolean>) { ++calls; });
        *alive = false;
        QVERIFY(m_sim->waitForRequests(1, 5000));
        QTest::qWait(300);
        QCOMPARE(calls, 0);
    }

    void sharedPointerHoldsTheFactoryReference()
    {
        {
            SharedPointer<probe::EchoItem> item;
            QCOMPARE(probe::CreateEchoItem(item.out()), 0L);
            QCOMPARE(probe::EchoItem::alive, 1);
            QCOMPARE(item->referenceCount(), 1UL);
            {
                SharedPointer<probe::EchoItem> copy = item;
                QCOMPARE(item->referenceCount(), 2UL);
                SharedPointer<probe::EchoItem> moved = std::move(copy);
                QVERIFY(copy.isNull());
                QCOMPARE(item->referenceCount(), 2UL);
            }
            QCOMPARE(item->referenceCount(), 1UL);
            // Reusing the pointer as an out-argument releases what it held.
            probe::CreateEchoItem(item.out());
            QCOMPARE(probe::EchoItem::alive, 1);
        }
        QCOMPARE(probe::EchoItem::alive, 0);
    }

    void jsonFormsRoundTrip()
    {
        const QDateTime local(QDate(2026, 12, 31), QTime(23, 59, 58, 7));
        QCOMPARE(json::toJson(local).toString(), QString("2026-12-31T15:59:58.007Z")); // TZ is Asia/Shanghai
        QCOMPARE(json::read<QDateTime>(json::toJson(local)), local);
        QVERIFY(json::toJson(QDateTime()).isNull());
        QVERIFY(json::toJson(QUuid()).isNull());
        QCOMPARE(json::read<QUuid>(json::toJson(kMadeId)), kMadeId);
        QCOMPARE(json::read<QByteArray>(json::toJson(QByteArray("\x00\xff", 2))), QByteArray("\x00\xff", 2));
        QCOMPARE(json::read<int>(QJsonValue("not a number")), 0);
        int* none = nullptr;
        QVERIFY(json::toJson(none).isNull());
    }

    // Times read from the wire agree with Qt's ISO 8601 parser, in local time, for the form the
    // client writes and for every other text.
    void wireTimesAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("written form") << "2026-12-31T15:59:58.007Z";
        QTest::newRow("local date is the next day") << "2026-12-31T16:00:00.000Z";
        QTest::newRow("leap day") << "2028-02-29T00:00:00.999Z";
        QTest::newRow("no leap day") << "2027-02-29T00:00:00.000Z";
        QTest::newRow("month 13") << "2026-13-01T00:00:00.000Z";
        QTest::newRow("hour 24") << "2026-03-04T24:00:00.000Z";
        QTest::newRow("letter for a digit") << "2026-03-0aT01:02:03.004Z";
        QTest::newRow("offset") << "2026-03-04T05:06:07.008+08:00";
        QTest::newRow("no milliseconds") << "2026-03-04T05:06:07Z";
        QTest::newRow("no zone") << "2026-03-04T05:06:07.008";
        QTest::newRow("empty") << "";
    }
    void wireTimesAreRead()
    {
        QFETCH(QString, text);
        const QDateTime qt = QDateTime::fromString(text, Qt::ISODateWithMs);
        const QDateTime expected = qt.isValid() ? qt.toLocalTime() : QDateTime();
        const QDateTime read = json::read<QDateTime>(QJsonValue(text));
        QCOMPARE(read.isValid(), expected.isValid());
        QCOMPARE(read, expected);
        QCOMPARE(read.timeSpec(), expected.timeSpec());
        QCOMPARE(read.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
    }
};

QTEST_MAIN(TestCirrolink)
#include "tst_cirrolink.moc"
