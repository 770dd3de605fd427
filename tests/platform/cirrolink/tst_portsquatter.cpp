// Another local user's program that takes the stopped emulator's port, again and again, in the
// moment between a client's look at the socket tables and its connection: nothing that signs in or
// carries a session reaches it, whatever it catches of the connections.
#include "../downloader/transferfiles.h"
#include "platform/cirrolink/account.h"
#include "platform/cirrolink/client.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/downloader/downloader.h"
#include "support/testsupport.h"
#include "support/togglingsquatter.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace downloader;

namespace {
constexpr int kRounds = 100; // each a sign-in, an upload and a download
constexpr int kCallMs = 60000;
} // namespace

class TestPortSquatter : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    static SharedPointer<FileInfo> upload(const QString& path) { return transferfiles::upload(path); }
    static SharedPointer<FileInfo> download(const QString& id) { return transferfiles::download(id); }
    // Runs the transfer until it finished; false when it never did.
    bool transfer(const SharedPointer<FileInfo>& file)
    {
        SharedPointer<MultiTransfer> t;
        CreateMultiTransfer(t.out(), { file });
        bool finished = false;
        connect(t.get(), &Transfer::finished, this, [&finished] { finished = true; });
        t->start();
        return QTest::qWaitFor([&finished] { return finished; }, kCallMs);
    }
    bool signIn()
    {
        const QString account = QStringLiteral("li");
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash("the teacher's password", QCryptographicHash::Md5).toHex());
        SharedPointer<velmora::AccountLoginItem> item;
        velmora::CreateAccountLoginItem(item.out());
        bool completed = false;
        velmora::account::Login({}, &account, &digest, item,
            [&completed](SharedPointer<velmora::InvokeResultOfAccountLoginInfo>) { completed = true; });
        return QTest::qWaitFor([&completed] { return completed; }, kCallMs);
    }

private slots:
    void nothingOfASignInOrASessionReachesIt()
    {
        quint16 port = 0;
        {
            // The emulator the program was set up for; it stops, its port is free for anyone.
            cloudsim::CloudSim sim;
            QVERIFY(sim.listen());
            port = sim.port();
            QVERIFY(velmora::Init(sim.host(), port, { sim.certificate() }));
            QCOMPARE(Init(m_dir.path() + "/cache", sim.address(), { sim.certificate() }), 0L);
        }
        velmora::SetAppToken("WlBSdW5uZXI=");
        velmora::SetAuthorization("Basic dGhlIHNlc3Npb24ncyB0b2tlbg==");
        SetAppToken("WlBSdW5uZXI=");
        SetAuthorization("Basic dGhlIHNlc3Npb24ncyB0b2tlbg==");
        const QString material = m_dir.path() + "/material.zip";
        QVERIFY(TestSupport::writeFile(material, QByteArray(4096, 'm')));

        TogglingSquatter squatter;
        QString why;
        if (!squatter.start(port, &why))
            QSKIP(qPrintable(why));
        for (int round = 0; round < kRounds; ++round) {
            QVERIFY(signIn());
            QVERIFY(transfer(upload(material)));
            QVERIFY(transfer(download(QUuid::createUuid().toString(QUuid::WithoutBraces))));
        }
        QTest::qWait(300); // the squatter's last reads
        qInfo("the squatter took %d connections of %d requests", squatter.accepted(), 3 * kRounds);
        QVERIFY2(squatter.accepted() > 0, "the squatter never held the port when a client came");
        QCOMPARE(squatter.caught(), 0);
        velmora::Fini();
        Fini();
    }
};

QTEST_GUILESS_MAIN(TestPortSquatter)
#include "tst_portsquatter.moc"
