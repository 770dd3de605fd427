/*
 * Drives uploads and downloads through the library's public calls and judges them by the finished
 * and progress signals, the files left in the cache folder and the requests a simulated server
 * received. Before each test function or data row, a new temporary folder and simulator are set
 * up, the library is initialised against them and signed in; afterwards this is taken down in
 * reverse. Some tests call Init again to point the library at a listener of their own. Signals
 * arrive through the event loop, so the tests keep it turning while they wait and count the
 * signals to catch a missing or repeated end.
 */
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/downloader/downloader.h"
#include "support/foreignlistener.h"
#include "support/testsupport.h"
#include "transferfiles.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace downloader;
using cloudsim::ScriptedAnswer;

// How long a test waits for a transfer's event: room for a machine loaded by a whole test run.
constexpr int kEventMs = 60000;

class TestDownloader : public QObject {
    Q_OBJECT
private:
    // The server that the library talks to by default. Tests script its next answers and inspect
    // its recorded requests, so each test gets a new one and no script or request carries over.
    std::unique_ptr<cloudsim::CloudSim> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lies below m_dir, so it disappears with the temporary folder. Its last component,
    // "downloader", is used by the parent path row of the GetPath test.
    QString m_cache;
    // The value obtained by signing in to the simulator. It is kept because tests that call Init
    // again set it again, and because the upload test compares it with what the server received.
    QByteArray m_authorization;

    static SharedPointer<FileInfo> upload(const QString& path) { return transferfiles::upload(path); }
    static SharedPointer<FileInfo> download(const QString& id) { return transferfiles::download(id); }
    // Runs the transfer to its end; the statuses of every finished signal.
    QStringList run(const SharedPointer<MultiTransfer>& transfer)
    {
        // The slot only records and never asserts: a failing QCOMPARE in a lambda would return
        // from the lambda alone, not from the test.
        QStringList statuses;
        bool onGuiThread = true;
        connect(transfer.get(), &Transfer::finished, this, [&](const QString& status) {
            statuses << status;
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        });
        transfer->start();
        // An end reported before start() returns would reach callers in the middle of their own
        // call. It is turned into a text that matches no expected status, so the caller's
        // comparison fails and shows the reason.
        if (!statuses.isEmpty())
            return { "finished inside start" };
        (void)QTest::qWaitFor([&] { return !statuses.isEmpty(); }, kEventMs);
        QTest::qWait(100); // a second finished signal would show here
        // An extra entry makes the list differ from the single status callers expect. A timeout
        // shows up the same way: the list stays empty and the comparison fails.
        if (!onGuiThread)
            statuses << "off the GUI thread";
        return statuses;
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir->path() + "/" + name;
        TestSupport::writeFile(path, bytes);
        return path;
    }

private slots:
    void init()
    {
        // The order matters: the cache path needs the folder, and Init needs the address and
        // certificate of a simulator that is already listening. The sign-in also needs the running
        // simulator, and its result is then handed to the library.
        m_dir = std::make_unique<QTemporaryDir>();
        m_cache = m_dir->path() + "/cache/downloader";
        m_sim = std::make_unique<cloudsim::CloudSim>();
        QVERIFY(m_sim->listen());
        QCOMPARE(Init(m_cache, m_sim->address(), { m_sim->certificate() }), 0L);
        SetAppToken("WlBSdW5uZXI=");
        m_authorization = cloudsim::signInForTests(*m_sim, 7);
        SetAuthorization(m_authorization);
    }
    void cleanup()
    {
        // Fini comes first, so that running transfers end while the server and the files they use
        // still exist. Tests that called Fini themselves reach this as a further call, which
        // therefore has to be harmless.
        Fini();
        m_sim.reset();
        m_dir.reset();
    }

    void initChecksItsArguments_data()
    {
        // The result column holds Init's code: 0 for success, 1 for a missing cache folder, 2 for
        // an address it does not accept. An address needs an http scheme here: leaving it out and
        // using ftp both give 2.
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<QString>("address");
        QTest::addColumn<long>("result");
        QTest::newRow("valid") << true << "http://127.0.0.1:8080" << 0L;
        QTest::newRow("no cache folder") << false << "http://127.0.0.1:8080" << 1L;
        QTest::newRow("empty address") << true << "" << 2L;
        QTest::newRow("no scheme") << true << "127.0.0.1:8080" << 2L;
        QTest::newRow("other scheme") << true << "ftp://127.0.0.1:21" << 2L;
    }
    void initChecksItsArguments()
    {
        QFETCH(bool, withCache);
        QFETCH(QString, address);
        QFETCH(long, result);
        // An ignored message that never arrives fails the test, so this both silences and demands
        // the warning. It must not be set for the valid row, which logs no refusal.
        if (result != 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Init refused"));
        QCOMPARE(Init(withCache ? m_cache : QString(), address), result);
    }

    // The first bytes a server on 127.0.0.1 receives: a TLS handshake (record type 0x16), never a
    // request in clear, whatever the address names.
    void nothingTravelsInClear_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("tls");
        QTest::newRow("loopback address") << "127.0.0.1" << true;
        QTest::newRow("a name, even localhost") << "localhost" << true;
    }
    void nothingTravelsInClear()
    {
        QFETCH(QString, host);
        QFETCH(bool, tls);
        // A bare TCP server that never answers the handshake. That is enough, since only the first
        // bytes the client sends are examined.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The address says http, yet both rows expect a TLS handshake: the scheme given to Init
        // does not select a connection in clear.
        QCOMPARE(Init(m_cache, QString("http://%1:%2").arg(host).arg(server.serverPort())), 0L);
        SetAuthorization(m_authorization);
        SharedPointer<MultiTransfer> up;
        CreateMultiTransfer(up.out(), { upload(write("a.zip", "bytes")) });
        up->start();
        QVERIFY(QTest::qWaitFor([&server] { return server.hasPendingConnections(); }, kEventMs));
        QTcpSocket* socket = server.nextPendingConnection();
        // Four bytes are enough to tell the two cases apart: a handshake starts with 0x16, while
        // an upload in clear would start with "POST".
        QVERIFY(QTest::qWaitFor([socket] { return socket->bytesAvailable() >= 4; }, kEventMs));
        const QByteArray first = socket->read(4);
        QCOMPARE(first.at(0) == 0x16, tls);
        QCOMPARE(first == "POST", !tls);
        // The upload can no longer complete, so Fini ends it here, before the local server and
        // transfer are destroyed.
        socket->abort();
        Fini();
    }

    void uploadThenDownloadGivesIdsPathsAndIdenticalBytes()
    {
        // Random content makes lost, repeated or swapped blocks visible in the final comparison,
        // which a uniform fill could hide.
        QByteArray big(700 * 1024, Qt::Uninitialized);
        for (char& c : big)
            c = char(QRandomGenerator::global()->bounded(256));
        const QByteArray small = "record bytes";
        const QString material = write("material.zip", big);
        const QString record = write("record.zip", small);

        SharedPointer<MultiTransfer> up;
        CreateMultiTransfer(up.out(), { upload(material), upload(record) });
        QSignalSpy upProgress(up.get(), &Transfer::progress);
        QCOMPARE(run(up), QStringList { "completed" });
        QVERIFY(!upProgress.isEmpty());
        // Progress covers the whole transfer, not one part: 700 * 1024 + 12 = 716812 bytes, both
        // as the amount done and as the total in the last report.
        QCOMPARE(upProgress.last().at(0).toLongLong(), qint64(big.size() + small.size()));
        QCOMPARE(upProgress.last().at(1).toLongLong(), qint64(big.size() + small.size()));

        // Parts keep the order of the list given to CreateMultiTransfer, so index 0 is the
        // material and index 1 the record.
        const auto parts = up->single_transfers();
        QCOMPARE(parts.size(), 2);
        QStringList ids;
        for (int i = 0; i < 2; ++i) {
            const QString id = parts[i]->file_info()->file_id();
            // Ids are lower-case GUIDs without braces: groups of 8, 4, 4, 4 and 12 hex digits.
            QVERIFY2(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$").match(id).hasMatch(),
                qPrintable(id));
            ids << id;
        }
        QCOMPARE(parts[0]->file_info()->local_path(), material);
        QCOMPARE(parts[1]->file_info()->local_path(), record);
        const cloudsim::Request sent = m_sim->requests("files", "Upload").value(0);
        QCOMPARE(sent.inputs.value("category").toString(), QString("5"));
        QCOMPARE(sent.authorization(), m_authorization);
        QVERIFY(GetPath(ids[0]).isEmpty()); // uploading does not fill the cache

        SharedPointer<MultiTransfer> down;
        // The second id is asked for in upper case, while GetPath below is given the lower-case
        // form. Both must lead to the same cached file.
        CreateMultiTransfer(down.out(), { download(ids[0]), download(ids[1].toUpper()) });
        QSignalSpy downProgress(down.get(), &Transfer::progress);
        QCOMPARE(run(down), QStringList { "completed" });
        QVERIFY(!downProgress.isEmpty());
        const QList<QByteArray> expected { big, small };
        for (int i = 0; i < 2; ++i) {
            const QString path = down->single_transfers()[i]->file_info()->local_path();
            QVERIFY(QFileInfo(path).isAbsolute());
            QCOMPARE(TestSupport::readFile(path), expected[i]);
            const QString relative = GetPath(ids[i]);
            QVERIFY(!relative.isEmpty());
            // GetPath answers relative to the cache folder and local_path is absolute, so both are
            // resolved before comparing. A missing file would resolve to an empty path, but the
            // content check above has already shown that this one exists.
            QCOMPARE(
                QFileInfo(m_cache + "/" + relative).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
            QVERIFY(relative.endsWith(".zip"));
        }
    }

    // Another local user's program took the loopback file store's port: neither an upload nor a
    // download sends it anything (the authorisation included), and the transfer ends "failed".
    void aPortHeldByAnotherUserIsSentNothing_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<bool>("uploading");
        QTest::newRow("upload, on 127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("download, on every address") << "::" << false;
    }
    void aPortHeldByAnotherUserIsSentNothing()
    {
        QFETCH(QString, bound);
        QFETCH(bool, uploading);
        ForeignListener squatter;
        QString why;
        // Where the foreign listener cannot be set up, the row is skipped with the reason instead
        // of failing.
        if (!squatter.start(bound, 0, &why))
            QSKIP(qPrintable(why));
        QCOMPARE(Init(m_cache, QString("http://127.0.0.1:%1").arg(squatter.port())), 0L);
        SetAuthorization(m_authorization);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing sent: .* held by .*uid"));
        SharedPointer<MultiTransfer> transfer;
        // The download uses a new, well-formed id, so it cannot be refused for its shape or
        // answered from the cache before the port matters.
        CreateMultiTransfer(transfer.out(),
            { uploading ? upload(write("a.zip", "bytes"))
                        : download(QUuid::createUuid().toString(QUuid::WithoutBraces)) });
        QCOMPARE(run(transfer), QStringList { "failed" });
        // Stricter than checking for received bytes: not even a connection may be accepted.
        QCOMPARE(squatter.accepted(), 0);
        QCOMPARE(QDir(m_cache).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aFailedPartEndsTheTransferFailed_data()
    {
        // The first three kinds fail through the file list itself, the last three through an
        // answer scripted on the simulator.
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing local file") << "missing";
        QTest::newRow("unknown id") << "unknown";
        QTest::newRow("malformed id") << "malformed";
        QTest::newRow("upload refused") << "refused";
        QTest::newRow("connection dropped") << "dropped";
        QTest::newRow("server error") << "status";
    }
    void aFailedPartEndsTheTransferFailed()
    {
        QFETCH(QString, kind);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed|cannot read|malformed"));
        const QString good = write("good.zip", "good");
        QVector<SharedPointer<FileInfo>> files;
        // A good file is paired with the missing one, to show that one failing part decides the
        // status of the whole transfer.
        if (kind == "missing")
            files = { upload(good), upload(m_dir->path() + "/missing.zip") };
        else if (kind == "unknown")
            files = { download(QUuid::createUuid().toString(QUuid::WithoutBraces)) };
        else if (kind == "malformed")
            files = { download("../../etc/passwd") };
        else
            files = { upload(good) };
        if (kind == "refused")
            m_sim->scriptNext("files", "Upload", ScriptedAnswer::refusal(500, "store full"));
        else if (kind == "dropped")
            m_sim->scriptNext("files", "Upload", ScriptedAnswer::dropConnection(), 2);
        else if (kind == "status")
            m_sim->scriptNext("files", "Upload", ScriptedAnswer::status(503));
        SharedPointer<MultiTransfer> transfer;
        CreateMultiTransfer(transfer.out(), files);
        QCOMPARE(run(transfer), QStringList { "failed" });
        // A failed transfer leaves nothing in the cache; hidden files are listed too, so a
        // leftover temporary file would be noticed.
        QCOMPARE(QDir(m_cache).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void stopEndsWithExactlyOneFinished_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("while moving") << "moving";
        QTest::newRow("before start") << "before";
        QTest::newRow("after the end") << "after";
        QTest::newRow("twice") << "twice";
    }
    void stopEndsWithExactlyOneFinished()
    {
        QFETCH(QString, when);
        const QString file = write("a.zip", "bytes");
        // The held answer keeps the upload unfinished until stop() is called. Without it a quick
        // reply could complete the transfer first.
        if (when == "moving" || when == "twice")
            m_sim->scriptNext("files", "Upload", ScriptedAnswer::real().heldUntilReleased());
        SharedPointer<MultiTransfer> transfer;
        CreateMultiTransfer(transfer.out(), { upload(file) });
        QSignalSpy finished(transfer.get(), &Transfer::finished);
        // A stop before the start is remembered: the later start() must still end the transfer,
        // once and as "failed".
        if (when == "before") {
            transfer->stop();
            transfer->start();
        } else {
            transfer->start();
            if (when == "after")
                QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kEventMs);
            else
                QVERIFY(m_sim->waitForRequests(1, kEventMs));
            transfer->stop();
            if (when == "twice")
                transfer->stop();
        }
        // No event loop has run since stop(), so a count above the expected one means the signal
        // was emitted inside the call.
        QCOMPARE(finished.count(), when == "after" ? 1 : 0); // never inside stop()
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kEventMs);
        // Letting the held answer go after the end checks that a late reply does not cause a
        // second finished signal.
        m_sim->releaseHeld();
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QString(when == "after" ? "completed" : "failed"));
    }

    // Stopped while the body is on its way (a teacher cancelling a large upload): the network
    // layer still reads the body in the calls it has queued, so the file must outlive them.
    void stopWhileTheBodyIsSent()
    {
        // 24 << 20 is 25165824 bytes, large enough for progress to be reported while part of the
        // body is still unsent.
        const QString file = write("large.zip", QByteArray(24 << 20, 'b'));
        SharedPointer<MultiTransfer> transfer;
        CreateMultiTransfer(transfer.out(), { upload(file) });
        QSignalSpy finished(transfer.get(), &Transfer::finished);
        int stops = 0;
        connect(transfer.get(), &Transfer::progress, this, [&](qint64 done, qint64 total) {
            // The counter rises with each report from the middle of the transfer, but only the
            // first one calls stop(). The later check for exactly 1 therefore also proves that no
            // such report follows the stop.
            if (done > 0 && done < total && stops++ < 1)
                transfer->stop();
        });
        transfer->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kEventMs);
        QCOMPARE(stops, 1);
        QCOMPARE(finished.at(0).at(0).toString(), QString("failed"));
        // The calls the network layer queued before the stop arrive now.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
    }

    void finiEndsRunningTransfers()
    {
        m_sim->scriptNext("files", "Upload", ScriptedAnswer::real().heldUntilReleased());
        SharedPointer<MultiTransfer> transfer;
        CreateMultiTransfer(transfer.out(), { upload(write("a.zip", "bytes")) });
        QSignalSpy finished(transfer.get(), &Transfer::finished);
        transfer->start();
        QVERIFY(m_sim->waitForRequests(1, kEventMs));
        Fini();
        // Unlike stop(), Fini reports the end before it returns: the count is checked without
        // running the event loop.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QString("failed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("without the library"));
        SharedPointer<MultiTransfer> later;
        CreateMultiTransfer(later.out(), { upload(write("b.zip", "bytes")) });
        // A transfer created after Fini still ends through the normal signal, and run() also
        // checks that this does not happen inside start().
        QCOMPARE(run(later), QStringList { "failed" });
    }

    void lastReleaseInsideFinishedIsSafe()
    {
        SharedPointer<MultiTransfer> transfer;
        CreateMultiTransfer(transfer.out(), { upload(write("a.zip", "bytes")) });
        // The guarded pointer becomes null when the transfer is destroyed, which shows that the
        // release really deleted it without keeping it alive.
        QPointer<MultiTransfer> watch = transfer.get();
        int calls = 0;
        // The handle is captured by reference, so the reset drops the test's own hold while the
        // transfer is still emitting. The object has to last until that emission has unwound.
        connect(transfer.get(), &Transfer::finished, this, [&](const QString&) {
            ++calls;
            transfer.reset();
        });
        transfer->start();
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), kEventMs);
        QCOMPARE(calls, 1);
    }

    void getPathAnswersOnlyForCachedGuids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        // Must match the name of the .zip file that the test writes into the cache.
        const QString cached = "0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1";
        QTest::newRow("cached") << cached << true;
        QTest::newRow("cached, upper case") << cached.toUpper() << true;
        QTest::newRow("unknown") << "11111111-2222-3333-4444-555555555555" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("braces") << "{" + cached + "}" << false;
        QTest::newRow("not hex") << "zf9a3e56-8b2d-4cd9-be84-1f8036b93ad1" << false;
        // Joined to the cache folder, this path would lead back to the existing cached file, so it
        // has to be refused for its form and not because nothing is there.
        QTest::newRow("parent path") << "../downloader/" + cached << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("wildcard") << "*" << false;
        QTest::newRow("link out of the cache") << "22222222-2222-3333-4444-555555555555" << false;
        QTest::newRow("partial download") << "33333333-2222-3333-4444-555555555555" << false;
    }
    void getPathAnswersOnlyForCachedGuids()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        QVERIFY(TestSupport::writeFile(m_cache + "/0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1.zip", "zip"));
        QVERIFY(TestSupport::writeFile(m_dir->path() + "/outside.zip", "secret"));
        // The link has a well-formed GUID name and its target exists. Only resolving it reveals
        // that the content lies outside the cache.
        QVERIFY(QFile::link(
            m_dir->path() + "/outside.zip", m_cache + "/22222222-2222-3333-4444-555555555555.zip"));
        // The .part file stands for an unfinished download: its id is valid, but GetPath must not
        // offer half a file.
        QVERIFY(TestSupport::writeFile(m_cache + "/33333333-2222-3333-4444-555555555555.part", "half"));
        const QString path = GetPath(id);
        QCOMPARE(!path.isEmpty(), found);
        // The answer is the bare file name relative to the cache, in lower case even for the row
        // that asks in upper case.
        if (found)
            QCOMPARE(path, QString("0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1.zip"));
    }
};

// Creates the application object whose event loop delivers the transfers' signals and whose thread
// run() compares against.
QTEST_MAIN(TestDownloader)
#include "tst_downloader.moc"
