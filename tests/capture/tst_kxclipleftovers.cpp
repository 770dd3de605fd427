#include "capture/kxclipleftovers.h"
#include "capture/kxmediaforgemanger.h"
#include "mediaprobe.h"
#include "support/testsupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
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

private slots:
    void initTestCase()
    {
        KxMediaforgeManger manager;
        m_finished = manager.getVideoSaveFilePath();
        QCOMPARE(manager.startRecordVideo(0, m_finished), 0L);
        runFor(1500);
        manager.stopRecord(0, m_finished);
        QVERIFY(MediaProbe::decodeErrors(m_finished).isEmpty());
        m_bytes = TestSupport::readFile(m_finished);
        QVERIFY(m_bytes.size() > 1000);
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

    // The program is killed while it records: the cut-off file is gone when the next run's
    // capture manager starts, a recording that was stopped before stays playable, and a file the
    // user keeps there that is no MP4 by name is not touched.
    void killedRecordingIsRemovedAtTheNextStart()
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
        QVERIFY(!KxClipLeftovers::isComplete(cut));
        const QString note = QFileInfo(cut).path() + "/notes.txt";
        QVERIFY(TestSupport::writeFile(note, "kept"));

        KxMediaforgeManger next;
        QVERIFY(!QFile::exists(cut));
        QVERIFY(QFile::exists(stopped));
        QVERIFY(MediaProbe::decodeErrors(stopped).isEmpty());
        QVERIFY(QFile::exists(note));
        QVERIFY(QFile::exists(m_finished));
    }
};

// The child of killedRecordingIsRemovedAtTheNextStart: records one clip to its end, then records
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
