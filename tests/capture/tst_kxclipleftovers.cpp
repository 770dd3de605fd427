#include "capture/kxclipleftovers.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxdirhelper.h"
#include "mediaprobe.h"
#include "support/testsupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <csignal>

namespace {
// Lets the recorder run for a while in the child (no test waits on it).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray head(const QByteArray& bytes, qint64 size)
{
    return bytes.left(int(size));
}
} // namespace

class TestKxClipLeftovers : public QObject {
    Q_OBJECT
    QString m_finished; // a recording that was stopped, made once
    QByteArray m_bytes;
    // The bytes of a recording's file while it ran: what a kill at that moment leaves.
    QByteArray m_running;

private slots:
    void initTestCase()
    {
        KxMediaforgeManger manager;
        m_finished = manager.getVideoSaveFilePath();
        QCOMPARE(manager.startRecordVideo(0, m_finished), 0L);
        // Past the first fragment, which is written within a second.
        runFor(2500);
        m_running = TestSupport::readFile(m_finished);
        manager.stopRecord(0, m_finished);
        QVERIFY(MediaProbe::decodeErrors(m_finished).isEmpty());
        m_bytes = TestSupport::readFile(m_finished);
        QVERIFY(m_bytes.size() > 1000);
        QVERIFY(m_running.contains("moof"));
    }

    void isComplete_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("complete");
        QTest::newRow("a stopped recording") << "whole" << true;
        QTest::newRow("only the header a killed recording leaves") << "48" << false;
        QTest::newRow("cut inside the pictures") << "half" << false;
        QTest::newRow("index cut short") << "short" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("no MP4 at all") << "text" << false;
        QTest::newRow("a box claiming more than the file") << "huge" << false;
    }

    void isComplete()
    {
        QFETCH(QString, shape);
        QFETCH(bool, complete);
        QByteArray bytes = m_bytes;
        if (shape == "48")
            bytes = head(m_bytes, 48);
        else if (shape == "half")
            bytes = head(m_bytes, m_bytes.size() / 2);
        else if (shape == "short")
            bytes.chop(10);
        else if (shape == "empty")
            bytes.clear();
        else if (shape == "text")
            bytes = "a note, not a clip\n";
        else if (shape == "huge")
            bytes = QByteArray::fromHex("7fffffff6d6f6f76") + QByteArray(32, '\0');
        const QString path = QDir::temp().filePath("shape.mp4");
        QVERIFY(TestSupport::writeFile(path, bytes));
        QCOMPARE(KxClipLeftovers::isComplete(path), complete);
        QFile::remove(path);
    }

    void isFragmented_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("fragmented");
        QTest::newRow("a recording while it ran") << "running" << true;
        QTest::newRow("cut inside a fragment") << "running cut" << true;
        QTest::newRow("cut after its index") << "index" << true;
        QTest::newRow("cut inside its index") << "inside index" << false;
        QTest::newRow("a stopped recording") << "whole" << false;
        QTest::newRow("a plain file cut inside the pictures") << "half" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("no MP4 at all") << "text" << false;
    }

    void isFragmented()
    {
        QFETCH(QString, shape);
        QFETCH(bool, fragmented);
        const int moov = m_running.indexOf("moov") - 4;
        QVERIFY(moov > 0);
        const int indexEnd = moov + int(qFromBigEndian<quint32>(m_running.constData() + moov));
        QByteArray bytes;
        if (shape == "running")
            bytes = m_running;
        else if (shape == "running cut")
            bytes = head(m_running, m_running.lastIndexOf("mdat") + 100);
        else if (shape == "index")
            bytes = head(m_running, indexEnd);
        else if (shape == "inside index")
            bytes = head(m_running, indexEnd - 20);
        else if (shape == "whole")
            bytes = m_bytes;
        else if (shape == "half")
            bytes = head(m_bytes, m_bytes.size() / 2);
        else if (shape == "text")
            bytes = "a note, not a clip\n";
        const QString path = QDir::temp().filePath("shape.mp4");
        QVERIFY(TestSupport::writeFile(path, bytes));
        QCOMPARE(KxClipLeftovers::isFragmented(path), fragmented);
        QFile::remove(path);
    }

    // The program is killed while it records: the cut-off recording is kept for its evaluation
    // when the next run's capture manager starts, as is a recording that was stopped before and
    // a file the user keeps there that is no MP4 by name; the hidden copy of a rewrite that a
    // kill cut off is removed (its recording is still there). A plain recording cut off before
    // its index, as the version before left one that a kill cut off, is kept under its name and
    // told of once, with where it is.
    void killedRecordingIsKeptAtTheNextStart()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), { "--recording-child" });
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAll()).count('\n') >= 2, 60000);
        const QStringList lines = QString::fromUtf8(said).split('\n', Qt::SkipEmptyParts);
        const QString stopped = lines.value(0);
        const QString cut = lines.value(1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cut).size() > 0, 30000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(cut));
        QVERIFY(KxClipLeftovers::isFragmented(cut));
        const QByteArray cutBytes = TestSupport::readFile(cut);
        const QString note = QFileInfo(cut).path() + "/notes.txt";
        QVERIFY(TestSupport::writeFile(note, "kept"));
        const QString copy = QFileInfo(cut).path() + "/." + QFileInfo(stopped).fileName() + ".plain.mp4";
        QVERIFY(TestSupport::writeFile(copy, head(TestSupport::readFile(stopped), 4096)));
        const QString old = QFileInfo(cut).path() + "/{0b0e7a5e-0000-4000-8000-000000000055}.mp4";
        const QByteArray oldBytes = head(TestSupport::readFile(stopped), 8192);
        QVERIFY(TestSupport::writeFile(old, oldBytes));
        QVERIFY(!KxClipLeftovers::isComplete(old) && !KxClipLeftovers::isFragmented(old));

        KxMediaforgeManger next;
        QCOMPARE(TestSupport::readFile(old), oldBytes);
        QVERIFY2(
            next.leftoverNotice().contains(QDir::toNativeSeparators(old)), qPrintable(next.leftoverNotice()));
        QVERIFY(!next.leftoverNotice().contains(QFileInfo(cut).fileName()));
        QVERIFY(!next.leftoverNotice().contains(QFileInfo(stopped).fileName()));
        QCOMPARE(TestSupport::readFile(cut), cutBytes);
        QVERIFY(!QFile::exists(copy));
        QVERIFY(QFile::exists(stopped));
        QVERIFY(MediaProbe::decodeErrors(stopped).isEmpty());
        QVERIFY(QFile::exists(note));
        QVERIFY(QFile::exists(m_finished));
        // Told once: the start after says nothing of it, and it is still there.
        KxMediaforgeManger later;
        QCOMPARE(later.leftoverNotice(), QString());
        QCOMPARE(TestSupport::readFile(old), oldBytes);
    }

    // The recording that the version before left when it was killed while recording (from the
    // data that version made, tests/support/earlierversion.md): a 48-byte file with no index,
    // which nothing can recover. The first start keeps it byte for byte and tells where it is;
    // the next start says nothing more of it.
    void theVersionBeforesCutRecordingIsKept()
    {
        QTemporaryDir unpacked;
        QProcess tar;
        tar.start("tar",
            { "-xzf", TestSupport::sourceDir() + "/tests/support/earlierversion.tar.gz", "-C",
                unpacked.path(), "--wildcards", "*/TempVideo/*" });
        QVERIFY(tar.waitForFinished(60000));
        QCOMPARE(tar.exitCode(), 0);
        const QString name = "{8cf89371-ce2a-432a-885d-92598675696e}.mp4";
        const QByteArray bytes
            = TestSupport::readFile(unpacked.path() + "/device-a/data/velmora/TempVideo/" + name);
        QCOMPARE(bytes.size(), 48);
        const QString cut = KxDirHelper::dataDir() + "/TempVideo/" + name;
        QVERIFY(TestSupport::writeFile(cut, bytes));

        KxMediaforgeManger first;
        QCOMPARE(TestSupport::readFile(cut), bytes);
        QVERIFY2(first.leftoverNotice().contains(QDir::toNativeSeparators(cut)),
            qPrintable(first.leftoverNotice()));
        KxMediaforgeManger second;
        QCOMPARE(second.leftoverNotice(), QString());
        QCOMPARE(TestSupport::readFile(cut), bytes);
        QVERIFY(QFile::remove(cut));
    }
};

// The child of killedRecordingIsKeptAtTheNextStart: records one clip to its end, then records
// another until it is killed. Prints the two paths.
static int runRecordingChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KxMediaforgeManger manager;
    const QString stopped = manager.getVideoSaveFilePath();
    manager.startRecordVideo(0, stopped);
    runFor(1500);
    manager.stopRecord(0, stopped);
    const QString cut = manager.getVideoSaveFilePath();
    manager.startRecordVideo(0, cut);
    QTextStream out(stdout);
    out << stopped << '\n' << cut << Qt::endl;
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--recording-child") == 0)
        return runRecordingChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestKxClipLeftovers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxclipleftovers.moc"
