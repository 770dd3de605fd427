#include "capture/kxmediaforgemanger.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordingsession.h"
#include "fullfolder.h"
#include "mediaprobe.h"
#include "recordingfixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
// A tmpfs over the whole data folder, mounted before the test runs: the temporary capture
// folder, the lessons' records and their clips lie on one really full disk.
FullFolder g_disk;
QString g_refused;

bool saysTheDiskIsFull(const QString& words)
{
    return words.contains(QStringLiteral("磁盘空间不足")) || words.contains(QStringLiteral("磁盘已满"));
}

QJsonObject finishedTop(const QUuid& lesson)
{
    return QJsonDocument::fromJson(
        TestSupport::readFile(KxDirHelper::recordDir(lesson) + KxDirHelper::recordFileName()))
        .object();
}
} // namespace

using namespace LessonFixture;
using namespace RecordingFixture;

// The evaluation's writes on a really full disk: the failure reaches the page in words that name
// the cause, is told until a write succeeds, and nothing is lost: once there is room the clip is
// kept, the recovery done, the running record whole.
class TestKxRecordingFullDisk : public QObject {
    Q_OBJECT
    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;

    // The clip list holds one clip, whose file is the one file of the video folder and plays
    // for the length listed.
    void oneWholeClip(KxAVRecordModel* clips) { RecordingFixture::oneWholeClip(clips, m_lesson->id(), 0.5); }

    // A running evaluation with one mark at 125 s whose camera recorded for the mark until a kill
    // (SIGKILL) cut it off; the path of the recording, in the temporary folder.
    QString killedRecording()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { "--recording-child", QString::number(m_account), m_lesson->id().toString() });
        if (!child.waitForStarted(10000) || !child.waitForReadyRead(60000))
            return QString();
        const QString cut = QString::fromUtf8(child.readLine()).trimmed();
        const bool named = QTest::qWaitFor(
            [&] {
                return runningTop(m_lesson->id()).value("recording").toObject().value("file").toString()
                    == QFileInfo(cut).fileName();
            },
            60000);
        QTest::qWait(3000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        return named ? cut : QString();
    }

private slots:
    void initTestCase()
    {
        if (!g_disk.mounted())
            QSKIP(qPrintable(g_refused));
        useShippedTemplate();
    }

    void init()
    {
        m_lesson = evaluatedLesson(&m_account);
        QVERIFY(m_lesson);
    }

    void cleanup()
    {
        g_disk.drain();
        removeTemporaryVideos();
    }

    // The running record cannot be written: runningFailure names the full disk, stays through
    // the next failed write, and goes with the first write that succeeds, which holds every mark.
    void runningSaveToldUntilAWriteSucceeds()
    {
        KXEvaluationModel model(m_lesson->id(), m_account);
        QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
        QSignalSpy told(&model, &KXEvaluationModel::runningFailureChanged);
        model.start(1, 10);
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 30000);
        QVERIFY(saved.last().first().toBool());
        QVERIFY(g_disk.fill());
        for (int i = 0; i < 2; ++i) {
            saved.clear();
            model.add();
            model.saveRunningSoon();
            QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 30000);
            QVERIFY(!saved.last().first().toBool());
            QVERIFY2(saysTheDiskIsFull(model.runningFailure()), qPrintable(model.runningFailure()));
        }
        // Told from the first failed write on (its words may change with what failed), never
        // cleared before a write succeeds.
        QVERIFY(told.count() >= 1);
        g_disk.drain();
        saved.clear();
        model.saveRunningSoon();
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 30000);
        QVERIFY(saved.last().first().toBool());
        QCOMPARE(model.runningFailure(), QString());
        QCOMPARE(
            runningTop(m_lesson->id()).value("evaluationRecord").toObject().value("records").toArray().size(),
            2);
    }

    // 停止录像 with no room left: the page is told the clip is not kept yet and why; the file
    // stays in the temporary folder. Once there is room (and 再试, when the clip was held), the
    // clip is kept with its mark.
    void stopKeepsTheClipOnceThereIsRoom()
    {
        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(1, 10);
        model.add();
        KXRecord* mark = model.recordAt(0);
        KxRecordingSession* session = model.recordingSession();
        QVERIFY(session->start(&manager));
        QTest::qWait(2500);
        QVERIFY(g_disk.fill());
        QVERIFY(session->stop());
        QTRY_VERIFY2_WITH_TIMEOUT(saysTheDiskIsFull(session->words()), qPrintable(session->words()), 30000);
        QVERIFY(!session->words().startsWith(QStringLiteral("片段已保存")));
        QCOMPARE(clipFiles(m_lesson->id()), QStringList());
        QCOMPARE(temporaryVideos().size(), 1);
        QVERIFY2(
            saysTheDiskIsFull(model.runningFailure()) || session->held(), qPrintable(model.runningFailure()));

        g_disk.drain();
        if (session->held())
            QVERIFY(session->keepAgain());
        else
            model.saveRunningSoon();
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        QVERIFY2(session->words().startsWith(QStringLiteral("片段已保存 (")), qPrintable(session->words()));
        oneWholeClip(mark->videoRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!runningTop(m_lesson->id()).contains("recording"), 30000);
        QCOMPARE(model.runningFailure(), QString());
    }

    // 导出录像和图片 onto a full disk: not 已导出, and the words name the full disk.
    void exportOntoAFullDisk()
    {
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(1, 10);
        model.add();
        const QString source = KxDirHelper::dataDir() + "/clip.mp4";
        QVERIFY(TestSupport::writeFile(source, QByteArray(512 * 1024, 'v')));
        QCOMPARE(model.recordAt(0)->videoRecord()->addAVRecord(source, 0, 1, 0, 0, 0), 0L);
        const QString out = KxDirHelper::dataDir() + "/export";
        QVERIFY(QDir().mkpath(out));
        QVERIFY(g_disk.fill());
        QSignalSpy told(&model, &KXEvaluationModel::exportFailureChanged);
        QCOMPARE(model.exportVideoAndImage(out), -3);
        QCOMPARE(told.count(), 1);
        QVERIFY2(saysTheDiskIsFull(model.exportFailure()), qPrintable(model.exportFailure()));
        g_disk.drain();
        QCOMPARE(model.exportVideoAndImage(out), 0);
        QCOMPARE(model.exportFailure(), QString());
    }

    // 继续 after a kill during a recording, with no room: the recording is not kept yet, in words
    // that name the cause (held, when its copy found no room; waiting for the running record,
    // when the kill left it whole), still named in the running record, and kept once there is
    // room (再试 for a held one).
    void recoveryHeldUntilThereIsRoom()
    {
        const QString cut = killedRecording();
        QVERIFY(QFile::exists(cut));
        const QByteArray cutBytes = TestSupport::readFile(cut);
        QVERIFY(g_disk.fill());

        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        QVERIFY(model.interrupted());
        model.start(0);
        KxRecordingSession* session = model.recordingSession();
        QTRY_VERIFY2_WITH_TIMEOUT(saysTheDiskIsFull(session->words()), qPrintable(session->words()), 30000);
        if (session->held()) {
            QVERIFY2(saysTheDiskIsFull(model.recoveryNotice()), qPrintable(model.recoveryNotice()));
            QVERIFY2(model.recoveryNotice().contains(QFileInfo(cut).fileName()),
                qPrintable(model.recoveryNotice()));
            QCOMPARE(TestSupport::readFile(cut), cutBytes);
        }
        QVERIFY(QFile::exists(cut));
        QCOMPARE(clipFiles(m_lesson->id()), QStringList());
        QCOMPARE(runningTop(m_lesson->id()).value("recording").toObject().value("file").toString(),
            QFileInfo(cut).fileName());

        g_disk.drain();
        if (session->held())
            QVERIFY(session->keepAgain());
        else
            model.saveRunningSoon();
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        QVERIFY2(model.recoveryNotice().startsWith(QStringLiteral("中断时的录像已恢复 (")),
            qPrintable(model.recoveryNotice()));
        oneWholeClip(model.recordAt(0)->videoRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!runningTop(m_lesson->id()).contains("recording"), 30000);
    }

    // A clip held for want of room at 继续, and 结束 then (with room for the record): 结束 says
    // the clip is not kept and the finished record names it. After a restart (a new model of
    // the lesson) it is offered again with its reason, and kept under its mark in the finished
    // record, one file, or let go, its file gone. A reader of the record (a preview) finds the
    // kept clip under the mark. A listing that cannot be written (the board data folder planted
    // as a link) leaves the clip offered, its file in the video folder, until 再试 lists it.
    void heldAtTheEndOfferedAfterARestart_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("kept after the restart") << true << false;
        QTest::newRow("kept, its first listing refused") << true << true;
        QTest::newRow("let go after the restart") << false << false;
    }

    void heldAtTheEndOfferedAfterARestart()
    {
        QFETCH(bool, keep);
        QFETCH(bool, blocked);
        const QString cut = killedRecording();
        QVERIFY(QFile::exists(cut));
        // The kill cut it inside a fragment: only a rewrite, which needs room, makes it a clip.
        QVERIFY(QFile::resize(cut, QFileInfo(cut).size() - 1000));
        QVERIFY(g_disk.fill());
        QUuid mark;
        {
            KxMediaforgeManger manager;
            KXEvaluationModel model(m_lesson->id(), m_account);
            model.start(0);
            KxRecordingSession* session = model.recordingSession();
            QTRY_VERIFY_WITH_TIMEOUT(session->held(), 30000);
            QVERIFY2(saysTheDiskIsFull(session->failure()), qPrintable(session->failure()));
            mark = model.recordAt(0)->guid();
            g_disk.drain();
            QVERIFY2(model.finishQuestion("1 个标记").contains(QStringLiteral("片段还没有保存")),
                qPrintable(model.finishQuestion("1 个标记")));
            QVERIFY2(model.finish(), qPrintable(model.finishFailure()));
            QVERIFY(session->held());
            QVERIFY2(session->words().contains(QStringLiteral("评课记录")), qPrintable(session->words()));
            const QJsonObject note = finishedTop(m_lesson->id()).value("recording").toObject();
            QCOMPARE(note.value("file").toString(), QFileInfo(cut).fileName());
            QVERIFY2(
                saysTheDiskIsFull(note.value("held").toString()), qPrintable(QJsonDocument(note).toJson()));
        }
        QVERIFY(QFile::exists(cut));

        KxMediaforgeManger manager;
        KXEvaluationModel restarted(m_lesson->id(), m_account);
        QVERIFY(!restarted.interrupted());
        KxRecordingSession* session = restarted.recordingSession();
        QVERIFY(session->held());
        QVERIFY2(saysTheDiskIsFull(session->failure()), qPrintable(session->failure()));
        QSignalSpy changed(&restarted, &KXEvaluationModel::recordChanged);
        if (!keep) {
            QVERIFY(session->letGo());
            QTRY_VERIFY_WITH_TIMEOUT(!finishedTop(m_lesson->id()).contains("recording"), 30000);
            QCOMPARE(temporaryVideos(), QStringList());
            QCOMPARE(clipFiles(m_lesson->id()), QStringList());
            KXEvaluationModel again(m_lesson->id(), m_account);
            QVERIFY(again.recordingSession()->idle());
            return;
        }
        if (blocked) {
            const QString boards = QDir::cleanPath(KxDirHelper::mutidataDir(m_lesson->id()));
            QVERIFY(QDir().rename(boards, boards + ".aside"));
            QTemporaryDir elsewhere;
            QVERIFY(QFile::link(elsewhere.path(), boards));
            QVERIFY(session->keepAgain());
            QTRY_VERIFY_WITH_TIMEOUT(session->held(), 30000);
            QVERIFY2(session->failure().contains(QStringLiteral("评课记录")), qPrintable(session->failure()));
            QCOMPARE(temporaryVideos(), QStringList());
            QCOMPARE(clipFiles(m_lesson->id()).size(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(
                finishedTop(m_lesson->id()).value("recording").toObject().value("clip").toString(),
                clipFiles(m_lesson->id()).first(), 30000);
            QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList());
            QVERIFY(QFile::remove(boards));
            QVERIFY(QDir().rename(boards + ".aside", boards));
        }
        QVERIFY(session->keepAgain());
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        QVERIFY2(session->words().startsWith(QStringLiteral("片段已保存")), qPrintable(session->words()));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!finishedTop(m_lesson->id()).contains("recording"));
        // The ready evaluation of the restarted program lists nothing of the finished record.
        QCOMPARE(restarted.overallEvaluationModel()->videoRecord()->rowCount(), 0);
        KXEvaluationModel preview(m_lesson->id(), m_account);
        QVERIFY(preview.FromRecord(QJsonDocument(finishedTop(m_lesson->id()))));
        QCOMPARE(preview.recordAt(0)->guid(), mark);
        oneWholeClip(preview.recordAt(0)->videoRecord());
        QCOMPARE(preview.recordAt(0)
                     ->videoRecord()
                     ->data(preview.recordAt(0)->videoRecord()->index(0), KxAVRecordModel::BeginTickRole)
                     .toInt(),
            125);
        QCOMPARE(preview.overallEvaluationModel()->videoRecord()->rowCount(), 0);
    }
};

// The child of recoveryHeldUntilThereIsRoom: an evaluation with one mark at 125 s, its camera
// recording for the mark until the process is killed. Prints the recording's path.
static int runRecordingChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    KxMediaforgeManger manager;
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    model.start(1, 125);
    model.add();
    if (!model.recordingSession()->start(&manager))
        return 2;
    const QJsonObject note = model.recordingSession()->toJson();
    QTextStream out(stdout);
    out << KxRecordingSession::captureFolder() + "/" + note.value("file").toString() << Qt::endl;
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--recording-child") == 0)
        return runRecordingChild(argc, argv);
    QApplication app(argc, argv);
    g_refused = g_disk.mount(KxDirHelper::dataDir(), "64m");
    TestKxRecordingFullDisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxrecordingfulldisk.moc"
