/*
 * Makes two real recordings once, then compares the length read from each file with ffprobe's
 * figure and with the capture manager's answer. The recordings are shared by the later tests,
 * which work on copies or cut-down versions in a temporary folder and leave the originals as they
 * were. Files that hold no usable length must all give the same answer, -1.
 */
#include "capture/kxmediaduration.h"
#include "capture/kxmediaforgemanger.h"
#include "mediaprobe.h"
#include "support/testsupport.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
void runFor(int ms)
{
    // Runs an event loop instead of sleeping, so that timers and queued calls on this thread are
    // still served while the recording runs.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A recording of the synthetic camera (or, with audioOnly, of the microphone) that ran for about
// ms of real time and was stopped, as the camera pane makes one.
QString recording(KxMediaforgeManger& manager, int ms, bool audioOnly)
{
    const QString path = audioOnly ? manager.getAudioSaveFilePath() : manager.getVideoSaveFilePath();
    // A start that fails gives an empty path, which initTestCase turns into a failure before any
    // test uses it.
    if ((audioOnly ? manager.startRecordAudio(path) : manager.startRecordVideo(0, path)) != 0)
        return QString();
    runFor(ms);
    if (audioOnly)
        manager.stopRecordAudio(path);
    else
        manager.stopRecord(0, path);
    return path;
}

double ffprobeSeconds(const QString& path)
{
    // The duration is read as a JSON string. If the probe finds none, the chain of empty values
    // ends in 0, which the caller's check for more than 1 s catches.
    return MediaProbe::probe(path).value("format").toObject().value("duration").toString().toDouble();
}
} // namespace

// The length a clip's own file records, against ffprobe's reading of the same file, for the
// recorder's real recordings and for files that are none.
class TestKxMediaDuration : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_video; // about 2.5 s of camera and microphone
    QString m_audio; // about 1.5 s of microphone alone

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KxMediaforgeManger manager;
        m_video = recording(manager, 2500, false);
        m_audio = recording(manager, 1500, true);
        QVERIFY(!m_video.isEmpty() && !m_audio.isEmpty());
    }

    void recordingsTellTheirLength_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("camera and microphone") << "video";
        QTest::newRow("microphone alone") << "audio";
        QTest::newRow("a name in Chinese, with a space") << "renamed";
    }

    void recordingsTellTheirLength()
    {
        QFETCH(QString, kind);
        QString path = kind == "audio" ? m_audio : m_video;
        if (kind == "renamed") {
            const QString renamed = m_dir.filePath(QStringLiteral("片段 一.mp4"));
            // Copied, not renamed, because the other tests still need m_video under its own name.
            QVERIFY(QFile::copy(path, renamed));
            path = renamed;
        }
        const double probed = ffprobeSeconds(path);
        QVERIFY2(probed > 1.0, qPrintable(path));
        const double seconds = KxMediaDuration::seconds(path);
        // The two readings may differ by less than 50 ms: 2.50 s against 2.53 s passes, 2.50 s
        // against 2.56 s fails.
        QVERIFY2(qAbs(seconds - probed) < 0.05,
            qPrintable(QStringLiteral("%1 s read, %2 s by ffprobe").arg(seconds).arg(probed)));
        // The camera pane asks the capture manager.
        KxMediaforgeManger manager;
        // Neither a length nor the -1 for no length, so a call that writes no result cannot pass
        // for an answer.
        double asked = -2;
        // Called by name through the meta-object, so this also fails if the method can no longer
        // be invoked that way or its signature changes.
        QVERIFY(QMetaObject::invokeMethod(
            &manager, "getMediaDuration", Q_RETURN_ARG(double, asked), Q_ARG(QString, path)));
        QCOMPARE(asked, seconds);
    }

    void filesThatTellNoLength_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("a recording cut off before its index") << "cut";
        QTest::newRow("only the first bytes") << "head";
        QTest::newRow("empty") << "empty";
        QTest::newRow("text") << "text";
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder") << "folder";
    }

    void filesThatTellNoLength()
    {
        QFETCH(QString, shape);
        const QByteArray whole = TestSupport::readFile(m_video);
        // Keeps the shapes apart: half of more than 10000 bytes is over 5000, far more than the 48
        // of "head".
        QVERIFY(whole.size() > 10000);
        // The shape "missing" has no branch below, so nothing is created at its path.
        QString path = m_dir.filePath(shape + QStringLiteral(".mp4"));
        if (shape == "cut")
            QVERIFY(TestSupport::writeFile(path, whole.left(whole.size() / 2)));
        else if (shape == "head")
            QVERIFY(TestSupport::writeFile(path, whole.left(48)));
        else if (shape == "empty")
            QVERIFY(TestSupport::writeFile(path, QByteArray()));
        else if (shape == "text")
            QVERIFY(TestSupport::writeFile(path, "not a recording at all\n"));
        else if (shape == "folder")
            QVERIFY(QDir().mkpath(path));
        QCOMPARE(KxMediaDuration::seconds(path), -1.0);
    }
};

QTEST_MAIN(TestKxMediaDuration)
#include "tst_kxmediaduration.moc"
