#include "account/kxaccountdetails.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrecordingsession.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "materialfixture.h"
#include "mediaprobe.h"
#include "recordingfixture.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;

using KeepStep = KxRecordingSession::KeepStep;
} // namespace

Q_DECLARE_METATYPE(KeepStep)

using namespace LessonFixture;
using namespace RecordingFixture;

namespace {

// Whether the board data files of the running record on disk name the clip.
bool runningNames(const QUuid& lesson, const QString& clip)
{
    for (const QString& board : KxRecordFolder::boardNames(runningTop(lesson)))
        if (TestSupport::readFile(KxDirHelper::mutidataDir(lesson) + board).contains(clip.toUtf8()))
            return true;
    return false;
}

} // namespace

// The camera recording of a running evaluation, recorded in real time from the synthetic camera
// and checked with ffprobe: the clip goes to the mark that was current when it started, reaches
// the video folder by the session's own steps, and survives a kill (SIGKILL) at each of them.
class TestKxRecordingSession : public QObject {
    Q_OBJECT
    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;

    // One whole clip (RecordingFixture::oneWholeClip) that also decodes without an error.
    void oneWholeClip(KxAVRecordModel* clips)
    {
        RecordingFixture::oneWholeClip(clips, m_lesson->id(), 1.0);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(MediaProbe::decodeErrors(clips->filePath(0)), QString());
    }

private slots:
    void initTestCase() { useShippedTemplate(); }

    void init()
    {
        m_lesson = evaluatedLesson(&m_account);
        QVERIFY(m_lesson);
    }

    void cleanup() { removeTemporaryVideos(); }

    // Recording starts at mark #1; #2 is added (and is current) before 停止录像: the clip is
    // #1's. The running record names it with its mark, and no longer the recording.
    void clipGoesToTheMarkCurrentAtItsStart()
    {
        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(1, 10);
        model.add();
        KXRecord* first = model.recordAt(0);
        KxRecordingSession* session = model.recordingSession();
        QSignalSpy changed(session, &KxRecordingSession::changed);
        QVERIFY(session->start(&manager));
        QVERIFY(session->recording());
        QVERIFY(!session->idle());
        QTest::qWait(2500);
        model.setTickCount(20);
        model.add();
        QCOMPARE(model.currentRecord(), model.recordAt(1));
        // A clip is listed once its file is in the video folder, never before.
        QStringList missingWhenListed;
        KxAVRecordModel* clips = first->videoRecord();
        connect(clips, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int row) {
            if (!QFileInfo(clips->filePath(row)).isFile())
                missingWhenListed << clips->filePath(row);
        });
        QVERIFY(session->stop());
        QVERIFY(session->keeping());
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        QCOMPARE(missingWhenListed, QStringList());
        QVERIFY(changed.count() >= 3);
        oneWholeClip(first->videoRecord());
        QCOMPARE(model.recordAt(1)->videoRecord()->rowCount(), 0);
        QCOMPARE(model.overallEvaluationModel()->videoRecord()->rowCount(), 0);
        QCOMPARE(first->videoRecord()
                     ->data(first->videoRecord()->index(0), KxAVRecordModel::BeginTickRole)
                     .toInt(),
            10);
        const int listed = first->videoRecord()
                               ->data(first->videoRecord()->index(0), KxAVRecordModel::VideoLengthRole)
                               .toInt();
        QCOMPARE(session->words(), QStringLiteral("片段已保存 (%1 秒)").arg(listed));
        const QString clip = QFileInfo(first->videoRecord()->filePath(0)).fileName();
        QTRY_VERIFY_WITH_TIMEOUT(!runningTop(m_lesson->id()).contains("recording"), 30000);
        QVERIFY(runningNames(m_lesson->id(), clip));
    }

    // 放弃 while the camera records: the recording stops, and its file goes with the evaluation.
    void cancelTakesTheRecordingWithIt()
    {
        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(1, 10);
        model.add();
        KxRecordingSession* session = model.recordingSession();
        QVERIFY(session->start(&manager));
        QTest::qWait(1500);
        QCOMPARE(temporaryVideos().size(), 1);
        model.cancel();
        QVERIFY(session->idle());
        QTRY_COMPARE_WITH_TIMEOUT(temporaryVideos(), QStringList(), 30000);
        QCOMPARE(clipFiles(m_lesson->id()), QStringList());
        QVERIFY(
            !QFile::exists(KxDirHelper::recordDir(m_lesson->id()) + KXEvaluationModel::runningFileName()));
        // The next evaluation of the lesson has nothing to go on from.
        KXEvaluationModel next(m_lesson->id(), m_account);
        QVERIFY(!next.interrupted());
    }

    // 停止录像, 保留并返回, and the evaluation model goes at once, in the middle of the keep (the
    // lesson opens its next evaluation): 继续 in the same program finds the clip, after the step
    // the first session left running on the worker, and lists it under its mark once, with one
    // file.
    void aModelThatGoesMidKeepLeavesTheClipToResume()
    {
        KxMediaforgeManger manager;
        QUuid mark;
        {
            auto model = std::make_unique<KXEvaluationModel>(m_lesson->id(), m_account);
            model->start(1, 10);
            model->add();
            mark = model->recordAt(0)->guid();
            KxRecordingSession* session = model->recordingSession();
            QVERIFY(session->start(&manager));
            QTest::qWait(3000);
            QVERIFY(session->stop());
            QVERIFY(!session->keepNow());
            // Gone before any step of the keep came back to it; its keep's write ends with it.
            QVERIFY(model->keepForLater());
            QVERIFY(session->keeping());
        }
        KXEvaluationModel model(m_lesson->id(), m_account);
        QVERIFY(model.interrupted());
        model.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(model.recordingSession()->idle(), 30000);
        QCOMPARE(model.recordAt(0)->guid(), mark);
        oneWholeClip(model.recordAt(0)->videoRecord());
        QCOMPARE(model.overallEvaluationModel()->videoRecord()->rowCount(), 0);
    }

    // A link planted at the lesson's video folder: the clip is not put through it. It is held
    // with the reason, and kept once the link is gone (再试).
    void aPlantedLinkTakesNoClip()
    {
        QTemporaryDir elsewhere;
        const QString video = QDir::cleanPath(KxDirHelper::videoDir(m_lesson->id()));
        QDir().mkpath(QFileInfo(video).path());
        QDir(video).removeRecursively();
        QVERIFY(QFile::link(elsewhere.path(), video));
        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(1, 10);
        model.add();
        KxRecordingSession* session = model.recordingSession();
        QVERIFY(session->start(&manager));
        QTest::qWait(1500);
        QVERIFY(session->stop());
        QTRY_VERIFY_WITH_TIMEOUT(session->held(), 30000);
        QVERIFY2(session->failure().contains("链接"), qPrintable(session->failure()));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(temporaryVideos().size(), 1);
        QCOMPARE(model.recordAt(0)->videoRecord()->rowCount(), 0);
        // Named in the running record while it is held: a kill now would offer it again.
        QTRY_VERIFY_WITH_TIMEOUT(
            runningTop(m_lesson->id()).value("recording").toObject().contains("held"), 30000);

        QVERIFY(QFile::remove(video));
        QVERIFY(session->keepAgain());
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        oneWholeClip(model.recordAt(0)->videoRecord());
    }

    // Killed at each step after 停止录像 (or not at all), with the page there or left at once
    // (保留并返回: the keep goes on without it): after 继续 the clip is listed under its mark
    // once, with one file in the video folder and none left in the temporary folder. Not
    // killed, the running record lists it and names no recording any more.
    void keptWhereverAKillComes_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("left");
        // Where the file lies when the program is killed: the temporary folder, the video folder.
        QTest::addColumn<int>("temporary");
        QTest::addColumn<int>("kept");
        for (const bool left : { false, true }) {
            const char* page = left ? "left" : "page there";
            QTest::addRow("%s, the recorder's rewrite done", page)
                << int(KeepStep::Stopped) << left << 1 << 0;
            QTest::addRow("%s, named, its write started", page) << int(KeepStep::Named) << left << 1 << 0;
            QTest::addRow("%s, written, not yet renamed", page) << int(KeepStep::Written) << left << 1 << 0;
            QTest::addRow("%s, renamed, not yet written again", page)
                << int(KeepStep::Renamed) << left << 0 << 1;
            QTest::addRow("%s, not killed", page) << -1 << left << 0 << 1;
        }
    }

    void keptWhereverAKillComes()
    {
        QFETCH(int, step);
        QFETCH(bool, left);
        QFETCH(int, temporary);
        QFETCH(int, kept);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { "--keep-child", QString::number(m_account), m_lesson->id().toString(), QString::number(step),
                left ? "left" : "there" });
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(120000));
        if (step < 0) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        } else {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        QCOMPARE(temporaryVideos().size(), temporary);
        QCOMPARE(clipFiles(m_lesson->id()).size(), kept);
        const QJsonObject cut = runningTop(m_lesson->id()).value("recording").toObject();
        // From the write before the rename on, the running record names the clip to be.
        if (step == int(KeepStep::Written) || step == int(KeepStep::Renamed))
            QVERIFY2(!cut.value("clip").toString().isEmpty(), qPrintable(QJsonDocument(cut).toJson()));
        if (step < 0) {
            QVERIFY2(cut.isEmpty(), qPrintable(QJsonDocument(cut).toJson()));
            QVERIFY(runningNames(m_lesson->id(), clipFiles(m_lesson->id()).value(0)));
        }

        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        QVERIFY(model.interrupted());
        model.start(0);
        KxRecordingSession* session = model.recordingSession();
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        KXRecord* mark = model.recordAt(0);
        QVERIFY(mark);
        oneWholeClip(mark->videoRecord());
        QCOMPARE(model.overallEvaluationModel()->videoRecord()->rowCount(), 0);
        QCOMPARE(
            mark->videoRecord()->data(mark->videoRecord()->index(0), KxAVRecordModel::BeginTickRole).toInt(),
            125);
        // A kill after the stop loses nothing the teacher has to be told of.
        QVERIFY2(!model.recoveryNotice().contains("找不到"), qPrintable(model.recoveryNotice()));
        const QString clip = QFileInfo(mark->videoRecord()->filePath(0)).fileName();
        QTRY_VERIFY_WITH_TIMEOUT(!runningTop(m_lesson->id()).contains("recording"), 30000);
        QVERIFY(runningNames(m_lesson->id(), clip));
    }
};

// The child of keptWhereverAKillComes: an evaluation with one mark at 125 s, recorded for it for
// three seconds, then stopped, and with "left" kept for later at once as the page does when it
// goes; killed (SIGKILL) at the step given, else ends once the clip is kept and the running
// record written.
static int runKeepChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    const int step = QByteArray(argv[4]).toInt();
    const bool left = qstrcmp(argv[5], "left") == 0;
    KxAccountDetails::instance()->setAccountId(account);
    KxMediaforgeManger manager;
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    model.start(1, 125);
    model.add();
    KxRecordingSession* session = model.recordingSession();
    KxRecordingSession::setKeepGateForTesting([step](KeepStep reached) {
        if (int(reached) == step)
            ::raise(SIGKILL);
    });
    if (!session->start(&manager))
        return 2;
    QTimer::singleShot(3000, session, [&] {
        session->stop();
        if (left && !(session->keepNow() == false && model.keepForLater()))
            app.exit(3);
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &app, [&] {
        // Left: the keep's own writes end it; else the page's next write.
        if (session->idle() && (left ? !session->awaitsWrite() && !model.saving() : model.saveRunning()))
            app.quit();
    });
    done.start(50);
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--keep-child") == 0)
        return runKeepChild(argc, argv);
    QApplication app(argc, argv);
    TestKxRecordingSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxrecordingsession.moc"
