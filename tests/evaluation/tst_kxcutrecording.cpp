#include "account/kxaccountdetails.h"
#include "capture/kxclipleftovers.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordfolder.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "materialfixture.h"
#include "mediaprobe.h"
#include "mp4boxes.h"
#include "recordingfixture.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;
using namespace RecordingFixture;

// The program is killed (SIGKILL) while the camera records a clip of a running evaluation: the
// next start keeps the cut recording, and 继续 makes it a clip of the mark it was for (or of the
// lesson as a whole), listed with the length its file holds; a recording with nothing playable
// in it is removed instead. Either way the teacher is told.
class TestKxCutRecording : public QObject {
    Q_OBJECT
    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;

private slots:
    void initTestCase() { useShippedTemplate(); }

    void init()
    {
        m_lesson = evaluatedLesson(&m_account);
        QVERIFY(m_lesson);
    }

    // A row that failed before its cut recording went leaves no recording to the next row.
    void cleanup() { removeTemporaryVideos(); }

    void killedWhileRecording_data()
    {
        QTest::addColumn<bool>("atMark");
        QTest::addColumn<bool>("playable");
        QTest::newRow("for a mark") << true << true;
        QTest::newRow("for the lesson as a whole") << false << true;
        QTest::newRow("nothing playable") << true << false;
    }

    void killedWhileRecording()
    {
        QFETCH(bool, atMark);
        QFETCH(bool, playable);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child begins to record before it names the recording, so the clip can be longer
        // than what this process saw recorded, but not than the child's life.
        QElapsedTimer lived;
        lived.start();
        child.start(QCoreApplication::applicationFilePath(),
            { "--recording-child", QString::number(m_account), m_lesson->id().toString(),
                atMark ? "mark" : "lesson" });
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(60000));
        const QString cut = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(QFileInfo(cut).isFile(), qPrintable(cut));
        // The running record names the recording once it has begun.
        QTRY_COMPARE_WITH_TIMEOUT(
            runningTop(m_lesson->id()).value("recording").toObject().value("file").toString(),
            QFileInfo(cut).fileName(), 60000);
        QElapsedTimer recorded;
        recorded.start();
        QTest::qWait(5000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        const double seconds = recorded.elapsed() / 1000.0;
        const double childSeconds = lived.elapsed() / 1000.0;
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        if (!playable)
            QVERIFY(Mp4Boxes::cutAfterIndex(cut));

        // The next run: its capture manager leaves the cut recording to the evaluation.
        KxMediaforgeManger manager;
        QVERIFY(QFileInfo(cut).isFile());
        KXEvaluationModel model(m_lesson->id(), m_account);
        QVERIFY(model.interrupted());
        QSignalSpy told(&model, &KXEvaluationModel::recoveryNoticeChanged);
        QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
        model.start(0);
        // The copy of the file's packets runs on the session's worker.
        QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(model.recordingSession()->idle(), 30000);
        KXRecord* mark = model.recordAt(0);
        QVERIFY(mark);
        KxAVRecordModel* clips = atMark ? mark->videoRecord() : model.overallEvaluationModel()->videoRecord();
        KxAVRecordModel* other = atMark ? model.overallEvaluationModel()->videoRecord() : mark->videoRecord();
        QCOMPARE(other->rowCount(), 0);
        if (!playable) {
            QCOMPARE(model.recoveryNotice(), QStringLiteral("中断时的录像没有可播放的内容, 已删除"));
            QCOMPARE(clips->rowCount(), 0);
            QVERIFY(!QFile::exists(cut));
            QCOMPARE(clipFiles(m_lesson->id()), QStringList());
            QCOMPARE(temporaryVideos(), QStringList());
            QTRY_VERIFY_WITH_TIMEOUT(!runningTop(m_lesson->id()).contains("recording"), 30000);
            return;
        }
        QCOMPARE(clips->rowCount(), 1);
        const QString file = clips->filePath(0);
        const int listed = clips->data(clips->index(0), KxAVRecordModel::VideoLengthRole).toInt();
        QCOMPARE(clips->data(clips->index(0), KxAVRecordModel::BeginTickRole).toInt(), 125);
        QCOMPARE(model.recoveryNotice(), QStringLiteral("中断时的录像已恢复 (%1 秒)").arg(listed));
        const QJsonObject probe = MediaProbe::probe(file);
        QCOMPARE(probe.value("streams").toArray().size(), 2);
        const double length = probe.value("format").toObject().value("duration").toString().toDouble();
        QVERIFY2(
            qAbs(length - listed) <= 0.5, qPrintable(QString("%1 s listed as %2").arg(length).arg(listed)));
        // All of it but about the last second before the kill, on a loaded machine a little more;
        // on a busy machine the child may have recorded for a while before this process saw the
        // recording named.
        QVERIFY2(length > seconds - 3.0 && length < childSeconds + 0.5,
            qPrintable(QString("%1 s of %2 s recorded, in a child of %3 s")
                           .arg(length)
                           .arg(seconds)
                           .arg(childSeconds)));
        QCOMPARE(MediaProbe::decodeErrors(file), QString());

        // Once the running record names the clip, the cut file goes and nothing names it.
        QTRY_VERIFY_WITH_TIMEOUT(!runningTop(m_lesson->id()).contains("recording"), 30000);
        for (const QList<QVariant>& write : qAsConst(saved))
            QVERIFY(write.first().toBool());
        QVERIFY(!QFile::exists(cut));
        QCOMPARE(temporaryVideos(), QStringList());
        const QJsonObject top = runningTop(m_lesson->id());
        // The clip lists live in the board data files the running record names.
        bool named = false;
        for (const QString& board : KxRecordFolder::boardNames(top))
            named = named
                || TestSupport::readFile(KxDirHelper::mutidataDir(m_lesson->id()) + board)
                       .contains(QFileInfo(file).fileName().toUtf8());
        QVERIFY2(named, "the running record names the clip");
        QCOMPARE(clipFiles(m_lesson->id()), QStringList { QFileInfo(file).fileName() });
    }
};

// The child of killedWhileRecording: an evaluation with one mark at 125 s and the camera
// recording for it (or for the lesson as a whole) until the process is killed. Prints the
// recording's path.
static int runRecordingChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    KxMediaforgeManger manager;
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    // The lesson time is set by hand: no clock moves it on.
    model.start(1, 125);
    model.add();
    const QString path = manager.getVideoSaveFilePath();
    if (manager.startRecordVideo(0, path) != 0)
        return 2;
    model.noteRecording(path, 125, qstrcmp(argv[4], "mark") == 0 ? model.recordAt(0) : nullptr);
    QTextStream out(stdout);
    out << path << Qt::endl;
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--recording-child") == 0)
        return runRecordingChild(argc, argv);
    QApplication app(argc, argv);
    TestKxCutRecording test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxcutrecording.moc"
