#include "capstan/capstan.h"
#include "mediaprobe.h"
#include "mp4boxes.h"
#include "recordingdriver.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// What a recording leaves when its process is killed (SIGKILL) while it records, or when the
// disk is full as a stopped recording is made plain; and the copy into a plain MP4 on files that
// hold nothing to copy.
class TestCapstanCutRecording : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    static QString child()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/capstan_recordchild");
    }

    static int remux(const QString& from, const QString& to)
    {
        return CapstanRemuxToPlain(from.toUtf8().constData(), to.toUtf8().constData());
    }

    // Every name in the folder, hidden ones included.
    QStringList namesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void killedWhileRecordingPlays_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("video and audio") << 640 << 360;
        QTest::newRow("audio only") << 0 << 0;
    }

    // Killed some seconds into a recording: the file is fragmented, and its plain copy plays,
    // every stream of it, for all but about the last second before the kill.
    void killedWhileRecordingPlays()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const QString cut = m_dir.filePath(QStringLiteral("cut-%1.mp4").arg(width));
        const QString plain = m_dir.filePath(QStringLiteral("plain-%1.mp4").arg(width));
        QProcess recorder;
        recorder.start(child(), { "record", cut, QString::number(width), QString::number(height) });
        QVERIFY2(recorder.waitForReadyRead(120000), qPrintable(recorder.errorString()));
        QCOMPARE(recorder.readLine().trimmed(), QByteArray("recording"));
        QElapsedTimer recorded;
        recorded.start();
        QTest::qWait(6000);
        recorder.kill(); // SIGKILL
        const double seconds = recorded.elapsed() / 1000.0;
        QVERIFY(recorder.waitForFinished(60000));
        QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);

        const QStringList boxes = Mp4Boxes::layout(cut);
        QVERIFY2(boxes.contains("moov/mvex") && boxes.contains("moof"), qPrintable(boxes.join(' ')));
        QCOMPARE(remux(cut, plain), 0);
        QVERIFY2(Mp4Boxes::isPlain(Mp4Boxes::layout(plain)), qPrintable(Mp4Boxes::layout(plain).join(' ')));
        QVERIFY(QFileInfo(cut).isFile());
        QCOMPARE(namesIn(m_dir.path()).filter(".plain.mp4"), QStringList());

        const QJsonObject probe = MediaProbe::probe(plain);
        const QJsonArray streams = probe.value("streams").toArray();
        QCOMPARE(streams.size(), width > 0 ? 2 : 1);
        const double length = probe.value("format").toObject().value("duration").toString().toDouble();
        // A fragment is written at least every second; on a loaded machine the encoding may
        // trail the wall clock by a little more.
        QVERIFY2(length > seconds - 3.0 && length < seconds + RecordingDriver::kClosingSeconds,
            qPrintable(QString("%1 s in a file killed after %2 s").arg(length).arg(seconds)));
        for (const QJsonValue& stream : streams) {
            const double streamLength = stream.toObject().value("duration").toString().toDouble();
            QVERIFY2(streamLength > seconds - 3.0, qPrintable(QString::number(streamLength)));
        }
        QCOMPARE(MediaProbe::decodeErrors(plain), QString());
    }

    // A stopped recording is the plain MP4 the recorder always wrote: the closing black picture
    // has no length, so the video ends where it starts; every audio packet lasts its 1024
    // samples; the file is as long as its video.
    void stoppedRecordingIsPlain()
    {
        const QString path = m_dir.filePath("stopped.mp4");
        Windlass::Capstan* recorder = CreateCapstan();
        QVERIFY(recorder);
        RecordingDriver driver;
        QCOMPARE(driver.open(recorder, 640, 360, path), 0);
        driver.start(recorder);
        driver.feed(recorder, 3000);
        driver.stop(recorder);
        recorder->Release();

        const QStringList boxes = Mp4Boxes::layout(path);
        QVERIFY2(Mp4Boxes::isPlain(boxes), qPrintable(boxes.join(' ')));
        const QJsonObject probe = MediaProbe::probeWithPackets(path);
        const QJsonArray streams = probe.value("streams").toArray();
        QCOMPARE(streams.size(), 2);
        const QVector<double> pictures = MediaProbe::packetTimes(probe, "video");
        const QVector<double> sounds = MediaProbe::packetTimes(probe, "audio");
        QVERIFY(pictures.size() > 10 && sounds.size() > 10);
        const double video = streams.at(0).toObject().value("duration").toString().toDouble();
        const double audio = streams.at(1).toObject().value("duration").toString().toDouble();
        const double file = probe.value("format").toObject().value("duration").toString().toDouble();
        QVERIFY2(qAbs(video - pictures.last()) < 0.001,
            qPrintable(QString("%1 %2").arg(video).arg(pictures.last())));
        QVERIFY2(qAbs(audio - sounds.size() * 1024.0 / 44100) < 0.001, qPrintable(QString::number(audio)));
        QVERIFY2(qAbs(file - video) < 0.002, qPrintable(QString("%1 %2").arg(file).arg(video)));
    }

    void nothingToCopy_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty file") << QByteArray() << true << Windlass::kCapstanNothingPlayable;
        QTest::newRow("no MP4") << QByteArray("not a recording\n") << true
                                << Windlass::kCapstanNothingPlayable;
        QTest::newRow("no such file") << QByteArray() << false << 0;
        // "index only": a recording killed before its first fragment, made in the test.
        QTest::newRow("index only") << QByteArray("index") << true << Windlass::kCapstanNothingPlayable;
    }

    // Nothing to copy: an error, the destination as it was and no temporary file left.
    void nothingToCopy()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString from = dir.filePath("from.mp4");
        const QString to = dir.filePath("to.mp4");
        if (content == "index") {
            QProcess recorder;
            recorder.start(child(), { "record", from, "640", "360" });
            QVERIFY(recorder.waitForStarted(60000));
            // The header is on disk once the recorder has started; the fragments that follow it
            // are cut off below, as a kill within the first second would leave the file.
            QVERIFY(recorder.waitForReadyRead(120000));
            recorder.kill();
            QVERIFY(recorder.waitForFinished(60000));
            const QStringList boxes = Mp4Boxes::layout(from);
            QVERIFY2(boxes.size() >= 2 && boxes.at(0) == "ftyp" && boxes.at(1) == "moov",
                qPrintable(boxes.join(' ')));
            QVERIFY(Mp4Boxes::cutAfterIndex(from));
        } else if (exists) {
            QVERIFY(TestSupport::writeFile(from, content));
        }
        QVERIFY(TestSupport::writeFile(to, "kept"));
        const int result = remux(from, to);
        if (expected != 0)
            QCOMPARE(result, expected);
        else
            QVERIFY2(result < 0 && result != Windlass::kCapstanNothingPlayable,
                qPrintable(QString::number(result)));
        QCOMPARE(TestSupport::readFile(to), QByteArray("kept"));
        QCOMPARE(
            namesIn(dir.path()), exists ? QStringList({ "from.mp4", "to.mp4" }) : QStringList({ "to.mp4" }));
    }

    // The disk fills up before a stopped recording is copied into a plain MP4: the whole
    // fragmented file stays under its name and plays, and no half-written copy is left.
    void fullDiskKeepsTheFragmentedFile()
    {
        const QString out = m_dir.filePath("fulldisk.mp4");
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(child(), { "fulldisk", m_dir.filePath("full"), out });
        QVERIFY(recorder.waitForFinished(240000));
        const QString output = QString::fromUtf8(recorder.readAllStandardOutput()).trimmed();
        if (recorder.exitCode() == 77)
            QSKIP(qPrintable("no small file system of our own: " + output));
        QCOMPARE(recorder.exitCode(), 0);
        QCOMPARE(output.section('\n', -1), QString("left=clip.mp4"));
        const QStringList boxes = Mp4Boxes::layout(out);
        QVERIFY2(boxes.contains("moov/mvex") && boxes.filter("(cut)").isEmpty(), qPrintable(boxes.join(' ')));
        const QJsonObject probe = MediaProbe::probe(out);
        QCOMPARE(probe.value("streams").toArray().size(), 2);
        const double length = probe.value("format").toObject().value("duration").toString().toDouble();
        QVERIFY2(length > 5.0 && length < 8.0 + RecordingDriver::kClosingSeconds,
            qPrintable(QString::number(length)));
        QCOMPARE(MediaProbe::decodeErrors(out), QString());
    }
};

QTEST_GUILESS_MAIN(TestCapstanCutRecording)
#include "tst_capstancutrecording.moc"
