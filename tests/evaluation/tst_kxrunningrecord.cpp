#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxactivity.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxboardvalues.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxcoursewarepage.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxoverallevaluationbigitem.h"
#include "evaluation/kxoverallevaluationsmallitem.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrecordwriter.h"
#include "evaluation/kxrunningsave.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxtextmutidatanotesmodel.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "materialfixture.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopedPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;

// A change the teacher (or the page) makes to the time line.
using TimeLineChange = std::function<void(KXEvaluationModel&)>;
Q_DECLARE_METATYPE(TimeLineChange)

namespace {
QString runningFile(const QUuid& lesson)
{
    return KxDirHelper::recordDir(lesson) + KXEvaluationModel::runningFileName();
}

// The marks the running record file on disk holds now.
int marksOnDisk(const QUuid& lesson)
{
    const QJsonObject top = QJsonDocument::fromJson(TestSupport::readFile(runningFile(lesson))).object();
    return top.value("evaluationRecord").toObject().value("records").toArray().size();
}

QStringList boardFiles(const QUuid& lesson)
{
    return QDir(KxDirHelper::mutidataDir(lesson)).entryList(QDir::Files, QDir::Name);
}

// Every file in the board data folder, the hidden new contents of an unfinished write among them.
QStringList allBoardFolderFiles(const QUuid& lesson)
{
    return QDir(KxDirHelper::mutidataDir(lesson)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The board data files a record file names, sorted.
QStringList namedBoards(const QString& path)
{
    const QSet<QString> names
        = KxRecordFolder::boardNames(QJsonDocument::fromJson(TestSupport::readFile(path)).object());
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    return sorted;
}

QString dataFile(const QUuid& lesson)
{
    return KxDirHelper::recordDir(lesson) + KxRecordFolder::recordFileName();
}

QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(TestSupport::readFile(path)).object();
}

// The lesson time and the number of records a record file holds.
QPair<int, int> timeLineOf(const QString& path)
{
    const QJsonObject timeLine = readObject(path).value("evaluationRecord").toObject();
    return { timeLine.value("tickCount").toInt(-1), timeLine.value("records").toArray().size() };
}

// The overall evaluation's board text, from the board data file that a record file names for it.
QString overallNote(const QUuid& lesson, const QString& recordPath)
{
    const QString name = readObject(recordPath)
                             .value("overallEvaluation")
                             .toObject()
                             .value("overall")
                             .toObject()
                             .value("boardData")
                             .toObject()
                             .value("name")
                             .toString();
    return readObject(KxDirHelper::mutidataDir(lesson) + name).value("noteData").toString();
}

// The record row's finished flag of the lesson.
int finishedFlag(int account, const QUuid& lesson)
{
    return rows(account,
        QString("SELECT IsFinish FROM KxCourseRecord WHERE CourseGuid = '%1'").arg(lesson.toString()))
        .value(0)
        .value("IsFinish")
        .toInt();
}

// What each named board data file holds now.
QMap<QString, QByteArray> boardContents(const QUuid& lesson, const QStringList& names)
{
    QMap<QString, QByteArray> contents;
    for (const QString& name : names)
        contents.insert(name, TestSupport::readFile(KxDirHelper::mutidataDir(lesson) + name));
    return contents;
}

QStringList clipFiles(const QUuid& lesson)
{
    return QDir(KxDirHelper::videoDir(lesson)).entryList(QDir::Files, QDir::Name);
}

// Files larger than the limit cannot be written while it stands (the write fails with EFBIG, as
// on a full disk), for root as for anyone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_before {};
    void (*m_signal)(int) = nullptr;
};

// Holds each write of the running record on its worker thread until the test lets it go; the page
// (this thread) goes on meanwhile. Made after the model, so that it lets every write go before
// the model waits for them.
class WriteGate {
public:
    WriteGate()
    {
        KxRunningSave::setWriteGateForTesting([this] {
            m_entered.release();
            m_proceed.acquire();
        });
    }
    ~WriteGate()
    {
        KxRunningSave::setWriteGateForTesting(nullptr);
        m_proceed.release(1000);
    }
    // Whether a write has reached the gate.
    bool entered() { return m_entered.tryAcquire(1, 60000); }
    void letGo(int writes) { m_proceed.release(writes); }

private:
    QSemaphore m_entered;
    QSemaphore m_proceed;
};

// What a teacher does in the first minutes: two marks (the first with a note and a clip), a
// renamed seat, a score and a teacher position.
void observe(KXEvaluationModel& model)
{
    model.setTickCount(125);
    model.add();
    KXRecord* first = model.recordAt(0);
    first->activity().setType(QStringLiteral("讲授"));
    first->setSubject(QStringLiteral("复习导入"));
    first->textRecord()->addTextNote(
        QStringLiteral("板书清楚"), QStringLiteral("#000000"), 14, first->textRecord()->createTextGuid());
    // Listed as a resumed evaluation lists its clips: keeping one (addAVRecord) starts a write of
    // its own, and the writes these observations are written with are each test's own.
    const QString clip = QUuid::createUuid().toString(QUuid::WithoutBraces) + ".mp4";
    TestSupport::writeFile(KxDirHelper::videoDir(model.courseId()) + clip, "a clip");
    first->videoRecord()->FromJson(
        QJsonArray { QJsonObject { { "url", clip }, { "begintick", 120 }, { "videolength", 6 } } });
    model.seatsModel()->setStudentName(0, QStringLiteral("张三"));
    model.overallEvaluationModel()->setScore(0, 0, 4);
    model.teacherMovingPointsModel()->add(125, 30, 40);
    model.setTickCount(300);
    model.add();
    model.recordAt(1)->activity().setType(QStringLiteral("提问"));
}

// observe() with a segment and a third mark: rows 0 mark 125 s (a note, a clip), 1 segment 200 s,
// 2 mark 300 s, 3 mark 400 s.
void observeMore(KXEvaluationModel& model)
{
    observe(model);
    QCOMPARE(model.insertSegmentAt(QStringLiteral("新授"), 200), 1L);
    model.setTickCount(400);
    model.add();
    QCOMPARE(model.rowCount(), 4);
}

QJsonObject runningTop(const QUuid& lesson)
{
    return QJsonDocument::fromJson(TestSupport::readFile(runningFile(lesson))).object();
}

// The value at a path such as "textRecordItem/0/textContent" (numbers index arrays).
QJsonValue valueAt(QJsonValue value, const QString& path)
{
    for (const QString& step : path.split('/')) {
        bool index = false;
        const int n = step.toInt(&index);
        value = index ? value.toArray().at(n) : value.toObject().value(step);
    }
    return value;
}

QString clipFile(const QByteArray& content)
{
    const QString clip = KxDirHelper::tempVideoFile();
    TestSupport::writeFile(clip, content);
    return clip;
}

// What the teacher does a few seconds before the program is killed, on an evaluation whose
// running record holds one mark (at 10 s), and how the resumed evaluation shows it.
struct LateChange {
    std::function<void(KXEvaluationModel&)> make;
    std::function<bool(KXEvaluationModel&)> holds;
};

QMap<QByteArray, LateChange> lateChanges()
{
    QMap<QByteArray, LateChange> changes;
    changes.insert("a mark",
        { [](KXEvaluationModel& model) { model.add(); },
            [](KXEvaluationModel& model) { return model.rowCount() == 2; } });
    changes.insert("a score",
        { [](KXEvaluationModel& model) { model.overallEvaluationModel()->setScore(0, 0, 4); },
            [](KXEvaluationModel& model) {
                return model.overallEvaluationModel()->avgScore() == QStringLiteral("4.0");
            } });
    changes.insert("a note on the mark",
        { [](KXEvaluationModel& model) {
             KxTextMutidataNotesModel* notes = model.recordAt(0)->textRecord();
             notes->addTextNote(
                 QStringLiteral("板书清楚"), QStringLiteral("#000000"), 14, notes->createTextGuid());
         },
            [](KXEvaluationModel& model) { return model.recordAt(0)->textRecord()->rowCount() == 1; } });
    changes.insert("a stroke on the mark",
        { [](KXEvaluationModel& model) { model.recordAt(0)->setMutidata(QStringLiteral("标记的笔迹")); },
            [](KXEvaluationModel& model) {
                return model.recordAt(0)->mutidata() == QStringLiteral("标记的笔迹");
            } });
    changes.insert("a stroke on the overall board",
        { [](KXEvaluationModel& model) {
             model.overallEvaluationModel()->setBoardData(QStringLiteral("总评的笔迹"));
         },
            [](KXEvaluationModel& model) {
                return model.overallEvaluationModel()->boardData() == QStringLiteral("总评的笔迹");
            } });
    const auto page = [](KXEvaluationModel& model) {
        return static_cast<KXCoursewarePage*>(model.coursewareModel()->coursewareList().at(0)->pages().at(0));
    };
    changes.insert("a stroke on a page of the deck",
        { [page](KXEvaluationModel& model) { page(model)->setBoardData(QStringLiteral("页面的笔迹")); },
            [page](KXEvaluationModel& model) {
                return page(model)->boardData() == QStringLiteral("页面的笔迹");
            } });
    return changes;
}
} // namespace

// A signed-in account with one lesson whose material names an activity set, an evaluation set and
// a seating chart: the evaluations here run on it.
class TestRunningRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void killedEvaluationResumes();
    void changeReachesTheDiskBeforeTheClock_data();
    void changeReachesTheDiskBeforeTheClock();
    void endingsLeaveNoRunningFile_data();
    void endingsLeaveNoRunningFile();
    void repeatedWritesKeepOneSetOfBoardFiles();
    void laterStartDoesNotGoBack();
    void interruptedEvaluationStaysAsItWasLeft();
    void resumedDecksKeepTheirPictures();
    void anotherAccountGetsNothingWritten();
    void tickDuringWriteWritesAfterIt();
    void endingsWithWriteRunning_data();
    void endingsWithWriteRunning();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void nextWriteHoldsEachChange_data();
    void nextWriteHoldsEachChange();
    void writeRunningKeepsWhatItTook();
    void killedInsideFinish_data();
    void killedInsideFinish();
    void boardFilesNamedByNothingGo_data();
    void boardFilesNamedByNothingGo();
    void failedBoardFileKeepsThePreviousOne_data();
    void failedBoardFileKeepsThePreviousOne();
    void killedAfterBoardFiles_data();
    void killedAfterBoardFiles();
    void linkedBoardFolderGetsNothing_data();
    void linkedBoardFolderGetsNothing();
    void unreadableRecordRemovesNothing_data();
    void unreadableRecordRemovesNothing();
    void secondEvaluationKeepsTheFirstUntilItsEnd();
    void sharedLessonIsNotEvaluated();
    void keepForLaterWritesOnTheWorker_data();
    void keepForLaterWritesOnTheWorker();
    void endingsDuringKeepForLater_data();
    void endingsDuringKeepForLater();
    void clipKilledInItsWriteWindow_data();
    void clipKilledInItsWriteWindow();
    void thrownAwayClipsGo_data();
    void thrownAwayClipsGo();

private:
    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;
};

void TestRunningRecord::initTestCase()
{
    useShippedTemplate();
}

void TestRunningRecord::init()
{
    m_account = freshAccount();
    KxAccountDetails::instance()->setAccountId(m_account);
    m_lesson = lesson(QStringLiteral("分数的意义"), m_account);
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    QCOMPARE(helper.SaveCourse(m_lesson.data()), 0);

    using namespace MaterialFixture;
    writeDocument(
        m_lesson->id(), "activityIndicator", kActivityId, QJsonArray { QJsonObject { { "name", "讲授" } } });
    writeDocument(m_lesson->id(), "evaluationIndicator", kEvaluationId,
        QJsonArray { QJsonObject { { "name", "教学目标" },
            { "secondClassIndicatorSuit",
                QJsonArray { QJsonObject { { "name", "明确" }, { "score", 5 } } } } } });
    writeDocument(m_lesson->id(), "seatsTable", kSeatsId, threeSeats());
    const KxMaterialConfig config = templatesConfig();
    helper.SetMaterialContentSpec(m_account, m_lesson->id(), QJsonDocument(config.object()));
}

// The program is killed in the middle of a lesson; the next evaluation of the lesson finds what
// was observed and goes on from the lesson time it had reached.
void TestRunningRecord::killedEvaluationResumes()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { "--running-child", QString::number(m_account), m_lesson->id().toString() });
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForReadyRead(60000));
    QVERIFY(child.readAll().contains("observed"));
    // The observations reach the disk on their own while the lesson runs.
    QTRY_VERIFY_WITH_TIMEOUT(marksOnDisk(m_lesson->id()) == 2, 60000);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(KxDirHelper::recordDir(m_lesson->id()) + "data.json"));

    KXEvaluationModel model(m_lesson->id(), m_account);
    QVERIFY(model.interrupted());
    QVERIFY2(model.interruptedTickCount() >= 300, qPrintable(QString::number(model.interruptedTickCount())));
    const int stoppedAt = model.interruptedTickCount();
    QSignalSpy interrupted(&model, &KXEvaluationModel::interruptedChanged);
    model.start(0);
    QCOMPARE(interrupted.count(), 1);
    QVERIFY(!model.interrupted());

    QCOMPARE(model.rowCount(), 2);
    KXRecord* first = model.recordAt(0);
    QCOMPARE(first->timeTick(), 125);
    QCOMPARE(first->activity().type(), QStringLiteral("讲授"));
    QCOMPARE(first->subject(), QStringLiteral("复习导入"));
    QCOMPARE(first->textRecord()->rowCount(), 1);
    QCOMPARE(first->videoRecord()->rowCount(), 1);
    QVERIFY(QFile::exists(first->videoRecord()->filePath(0)));
    QCOMPARE(TestSupport::readFile(first->videoRecord()->filePath(0)), QByteArray("a clip"));
    QCOMPARE(model.recordAt(1)->activity().type(), QStringLiteral("提问"));
    QCOMPARE(model.seatsModel()->get(0).value("name").toString(), QStringLiteral("张三"));
    QCOMPARE(model.overallEvaluationModel()->avgScore(), QStringLiteral("4.0"));
    QCOMPARE(model.teacherMovingPointsModel()->rowCount(), 1);
    // The clock goes on from where the lesson stood, not from 00:00.
    QVERIFY(model.tickCount() >= stoppedAt);
    QSignalSpy ticks(&model, &KXEvaluationModel::tickCountChanged);
    QVERIFY(ticks.wait(5000));
    QCOMPARE(ticks.first().first().toInt(), stoppedAt + 1);
}

void TestRunningRecord::changeReachesTheDiskBeforeTheClock_data()
{
    QTest::addColumn<QByteArray>("change");
    for (const QByteArray& name : lateChanges().keys())
        QTest::newRow(name.constData()) << name;
}

// The teacher changes something and the program is killed (SIGKILL) about 3 s later, long
// before the 10 s clock of the running writes ticks: after 继续 the change is there.
void TestRunningRecord::changeReachesTheDiskBeforeTheClock()
{
    QFETCH(QByteArray, change);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { "--late-child", QString::number(m_account), m_lesson->id().toString(),
            QString::fromLatin1(change) });
    QVERIFY(child.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("changed") && child.waitForReadyRead(60000))
        said += child.readAll();
    QVERIFY2(said.contains("changed"), said.constData());
    QTest::qWait(3000);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    KXEvaluationModel model(m_lesson->id(), m_account);
    QVERIFY(model.interrupted());
    model.start(0);
    QVERIFY(model.rowCount() >= 1);
    QCOMPARE(model.recordAt(0)->timeTick(), 10);
    QVERIFY2(lateChanges().value(change).holds(model), change.constData());
    model.cancel();
}

void TestRunningRecord::endingsLeaveNoRunningFile_data()
{
    QTest::addColumn<bool>("finish");
    QTest::newRow("finish keeps the record") << true;
    QTest::newRow("cancel throws it away") << false;
}

void TestRunningRecord::endingsLeaveNoRunningFile()
{
    QFETCH(bool, finish);
    {
        KXEvaluationModel model(m_lesson->id(), m_account);
        QVERIFY(!model.interrupted());
        model.start(0);
        observe(model);
        QVERIFY(model.saveRunning());
        QVERIFY(QFile::exists(runningFile(m_lesson->id())));
        if (finish)
            model.finish();
        else
            model.cancel();
        QVERIFY(!QFile::exists(runningFile(m_lesson->id())));
        QVERIFY(!model.saveRunning());
    }
    const QString dataFile = KxDirHelper::recordDir(m_lesson->id()) + "data.json";
    QCOMPARE(QFile::exists(dataFile), finish);
    // No board data file is left that the record does not name.
    QStringList named;
    if (finish) {
        const QJsonObject top = QJsonDocument::fromJson(TestSupport::readFile(dataFile)).object();
        QStringList all;
        const std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& value) {
            if (value.isArray())
                for (const QJsonValue& v : value.toArray())
                    walk(v);
            if (!value.isObject())
                return;
            const QJsonObject object = value.toObject();
            if (object.value("path") == "mutidata")
                all << object.value("name").toString();
            for (const QJsonValue& v : object)
                walk(v);
        };
        walk(top);
        all.sort();
        named = all;
    }
    QCOMPARE(boardFiles(m_lesson->id()), named);
    KXEvaluationModel next(m_lesson->id(), m_account);
    QVERIFY(!next.interrupted());
    QCOMPARE(next.interruptedTickCount(), 0);
}

void TestRunningRecord::repeatedWritesKeepOneSetOfBoardFiles()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    model.start(0);
    observe(model);
    QVERIFY(model.saveRunning());
    const QStringList once = boardFiles(m_lesson->id());
    QVERIFY(!once.isEmpty());
    for (int i = 0; i < 3; ++i)
        QVERIFY(model.saveRunning());
    QCOMPARE(boardFiles(m_lesson->id()).size(), once.size());
}

// A second start of the same model keeps the marks made since the last write.
void TestRunningRecord::laterStartDoesNotGoBack()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    model.start(0);
    observe(model);
    QVERIFY(model.saveRunning());
    model.setTickCount(400);
    model.add();
    model.start(0);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.tickCount(), 0);
}

// Left to go on with later: what was observed up to the moment it was left is on disk at once,
// the clock and the writing stop there, and the lesson's next model resumes from that time. An
// evaluation never started cannot be left so.
void TestRunningRecord::interruptedEvaluationStaysAsItWasLeft()
{
    {
        KXEvaluationModel idle(m_lesson->id(), m_account);
        QVERIFY(!idle.interrupt());
        QVERIFY(!QFile::exists(runningFile(m_lesson->id())));
    }
    KXEvaluationModel model(m_lesson->id(), m_account);
    model.start(0);
    observe(model);
    model.setTickCount(320);
    model.add();
    QVERIFY(model.interrupt());
    QCOMPARE(marksOnDisk(m_lesson->id()), 3);
    const QByteArray left = TestSupport::readFile(runningFile(m_lesson->id()));
    // Nothing more reaches the disk, and the clock stands.
    QSignalSpy ticks(&model, &KXEvaluationModel::tickCountChanged);
    QVERIFY(!model.saveRunning());
    QVERIFY(!ticks.wait(2500));
    QCOMPARE(model.tickCount(), 320);
    QCOMPARE(TestSupport::readFile(runningFile(m_lesson->id())), left);

    KXEvaluationModel next(m_lesson->id(), m_account);
    QVERIFY(next.interrupted());
    QCOMPARE(next.interruptedTickCount(), 320);
    next.start(0);
    QCOMPARE(next.rowCount(), 3);
    QCOMPARE(next.tickCount(), 320);
}

// Two decks, the first converted before the evaluation was interrupted: the next evaluation lists
// both before its start, the first with its pictures (not to be converted again); the second,
// converted before 继续, keeps its pictures through the start as well.
void TestRunningRecord::resumedDecksKeepTheirPictures()
{
    KxMaterialConfig config = MaterialFixture::templatesConfig();
    const QStringList names { QStringLiteral("第一课.pptx"), QStringLiteral("第二课.pptx") };
    QJsonArray entries;
    for (const QString& name : names) {
        QVERIFY(TestSupport::writeFile(
            KxDirHelper::materialDir(m_lesson->id()) + "originalCoursewares/" + name, "pptx"));
        entries.append(KxMaterialConfig::coursewareEntry(name));
    }
    config.setOriginalCoursewares(entries);
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    helper.SetMaterialContentSpec(m_account, m_lesson->id(), QJsonDocument(config.object()));
    const auto convert = [&](KXCoursewareModel* decks, int index, int pictures) {
        const QUrl folder = decks->createCoursewareDirectoryUrl(m_lesson->id());
        for (int n = 1; n <= pictures; ++n)
            QVERIFY(
                TestSupport::writeFile(folder.toLocalFile() + QStringLiteral("幻灯片%1.JPG").arg(n), "jpeg"));
        decks->addCourseware(decks->coursewareList().at(index)->url(), folder);
    };

    {
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(0);
        QCOMPARE(model.coursewareModel()->coursewareList().size(), 2);
        convert(model.coursewareModel(), 0, 3);
        model.add();
        QVERIFY(model.interrupt());
    }

    KXEvaluationModel next(m_lesson->id(), m_account);
    QVERIFY(next.interrupted());
    next.listCoursewares();
    KXCoursewareModel* decks = next.coursewareModel();
    QCOMPARE(decks->coursewareList().size(), 2);
    // addCourseware appended the converted deck: the waiting one comes first.
    KXCourseware* waiting = decks->coursewareList().at(0);
    KXCourseware* first = decks->coursewareList().at(1);
    QCOMPARE(waiting->name(), names.at(1));
    QVERIFY(waiting->pages().isEmpty());
    QVERIFY(!waiting->url().isEmpty());
    QCOMPARE(first->name(), names.at(0));
    QCOMPARE(first->pages().size(), 3);
    for (QObject* page : first->pages())
        QVERIFY(QFile::exists(static_cast<KXCoursewarePage*>(page)->url().toLocalFile()));

    convert(decks, 0, 2);
    const QList<KXCourseware*> before = decks->coursewareList();
    QCOMPARE(before.size(), 2);
    next.start(0);
    QCOMPARE(next.rowCount(), 1);
    QCOMPARE(decks->coursewareList(), before);
    QCOMPARE(before.at(0)->pages().size(), 3);
    QCOMPARE(before.at(1)->pages().size(), 2);
    next.cancel();
}

// Another account signed in while the evaluation runs: nothing of it goes into that account's
// folders, and the first account's running record stays as it was.
void TestRunningRecord::anotherAccountGetsNothingWritten()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    model.start(0);
    observe(model);
    QVERIFY(model.saveRunning());
    const QByteArray before = TestSupport::readFile(runningFile(m_lesson->id()));
    const int other = freshAccount();
    KxAccountDetails::instance()->setAccountId(other);
    model.add();
    QVERIFY(!model.saveRunning());
    QVERIFY(!QFile::exists(runningFile(m_lesson->id())));
    QVERIFY(boardFiles(m_lesson->id()).isEmpty());
    KxAccountDetails::instance()->setAccountId(m_account);
    QCOMPARE(TestSupport::readFile(runningFile(m_lesson->id())), before);
}

// The 10 s tick comes while the write before it still runs: the page is not held up, and once
// that write has ended the next one takes the evaluation as it stands then.
void TestRunningRecord::tickDuringWriteWritesAfterIt()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    WriteGate gate;
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    model.start(0);
    QVERIFY(gate.entered());
    // The first write of the evaluation waits on the worker thread; the teacher marks meanwhile.
    observe(model);
    QVERIFY(QMetaObject::invokeMethod(&model, "saveRunningSoon"));
    QVERIFY(QMetaObject::invokeMethod(&model, "saveRunningSoon"));
    QCOMPARE(saved.count(), 0);
    QVERIFY(!QFile::exists(runningFile(m_lesson->id())));

    gate.letGo(1);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    QCOMPARE(saved.at(0).at(0).toBool(), true);
    QCOMPARE(marksOnDisk(m_lesson->id()), 0);
    // One write follows for the two ticks, with what was marked while the first one ran.
    QVERIFY(gate.entered());
    gate.letGo(1);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, 60000);
    QCOMPARE(saved.at(1).at(0).toBool(), true);
    QCOMPARE(marksOnDisk(m_lesson->id()), 2);
    QCoreApplication::processEvents();
    QCOMPARE(saved.count(), 2);
    // The first write's courseware and overall board data files went with it.
    QCOMPARE(boardFiles(m_lesson->id()), namedBoards(runningFile(m_lesson->id())));
}

void TestRunningRecord::endingsWithWriteRunning_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("finish") << "finish";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("saveRunning") << "saveRunning";
    QTest::newRow("model destroyed") << "destroyed";
}

// An ending comes while a running write runs and another one is due: the ending lets the running
// write end first, and nothing of either write lands after it.
void TestRunningRecord::endingsWithWriteRunning()
{
    QFETCH(QString, ending);
    const QUuid lesson = m_lesson->id();
    const QString dataFile = KxDirHelper::recordDir(lesson) + "data.json";
    QScopedPointer<KXEvaluationModel> model(new KXEvaluationModel(lesson, m_account));
    WriteGate gate;
    QSignalSpy saved(model.data(), &KXEvaluationModel::runningSaved);
    gate.letGo(1);
    model->start(0);
    QVERIFY(gate.entered());
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    observe(*model);
    QVERIFY(QMetaObject::invokeMethod(model.data(), "saveRunningSoon"));
    QVERIFY(gate.entered());
    // Changed after the running write took its snapshot, with one more write due.
    model->recordAt(1)->setSubject(QStringLiteral("后来补的"));
    QVERIFY(QMetaObject::invokeMethod(model.data(), "saveRunningSoon"));
    gate.letGo(1);

    if (ending == "finish") {
        model->finish();
        QCOMPARE(saved.count(), 2);
    } else if (ending == "cancel") {
        model->cancel();
        QCOMPARE(saved.count(), 2);
    } else if (ending == "saveRunning") {
        QVERIFY(model->saveRunning());
        QCOMPARE(saved.count(), 3);
    }
    model.reset();
    QCoreApplication::processEvents();

    const QJsonObject running = QJsonDocument::fromJson(TestSupport::readFile(runningFile(lesson))).object();
    const QJsonArray marks = running.value("evaluationRecord").toObject().value("records").toArray();
    if (ending == "finish") {
        QVERIFY(!QFile::exists(runningFile(lesson)));
        const QJsonObject top = QJsonDocument::fromJson(TestSupport::readFile(dataFile)).object();
        const QJsonArray finished = top.value("evaluationRecord").toObject().value("records").toArray();
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).toObject().value("subject").toString(), QStringLiteral("后来补的"));
        QCOMPARE(boardFiles(lesson), namedBoards(dataFile));
    } else if (ending == "cancel") {
        QVERIFY(!QFile::exists(runningFile(lesson)));
        QVERIFY(!QFile::exists(dataFile));
        QCOMPARE(boardFiles(lesson), QStringList());
    } else {
        QVERIFY(!QFile::exists(dataFile));
        QCOMPARE(marks.size(), 2);
        // The explicit write has the change; a model destroyed keeps the write that ran, whole.
        QCOMPARE(marks.at(1).toObject().value("subject").toString(),
            ending == "saveRunning" ? QStringLiteral("后来补的") : QString());
        QCOMPARE(boardFiles(lesson), namedBoards(runningFile(lesson)));
    }
    // No half-written board data file is left behind.
    QCOMPARE(allBoardFolderFiles(lesson), boardFiles(lesson));

    gate.letGo(1000);
    KXEvaluationModel next(lesson, m_account);
    QCOMPARE(next.interrupted(), ending == "saveRunning" || ending == "destroyed");
    if (next.interrupted()) {
        next.start(0);
        QCOMPARE(next.rowCount(), 2);
        QCOMPARE(next.recordAt(0)->textRecord()->rowCount(), 1);
        QCOMPARE(next.recordAt(0)->videoRecord()->rowCount(), 1);
        QCOMPARE(next.overallEvaluationModel()->avgScore(), QStringLiteral("4.0"));
        next.cancel();
    }
}

void TestRunningRecord::failedWriteIsReported_data()
{
    QTest::addColumn<bool>("boardFile");
    QTest::newRow("running record file") << false;
    QTest::newRow("board data file of a mark") << true;
}

// A running write that cannot put a file in place says so, leaves the running record file it
// did not replace as it was, and the next tick tries again.
void TestRunningRecord::failedWriteIsReported()
{
    QFETCH(bool, boardFile);
    KXEvaluationModel model(m_lesson->id(), m_account);
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    model.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    QCOMPARE(saved.at(0).at(0).toBool(), true);
    observe(model);

    // A folder stands where the file goes.
    const QString running = runningFile(m_lesson->id());
    const QByteArray before = TestSupport::readFile(running);
    const QString blocked = boardFile
        ? KXBoardDataSerializationHelper::filePath(m_lesson->id(), model.recordAt(0)->guid())
        : running;
    if (!boardFile)
        QVERIFY(QFile::remove(running));
    QVERIFY(QDir().mkpath(blocked + "/inside"));
    const LogReader::Mark mark;
    QVERIFY(QMetaObject::invokeMethod(&model, "saveRunningSoon"));
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, 60000);
    QCOMPARE(saved.at(1).at(0).toBool(), false);
    QCOMPARE(mark.since().filter("KXEvaluationModel::saveRunning"),
        QStringList { QStringLiteral("KXEvaluationModel::saveRunning, 保存到文件失败") });
    if (boardFile) {
        QCOMPARE(TestSupport::readFile(running), before);
        for (const QString& name : namedBoards(running))
            QVERIFY2(QFileInfo(KxDirHelper::mutidataDir(m_lesson->id()) + name).isFile(), qPrintable(name));
    }
    QVERIFY(!model.saveRunning());
    QCOMPARE(saved.count(), 3);

    QVERIFY(QDir(blocked).removeRecursively());
    QVERIFY(QMetaObject::invokeMethod(&model, "saveRunningSoon"));
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 4, 60000);
    QCOMPARE(saved.at(3).at(0).toBool(), true);
    QCOMPARE(marksOnDisk(m_lesson->id()), 2);
    for (const QString& name : namedBoards(running))
        QVERIFY2(QFileInfo(KxDirHelper::mutidataDir(m_lesson->id()) + name).isFile(), qPrintable(name));
    model.cancel();
}

void TestRunningRecord::killedInsideFinish_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("committed");
    QTest::newRow("after the record took the running record's place") << "replaced" << true;
    QTest::newRow("after the record was committed, before the lesson was marked") << "committed" << true;
    QTest::newRow("before the record was committed") << "marked" << false;
}

// The program is killed inside 结束: after the running record said which record replaces it,
// before or after that record was committed. The next evaluation of the lesson offers what is
// newest and never goes back behind a finished record; giving up a later evaluation leaves every
// file of the finished record.
void TestRunningRecord::killedInsideFinish()
{
    QFETCH(QString, step);
    QFETCH(bool, committed);
    const QUuid lesson = m_lesson->id();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { "--finish-child", QString::number(m_account), lesson.toString(), step });
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(QFile::exists(dataFile(lesson)), committed);
    QVERIFY(QFile::exists(runningFile(lesson)));
    const QStringList clips = clipFiles(lesson);
    QCOMPARE(clips.size(), 1);

    KXEvaluationModel model(lesson, m_account);
    // A committed record marks the lesson finished, also when the kill came first.
    QCOMPARE(finishedFlag(m_account, lesson), committed ? 1 : 0);
    if (!committed) {
        // The running record holds the evaluation as 结束 found it, and goes on.
        QVERIFY(model.interrupted());
        QCOMPARE(model.interruptedTickCount(), 400);
        QVERIFY(m_lesson->evaluationInterrupted());
        model.start(0);
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(model.finish());
        QCOMPARE(timeLineOf(dataFile(lesson)), qMakePair(400, 3));
        QVERIFY(!QFile::exists(runningFile(lesson)));
        QCOMPARE(boardFiles(lesson), namedBoards(dataFile(lesson)));
        return;
    }
    // The finished record replaced the running one: nothing older is offered, and the running
    // record is gone with it.
    QVERIFY(!model.interrupted());
    QCOMPARE(model.interruptedTickCount(), 0);
    QVERIFY(!m_lesson->evaluationInterrupted());
    QVERIFY(!QFile::exists(runningFile(lesson)));
    QCOMPARE(timeLineOf(dataFile(lesson)), qMakePair(400, 3));
    const QByteArray finished = TestSupport::readFile(dataFile(lesson));
    const QStringList named = namedBoards(dataFile(lesson));
    QVERIFY(!named.isEmpty());
    QCOMPARE(boardFiles(lesson), named);

    // A later evaluation given up (放弃) takes nothing of the finished record with it.
    model.start(0);
    QCOMPARE(model.rowCount(), 0);
    model.add();
    QVERIFY(model.saveRunning());
    model.cancel();
    QCOMPARE(TestSupport::readFile(dataFile(lesson)), finished);
    QCOMPARE(boardFiles(lesson), named);
    QCOMPARE(clipFiles(lesson), clips);
    KXEvaluationModel preview(lesson, m_account);
    QVERIFY(!preview.interrupted());
    QVERIFY(preview.FromRecord(QJsonDocument::fromJson(finished)));
    QCOMPARE(preview.rowCount(), 3);
    QCOMPARE(preview.recordAt(0)->videoRecord()->rowCount(), 1);
    QCOMPARE(preview.recordAt(0)->textRecord()->rowCount(), 1);
}

void TestRunningRecord::boardFilesNamedByNothingGo_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("resumed") << "resume";
    QTest::newRow("finished") << "finish";
    QTest::newRow("given up") << "cancel";
}

// Board data files that killed writes left (named by no record) go when the evaluation resumes,
// finishes or is given up; those the finished record or the running record names stay, and so
// does everything that is no plain file of the board data folder.
void TestRunningRecord::boardFilesNamedByNothingGo()
{
    QFETCH(QString, road);
    const QUuid lesson = m_lesson->id();
    {
        // An earlier evaluation of the lesson, finished.
        KXEvaluationModel earlier(lesson, m_account);
        earlier.start(0);
        observe(earlier);
        QVERIFY(earlier.finish());
    }
    const QStringList finished = namedBoards(dataFile(lesson));
    const QString boardDir = KxDirHelper::mutidataDir(lesson);
    const QString outside = KxDirHelper::recordDir(lesson) + "outside.json";
    const auto plant = [&] {
        TestSupport::writeFile(boardDir + QUuid::createUuid().toString() + ".json", "{\"noteData\":\"a\"}");
        TestSupport::writeFile(boardDir + QUuid::createUuid().toString() + ".json", "{}");
        TestSupport::writeFile(boardDir + "inner/kept.json", "kept");
        TestSupport::writeFile(outside, "outside");
        QFile::link(outside, boardDir + "link.json");
    };
    const auto onlyNamed = [&](const QStringList& named) {
        QStringList expected = named;
        expected << "link.json";
        expected.sort();
        expected.removeDuplicates();
        QCOMPARE(boardFiles(lesson), expected);
        QCOMPARE(TestSupport::readFile(boardDir + "inner/kept.json"), QByteArray("kept"));
        QCOMPARE(TestSupport::readFile(outside), QByteArray("outside"));
    };

    if (road == "resume") {
        {
            KXEvaluationModel left(lesson, m_account);
            left.start(0);
            observe(left);
            QVERIFY(left.interrupt());
        }
        plant();
        KXEvaluationModel resumed(lesson, m_account);
        QVERIFY(resumed.interrupted());
        QSignalSpy saved(&resumed, &KXEvaluationModel::runningSaved);
        resumed.start(0);
        QCOMPARE(resumed.rowCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
        onlyNamed(finished + namedBoards(runningFile(lesson)));
        resumed.cancel();
        onlyNamed(finished);
        return;
    }
    KXEvaluationModel model(lesson, m_account);
    model.start(0);
    observe(model);
    QVERIFY(model.saveRunning());
    // A report built while the evaluation runs, say, or a write killed before.
    plant();
    if (road == "finish") {
        QVERIFY(model.finish());
        onlyNamed(namedBoards(dataFile(lesson)));
    } else {
        model.cancel();
        onlyNamed(finished);
    }
}

void TestRunningRecord::failedBoardFileKeepsThePreviousOne_data()
{
    QTest::addColumn<bool>("finish");
    QTest::newRow("running write") << false;
    QTest::newRow("finish") << true;
}

// The overall evaluation's board data file gets a new name at every write; when the new one
// cannot be written (a full disk), the write says so and the previous one stays, named by the
// record on disk. A finish then keeps nothing and marks nothing, and succeeds once the disk has
// room.
void TestRunningRecord::failedBoardFileKeepsThePreviousOne()
{
    QFETCH(bool, finish);
    const QUuid lesson = m_lesson->id();
    KXEvaluationModel model(lesson, m_account);
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    model.start(0);
    observe(model);
    model.overallEvaluationModel()->setBoardData(QStringLiteral("第一版笔迹"));
    QVERIFY(model.saveRunning());
    const QByteArray before = TestSupport::readFile(runningFile(lesson));
    const QStringList named = namedBoards(runningFile(lesson));
    const auto previousStays = [&] {
        QCOMPARE(TestSupport::readFile(runningFile(lesson)), before);
        for (const QString& name : named)
            QVERIFY2(QFileInfo(KxDirHelper::mutidataDir(lesson) + name).isFile(), qPrintable(name));
        QCOMPARE(overallNote(lesson, runningFile(lesson)), QStringLiteral("第一版笔迹"));
    };

    const QString large(2 * 1024 * 1024, QLatin1Char('x'));
    model.overallEvaluationModel()->setBoardData(large);
    {
        const FileSizeLimit limit(512 * 1024);
        if (!finish) {
            QVERIFY(!model.saveRunning());
            QCOMPARE(saved.last().first().toBool(), false);
        } else {
            QSignalSpy failures(&model, &KXEvaluationModel::finishFailureChanged);
            QVERIFY(!model.finish());
            QCOMPARE(failures.count(), 1);
            QVERIFY2(model.finishFailure().startsWith(QStringLiteral("写白板笔迹文件失败: ")),
                qPrintable(model.finishFailure()));
            QVERIFY(!QFile::exists(dataFile(lesson)));
            QCOMPARE(rows(m_account,
                         QString("SELECT IsFinish FROM KxCourseRecord WHERE CourseGuid = '%1'")
                             .arg(lesson.toString()))
                         .value(0)
                         .value("IsFinish")
                         .toInt(),
                0);
        }
    }
    previousStays();
    // The evaluation goes on, and is kept once the disk takes it.
    QCOMPARE(model.rowCount(), 2);
    if (!finish) {
        QVERIFY(model.saveRunning());
        model.cancel();
        return;
    }
    QVERIFY(model.saveRunning());
    QVERIFY(model.finish());
    QCOMPARE(model.finishFailure(), QString());
    QCOMPARE(overallNote(lesson, dataFile(lesson)), large);
    QCOMPARE(boardFiles(lesson), namedBoards(dataFile(lesson)));
}

void TestRunningRecord::killedAfterBoardFiles_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("running write") << "running";
    QTest::newRow("finish") << "finish";
}

// The program is killed once a write has put its board data files on disk, before the record
// file that names them: the record on disk is the one before, and so is every file it names. A
// mark drawn on since is resumed as it was before the drawing, never with the newer drawing under
// the older record.
void TestRunningRecord::killedAfterBoardFiles()
{
    QFETCH(QString, road);
    const QUuid lesson = m_lesson->id();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { "--boards-child", QString::number(m_account), lesson.toString(), road });
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(dataFile(lesson)));
    for (const QString& name : namedBoards(runningFile(lesson)))
        QVERIFY2(QFileInfo(KxDirHelper::mutidataDir(lesson) + name).isFile(), qPrintable(name));

    KXEvaluationModel model(lesson, m_account);
    QVERIFY(model.interrupted());
    model.start(1, 300);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.recordAt(0)->mutidata(), QStringLiteral("第一版笔迹"));
    QCOMPARE(model.recordAt(1)->mutidata(), QStringLiteral("第二个标记"));
    // The files of the killed write are named by nothing and go with the next write.
    QVERIFY(model.saveRunning());
    QCOMPARE(boardFiles(lesson), namedBoards(runningFile(lesson)));
    model.cancel();
}

void TestRunningRecord::linkedBoardFolderGetsNothing_data()
{
    QTest::addColumn<bool>("finish");
    QTest::newRow("running write") << false;
    QTest::newRow("finish") << true;
}

// The lesson's board data folder is a link to a folder elsewhere: no write puts a file through
// it, and each says so; the evaluation goes on.
void TestRunningRecord::linkedBoardFolderGetsNothing()
{
    QFETCH(bool, finish);
    const QUuid lesson = m_lesson->id();
    const QString outside = KxDirHelper::dataDir() + "/outside-" + QUuid::createUuid().toString();
    QVERIFY(QDir().mkpath(outside));
    const QString boardDir = KxDirHelper::recordDir(lesson) + KxRecordFolder::boardFolderName();
    QDir(boardDir).removeRecursively();
    QVERIFY(QFile::link(outside, boardDir));
    const auto nothingOutside = [&] {
        QCOMPARE(
            QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    };

    KXEvaluationModel model(lesson, m_account);
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    model.start(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    observe(model);
    if (!finish) {
        QVERIFY(!model.saveRunning());
        QCOMPARE(saved.last().first().toBool(), false);
    } else {
        QVERIFY(!model.finish());
        QVERIFY2(model.finishFailure().startsWith(QStringLiteral("白板笔迹文件夹是一个链接, 不往里写: ")),
            qPrintable(model.finishFailure()));
        QVERIFY(!QFile::exists(dataFile(lesson)));
        QCOMPARE(finishedFlag(m_account, lesson), 0);
    }
    // Nor does the report, which writes the overall evaluation's board data anew.
    model.getReportJson(QVariant::fromValue<QObject*>(m_lesson.data()));
    nothingOutside();
    QVERIFY(QFileInfo(boardDir).isSymLink());
    QCOMPARE(model.rowCount(), 2);
    model.cancel();
    nothingOutside();
}

void TestRunningRecord::unreadableRecordRemovesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray("{\"evaluationRecord\":{\"tickCount\":3");
    QTest::newRow("no object") << QByteArray("[1, 2, 3]");
    QTest::newRow("a folder in its place") << QByteArray();
}

// The finished record on disk cannot be read when an evaluation starts: what it names is not
// known, so an evaluation that starts, writes and is given up removes none of the board data
// files.
void TestRunningRecord::unreadableRecordRemovesNothing()
{
    QFETCH(QByteArray, content);
    const QUuid lesson = m_lesson->id();
    {
        KXEvaluationModel earlier(lesson, m_account);
        earlier.start(1, 0);
        observe(earlier);
        QVERIFY(earlier.finish());
    }
    const QStringList named = namedBoards(dataFile(lesson));
    QVERIFY(!named.isEmpty());
    const QMap<QString, QByteArray> before = boardContents(lesson, named);
    QVERIFY(QFile::remove(dataFile(lesson)));
    if (content.isEmpty())
        QVERIFY(QDir().mkpath(dataFile(lesson) + "/inside"));
    else
        QVERIFY(TestSupport::writeFile(dataFile(lesson), content));

    KXEvaluationModel model(lesson, m_account);
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    model.start(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    QCOMPARE(boardContents(lesson, named), before);
    observe(model);
    QVERIFY(model.saveRunning());
    model.add();
    QVERIFY(model.saveRunning());
    QCOMPARE(boardContents(lesson, named), before);
    model.cancel();
    QCOMPARE(boardContents(lesson, named), before);
}

// 评课 on a lesson evaluated before says so (the record's marks and length) and what a new
// evaluation does to it; the record stays whole through a new evaluation, given up or written to
// its running record, until a new evaluation's 结束 replaces it, as its question says.
void TestRunningRecord::secondEvaluationKeepsTheFirstUntilItsEnd()
{
    const QUuid lesson = m_lesson->id();
    {
        KXEvaluationModel first(lesson, m_account);
        QCOMPARE(first.earlierRecord(), QString());
        QCOMPARE(first.earlierRecordNotice(), QString());
        QVERIFY(!first.finishQuestion(QStringLiteral("2 个标记")).contains(QStringLiteral("替换")));
        first.start(1, 0);
        observe(first);
        QVERIFY(first.finish());
    }
    const QByteArray finished = TestSupport::readFile(dataFile(lesson));
    const QStringList named = namedBoards(dataFile(lesson));
    const QMap<QString, QByteArray> boards = boardContents(lesson, named);
    const auto firstStaysWhole = [&] {
        QCOMPARE(TestSupport::readFile(dataFile(lesson)), finished);
        QCOMPARE(boardContents(lesson, named), boards);
    };

    KXEvaluationModel model(lesson, m_account);
    const QString earlier = QStringLiteral("2 个标记, 时长 05:00");
    QCOMPARE(model.earlierRecord(), earlier);
    QVERIFY2(model.earlierRecordNotice().contains(earlier), qPrintable(model.earlierRecordNotice()));
    QVERIFY(model.earlierRecordNotice().contains(QStringLiteral("查看")));
    QVERIFY(model.earlierRecordNotice().contains(QStringLiteral("重新评课")));
    QVERIFY2(model.finishQuestion(QStringLiteral("1 个标记"))
                 .contains(QStringLiteral("替换本课之前的评课记录 (%1)").arg(earlier)),
        qPrintable(model.finishQuestion(QStringLiteral("1 个标记"))));

    model.start(1, 0);
    model.setTickCount(14);
    model.add();
    QVERIFY(model.saveRunning());
    firstStaysWhole();
    model.cancel();
    firstStaysWhole();

    model.start(1, 0);
    model.setTickCount(14);
    model.add();
    model.recordAt(0)->setMutidata(QStringLiteral("新的笔迹"));
    QVERIFY(model.saveRunning());
    firstStaysWhole();
    QSignalSpy changed(&model, &KXEvaluationModel::earlierRecordChanged);
    QVERIFY(model.finish());
    QCOMPARE(timeLineOf(dataFile(lesson)), qMakePair(14, 1));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.earlierRecord(), QStringLiteral("1 个标记, 时长 00:14"));
    QCOMPARE(boardFiles(lesson), namedBoards(dataFile(lesson)));
}

// A lesson a colleague shared is not evaluated, whichever page asks: no model is made for it,
// none of another lesson stays published, and the refusal says why.
void TestRunningRecord::sharedLessonIsNotEvaluated()
{
    KxCourseModel* courses = KxCourseModel::instance();
    m_lesson->setIsPrivate(true);
    QVERIFY(courses->evaluateCourse(m_lesson.data()));
    QVERIFY(qobject_cast<KXEvaluationModel*>(m_lesson->evaluationModel()));
    QCOMPARE(courses->evaluationRefusal(m_lesson.data()), QString());

    const QSharedPointer<KxCourseDetails> shared = lesson(QStringLiteral("同事的课"), m_account + 1000);
    shared->setIsPrivate(false);
    QVERIFY(!courses->evaluateCourse(shared.data()));
    QVERIFY(!qobject_cast<KXEvaluationModel*>(shared->evaluationModel()));
    QCOMPARE(qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel()), nullptr);
    QCOMPARE(courses->evaluationRefusal(shared.data()),
        QStringLiteral("这节课是同事分享的, 只能查看报告, 不能评课"));
}

void TestRunningRecord::keepForLaterWritesOnTheWorker_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("kept") << false;
    QTest::newRow("full disk") << true;
}

// 保存并关闭 and 保留并返回 write on the worker thread: the page gets its answer at once and goes
// on while the write runs, `saving` says so, and the outcome follows. Kept, the evaluation stays
// as it was left (clock stopped) for the next 评课; not kept, it runs on and the page says why.
void TestRunningRecord::keepForLaterWritesOnTheWorker()
{
    QFETCH(bool, fullDisk);
    const QUuid lesson = m_lesson->id();
    KXEvaluationModel model(lesson, m_account);
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    QSignalSpy kept(&model, &KXEvaluationModel::keptForLater);
    QSignalSpy saving(&model, &KXEvaluationModel::savingChanged);
    model.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    observe(model);
    if (fullDisk) {
        model.overallEvaluationModel()->setBoardData(QString(2 * 1024 * 1024, QLatin1Char('x')));
        const FileSizeLimit limit(512 * 1024);
        QVERIFY(model.keepForLater());
        QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 60000);
        QCOMPARE(kept.first().first().toBool(), false);
        QVERIFY(!model.saving());
        QVERIFY2(model.savingFailure().startsWith(QStringLiteral("评课没有保存下来: 写白板笔迹文件失败: ")),
            qPrintable(model.savingFailure()));
        // The evaluation runs on.
        QSignalSpy ticks(&model, &KXEvaluationModel::tickCountChanged);
        QVERIFY(ticks.wait(5000));
        model.cancel();
        return;
    }
    WriteGate gate;
    QVERIFY(model.keepForLater());
    // Back while the write is held on the worker.
    QVERIFY(gate.entered());
    QVERIFY(model.saving());
    QCOMPARE(saving.count(), 1);
    QVERIFY(!model.keepForLater());
    const int left = model.tickCount();
    QTest::qWait(1200);
    QCOMPARE(kept.count(), 0);
    QCOMPARE(model.tickCount(), left);
    gate.letGo(1);
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 60000);
    QCOMPARE(kept.first().first().toBool(), true);
    QVERIFY(!model.saving());
    QCOMPARE(saving.count(), 2);
    QCOMPARE(model.savingFailure(), QString());
    QCOMPARE(timeLineOf(runningFile(lesson)), qMakePair(left, 2));
    QTest::qWait(1200);
    QCOMPARE(model.tickCount(), left);
    KXEvaluationModel next(lesson, m_account);
    QVERIFY(next.interrupted());
    QCOMPARE(next.interruptedTickCount(), left);
}

void TestRunningRecord::endingsDuringKeepForLater_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("finish") << "finish";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("model destroyed") << "destroyed";
}

// 结束, 放弃 or the end of the model while the write of 保存并关闭 runs: the ending overtakes it,
// nothing is announced as kept, and what is left on disk is whole (the record, nothing, or the
// evaluation as it was left).
void TestRunningRecord::endingsDuringKeepForLater()
{
    QFETCH(QString, ending);
    const QUuid lesson = m_lesson->id();
    QScopedPointer<KXEvaluationModel> model(new KXEvaluationModel(lesson, m_account));
    QSignalSpy saved(model.data(), &KXEvaluationModel::runningSaved);
    QSignalSpy kept(model.data(), &KXEvaluationModel::keptForLater);
    model->start(0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    observe(*model);
    WriteGate gate;
    QVERIFY(model->keepForLater());
    QVERIFY(gate.entered());
    QVERIFY(model->saving());
    const int left = model->tickCount();
    gate.letGo(1);

    if (ending == "finish") {
        QVERIFY(model->finish());
        QVERIFY(!model->saving());
        QCOMPARE(model->finishFailure(), QString());
    } else if (ending == "cancel") {
        model->cancel();
        QVERIFY(!model->saving());
    }
    model.reset();
    QCoreApplication::processEvents();
    QCOMPARE(kept.count(), 0);

    gate.letGo(1000);
    QCOMPARE(QFile::exists(runningFile(lesson)), ending == "destroyed");
    QCOMPARE(QFile::exists(dataFile(lesson)), ending == "finish");
    if (ending == "finish")
        QCOMPARE(timeLineOf(dataFile(lesson)).second, 2);
    QCOMPARE(allBoardFolderFiles(lesson),
        boardFiles(lesson)); // no half-written board data file
    KXEvaluationModel next(lesson, m_account);
    QCOMPARE(next.interrupted(), ending == "destroyed");
    if (next.interrupted())
        QCOMPARE(next.interruptedTickCount(), left);
}

void TestRunningRecord::nextWriteHoldsEachChange_data()
{
    QTest::addColumn<TimeLineChange>("change");
    // Where the running record file shows the change: a path into the record object of `row`, or
    // after "board:" into that record's board data file.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("expected");

    auto activity = [](int row) {
        return [row](KXEvaluationModel& m) -> KXActivity& { return m.recordAt(row)->activity(); };
    };
    auto track = [](KXEvaluationModel& m, int row) {
        return static_cast<KXSeatsTrack*>(m.recordAt(row)->activity().seatsTrack());
    };
    const auto act = activity(2);

    QTest::newRow("activity type") << TimeLineChange([=](KXEvaluationModel& m) {
        act(m).setType(QStringLiteral("讨论"));
    }) << 2 << "type" << QJsonValue(QStringLiteral("讨论"));
    QTest::newRow("activity role") << TimeLineChange([=](KXEvaluationModel& m) { act(m).setRole(2); }) << 2
                                   << "role" << QJsonValue(2);
    QTest::newRow("teacher's score") << TimeLineChange([=](KXEvaluationModel& m) {
        act(m).setTeacherLeadScore(4);
    }) << 2 << "teacherleadscore" << QJsonValue(4);
    QTest::newRow("students' score") << TimeLineChange([=](KXEvaluationModel& m) {
        act(m).setStudentEchoScore(3);
    }) << 2 << "studentEchoScore" << QJsonValue(3);
    QTest::newRow("second-level type") << TimeLineChange([=](KXEvaluationModel& m) {
        act(m).setTypeIndex(1);
        act(m).setTypeSecondIndex(2);
        act(m).setTypeSecond(QStringLiteral("小组讨论"));
    }) << 2 << "typesecond" << QJsonValue(QStringLiteral("小组讨论"));
    QTest::newRow("activity handed in (setAction)") << TimeLineChange([](KXEvaluationModel& m) {
        KXActivity other;
        other.setType(QStringLiteral("练习"));
        other.setRole(1);
        m.recordAt(3)->setAction(&other);
    }) << 3 << "type" << QJsonValue(QStringLiteral("练习"));
    QTest::newRow("seat track end point") << TimeLineChange([=](KXEvaluationModel& m) {
        track(m, 2)->setEndingType(KXSeatsTrack::Student);
        track(m, 2)->setStudentNumberB(3);
    }) << 2 << "studentNumberB" << QJsonValue(3);
    QTest::newRow("seat track handed in (setSeatsTrack)") << TimeLineChange([](KXEvaluationModel& m) {
        KXSeatsTrack other;
        other.setStartingType(KXSeatsTrack::Teacher);
        other.setEndingType(KXSeatsTrack::AllStudents);
        m.recordAt(3)->activity().setSeatsTrack(&other);
    }) << 3 << "endingType" << QJsonValue(int(KXSeatsTrack::AllStudents));
    QTest::newRow("subject") << TimeLineChange([](KXEvaluationModel& m) {
        m.recordAt(3)->setSubject(QStringLiteral("板演"));
    }) << 3 << "subject" << QJsonValue(QStringLiteral("板演"));
    QTest::newRow("flag") << TimeLineChange([](KXEvaluationModel& m) { m.recordAt(2)->setIsMarked(true); })
                          << 2 << "ismarked" << QJsonValue(true);
    QTest::newRow("media flag") << TimeLineChange([](KXEvaluationModel& m) { m.checkRecordMutiData(); }) << 2
                                << "ismedia" << QJsonValue(true);
    QTest::newRow("board text") << TimeLineChange([](KXEvaluationModel& m) {
        m.setRecordMutiData(m.recordAt(3)->guidFlag(), QStringLiteral("{\"strokes\":7}"));
    }) << 3 << "board:noteData" << QJsonValue(QStringLiteral("{\"strokes\":7}"));
    QTest::newRow("video clip added") << TimeLineChange([](KXEvaluationModel& m) {
        QCOMPARE(m.recordAt(3)->videoRecord()->addAVRecord(clipFile("new clip"), 390, 8, 1, 2, 0), 0L);
    }) << 3 << "board:videoData/0/begintick"
                                      << QJsonValue(390);
    QTest::newRow("audio clip added") << TimeLineChange([](KXEvaluationModel& m) {
        const QString clip = KxDirHelper::tempAudioFile();
        TestSupport::writeFile(clip, "sound");
        QCOMPARE(m.recordAt(2)->audioRecord()->addAVRecord(clip, 310, 4, 0, 0, 0), 0L);
    }) << 2 << "board:audioData/0/begintick"
                                      << QJsonValue(310);
    QTest::newRow("clip marker moved (no signal)") << TimeLineChange([](KXEvaluationModel& m) {
        m.recordAt(0)->videoRecord()->changeRecordPos(0, 0.5, 0.25, 0);
    }) << 0 << "board:videoData/0/xpos" << QJsonValue(0.5);
    QTest::newRow("clip markers shifted")
        << TimeLineChange([](KXEvaluationModel& m) { m.recordAt(0)->videoRecord()->changeAllYPoint(40); })
        << 0 << "board:videoData/0/ypos" << QJsonValue(40);
    QTest::newRow("clip removed") << TimeLineChange([](KXEvaluationModel& m) {
        m.recordAt(0)->videoRecord()->removeRecord(0);
    }) << 0 << "board:videoData" << QJsonValue(QJsonArray());
    QTest::newRow("text note added") << TimeLineChange([](KXEvaluationModel& m) {
        KxTextMutidataNotesModel* notes = m.recordAt(2)->textRecord();
        notes->addTextNote(
            QStringLiteral("注意倾听"), QStringLiteral("#ff0000"), 12, notes->createTextGuid());
    }) << 2 << "textRecordItem/0/textContent"
                                     << QJsonValue(QStringLiteral("注意倾听"));
    QTest::newRow("text note moved") << TimeLineChange([](KXEvaluationModel& m) {
        KxTextMutidataNotesModel* notes = m.recordAt(0)->textRecord();
        notes->changeTextPoint(notes->notes().at(0)->textGuid(), 30, 40, 5);
    }) << 0 << "board:textData/0/textPointX"
                                     << QJsonValue(30);
    QTest::newRow("text note written by the page") << TimeLineChange([](KXEvaluationModel& m) {
        m.recordAt(0)->textRecord()->notes().at(0)->setTextContent(QStringLiteral("改写"));
    }) << 0 << "textRecordItem/0/textContent" << QJsonValue(QStringLiteral("改写"));
    QTest::newRow("text note deleted") << TimeLineChange([](KXEvaluationModel& m) {
        KxTextMutidataNotesModel* notes = m.recordAt(0)->textRecord();
        notes->deleteTextNote(notes->notes().at(0)->textGuid());
    }) << 0 << "textRecordItem" << QJsonValue(QJsonArray());
    QTest::newRow("mark moved earlier (updateTickTime)")
        << TimeLineChange([](KXEvaluationModel& m) { QCOMPARE(m.updateTickTime(3, 150), 1L); }) << 1
        << "timeTick" << QJsonValue(150);
    QTest::newRow("marks renumbered after a move")
        << TimeLineChange([](KXEvaluationModel& m) { QCOMPARE(m.updateTickTime(3, 150), 1L); }) << 1
        << "recordNum" << QJsonValue(2);
    QTest::newRow("mark inserted before the others")
        << TimeLineChange([](KXEvaluationModel& m) { QCOMPARE(m.insertRecord(110), 1L); }) << 1 << "recordNum"
        << QJsonValue(2);
    QTest::newRow("mark removed") << TimeLineChange([](KXEvaluationModel& m) { m.remove(0); }) << 1
                                  << "recordNum" << QJsonValue(1);
    QTest::newRow("mark added") << TimeLineChange([](KXEvaluationModel& m) {
        m.setTickCount(420);
        m.add();
    }) << 4 << "timeTick" << QJsonValue(420);
    QTest::newRow("segment inserted before a mark") << TimeLineChange([](KXEvaluationModel& m) {
        m.moveTo(2);
        m.insertSegment(QStringLiteral("练习"));
    }) << 2 << "segment" << QJsonValue(QStringLiteral("练习"));
    QTest::newRow("segment renamed") << TimeLineChange([](KXEvaluationModel& m) {
        m.updateSegment(1, QStringLiteral("新课"));
    }) << 1 << "segment" << QJsonValue(QStringLiteral("新课"));
    QTest::newRow("record id replaced") << TimeLineChange([](KXEvaluationModel& m) {
        m.recordAt(3)->setGuid(QUuid("{12345678-1234-1234-1234-123456789abc}"));
    }) << 3 << "guid" << QJsonValue(QStringLiteral("{12345678-1234-1234-1234-123456789abc}"));
    QTest::newRow("time line emptied") << TimeLineChange([](KXEvaluationModel& m) {
        m.ClearRecords();
        m.add();
    }) << 0 << "timeTick" << QJsonValue(400);
}

// What changed after a running write is in the next one, as the record file of the moment would
// hold it: every record as data.json would write it, and every board data file with what its
// record holds now.
void TestRunningRecord::nextWriteHoldsEachChange()
{
    QFETCH(TimeLineChange, change);
    QFETCH(int, row);
    QFETCH(QString, path);
    QFETCH(QJsonValue, expected);
    const QUuid lesson = m_lesson->id();
    KXEvaluationModel model(lesson, m_account);
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    model.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    observeMore(model);
    QVERIFY(model.saveRunning());
    const QJsonObject before = runningTop(lesson);
    const QString board = QStringLiteral("board:");
    auto shown = [&](const QJsonObject& top) {
        const QJsonArray records = top.value("evaluationRecord").toObject().value("records").toArray();
        if (!path.startsWith(board))
            return valueAt(records.at(row), path);
        const QJsonObject file = QJsonDocument::fromJson(
            TestSupport::readFile(KxDirHelper::mutidataDir(lesson)
                + records.at(row).toObject().value("mutidatafile").toObject().value("name").toString()))
                                     .object();
        return valueAt(file, path.mid(board.size()));
    };
    QVERIFY2(shown(before) != expected, "the change is already in the first write");

    change(model);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(model.saveRunning());
    const QJsonObject after = runningTop(lesson);
    QCOMPARE(shown(after), expected);
    // Each board data file holds what its record holds now (read before data.json's own write
    // below replaces them).
    const QJsonArray records = after.value("evaluationRecord").toObject().value("records").toArray();
    QCOMPARE(records.size(), model.rowCount());
    for (int i = 0; i < model.rowCount(); ++i) {
        KXRecord* record = model.recordAt(i);
        const QString name
            = records.at(i).toObject().value("mutidatafile").toObject().value("name").toString();
        // A changed board goes into a new file, named after the record still.
        QVERIFY2(name.startsWith(record->guid().toString()), qPrintable(name));
        QCOMPARE(TestSupport::readFile(KxDirHelper::mutidataDir(lesson) + name),
            KxBoardValues::of(
                record->mutidata(), record->videoRecord(), record->audioRecord(), record->textRecord())
                .content());
    }
    // And the records as the record file, made from every record anew, has them.
    QCOMPARE(after.value("evaluationRecord").toObject(), model.recordsToJson());
    model.cancel();
}

// A write that runs keeps the time line as it was when its snapshot was taken, however the page
// changes it meanwhile (records changed, removed, the whole line emptied); the next write has
// those changes.
void TestRunningRecord::writeRunningKeepsWhatItTook()
{
    const QUuid lesson = m_lesson->id();
    KXEvaluationModel model(lesson, m_account);
    WriteGate gate;
    QSignalSpy saved(&model, &KXEvaluationModel::runningSaved);
    gate.letGo(1);
    model.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    observeMore(model);
    const QJsonObject taken = model.recordsToJson();
    QVERIFY(QMetaObject::invokeMethod(&model, "saveRunningSoon"));
    QVERIFY(gate.entered());

    model.recordAt(0)->setSubject(QStringLiteral("写入之后改的"));
    model.recordAt(2)->activity().setRole(1);
    QCOMPARE(model.updateTickTime(3, 150), 1L);
    model.remove(2);
    model.ClearRecords();
    model.setTickCount(500);
    model.add();
    model.recordAt(0)->setSubject(QStringLiteral("新的"));
    gate.letGo(1);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, 60000);
    QVERIFY(saved.at(1).at(0).toBool());
    QCOMPARE(runningTop(lesson).value("evaluationRecord").toObject(), taken);

    gate.letGo(1);
    QVERIFY(model.saveRunning());
    const QJsonObject now = runningTop(lesson).value("evaluationRecord").toObject();
    QCOMPARE(now.value("records").toArray().size(), 1);
    QCOMPARE(now, model.recordsToJson());
    model.cancel();
}

void TestRunningRecord::clipKilledInItsWriteWindow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("point");
    // Whether the page may say the kept clip is saved when the kill comes.
    QTest::addColumn<bool>("saidKept");
    QTest::newRow("kept, killed as its write starts") << "keep"
                                                      << "started" << false;
    QTest::newRow("kept, killed once its write's board files are on disk") << "keep"
                                                                           << "boards" << false;
    QTest::newRow("kept, killed once the page says so") << "keep"
                                                        << "written" << true;
    QTest::newRow("removed, killed at once") << "remove"
                                             << "none" << false;
    QTest::newRow("removed, killed as the next write starts") << "remove"
                                                              << "started" << false;
    QTest::newRow("removed, killed once that write's board files are on disk") << "remove"
                                                                               << "boards" << false;
    QTest::newRow("removed, killed after that write") << "remove"
                                                      << "written" << false;
}

// A clip is kept (to the second mark) or removed (the first mark's, which the running record on
// disk names) and the program is killed (SIGKILL) at a point of the write that follows. Whatever
// the point, every clip the resumed evaluation lists has its file; a kept clip that the page
// said was saved is listed, and the page says so only once the running record on disk names it;
// a removed clip's file goes only once the running record on disk no longer names it.
void TestRunningRecord::clipKilledInItsWriteWindow()
{
    QFETCH(QString, change);
    QFETCH(QString, point);
    QFETCH(bool, saidKept);
    const QUuid lesson = m_lesson->id();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { "--clip-child", QString::number(m_account), lesson.toString(), change, point });
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(120000));
    const QByteArray said = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(dataFile(lesson)));
    QCOMPARE(said.contains("said kept"), saidKept);

    KXEvaluationModel model(lesson, m_account);
    QVERIFY(model.interrupted());
    model.start(1, 300);
    QCOMPARE(model.rowCount(), 2);
    QStringList listed;
    for (int row = 0; row < model.rowCount(); ++row) {
        KxAVRecordModel* clips = model.recordAt(row)->videoRecord();
        for (int i = 0; i < clips->rowCount(); ++i) {
            QVERIFY2(QFileInfo(clips->filePath(i)).isFile(), qPrintable(clips->filePath(i)));
            listed << QString::fromUtf8(TestSupport::readFile(clips->filePath(i)));
        }
    }
    if (change == "keep") {
        if (saidKept)
            QCOMPARE(model.recordAt(1)->videoRecord()->rowCount(), 1);
        QVERIFY(listed.contains("a clip"));
    } else if (point == "written") {
        QCOMPARE(listed, QStringList());
        QCOMPARE(clipFiles(lesson), QStringList());
    } else {
        QCOMPARE(listed, QStringList { "a clip" });
    }
    model.cancel();
}

void TestRunningRecord::thrownAwayClipsGo_data()
{
    QTest::addColumn<bool>("resumed");
    QTest::newRow("given up") << false;
    QTest::newRow("given up after the program ended and 继续") << true;
}

// 放弃 removes every clip file that only the thrown-away evaluation named: those its running
// record names, one kept since its last write and one removed from it; the clips of the lesson's
// finished record stay, and so does a file that no record ever named.
void TestRunningRecord::thrownAwayClipsGo()
{
    QFETCH(bool, resumed);
    const QUuid lesson = m_lesson->id();
    {
        KXEvaluationModel earlier(lesson, m_account);
        earlier.start(1, 0);
        observe(earlier);
        QVERIFY(earlier.finish());
    }
    const QStringList finished = clipFiles(lesson);
    QCOMPARE(finished.size(), 1);
    const QString stray = KxDirHelper::videoDir(lesson) + "stray.mp4";
    TestSupport::writeFile(stray, "named by nothing");

    QScopedPointer<KXEvaluationModel> model(new KXEvaluationModel(lesson, m_account));
    model->start(1, 0);
    observe(*model);
    model->overallEvaluationModel()->videoRecord()->addAVRecord(clipFile("lesson clip"), 10, 3, 0, 0, 0);
    model->recordAt(1)->audioRecord()->addAVRecord(clipFile("audio clip"), 310, 2, 0, 0, 0);
    QVERIFY(model->saveRunning());
    if (resumed) {
        model.reset(new KXEvaluationModel(lesson, m_account));
        QVERIFY(model->interrupted());
        model->start(1, 300);
    }
    model->recordAt(1)->audioRecord()->removeRecord(0);
    QCOMPARE(model->recordAt(1)->videoRecord()->addAVRecord(clipFile("kept late"), 320, 2, 0, 0, 0), 0L);
    QCOMPARE(clipFiles(lesson).size(), 5);

    model->cancel();
    QVERIFY(!model->property("clipWriting").toBool());
    QStringList left = finished;
    left << "stray.mp4";
    left.sort();
    QCOMPARE(clipFiles(lesson), left);
    QCOMPARE(QDir(KxDirHelper::audioDir(lesson)).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(runningFile(lesson)));
    KXEvaluationModel preview(lesson, m_account);
    QVERIFY(preview.FromRecord(QJsonDocument::fromJson(TestSupport::readFile(dataFile(lesson)))));
    QCOMPARE(preview.recordAt(0)->videoRecord()->rowCount(), 1);
    QVERIFY(QFile::exists(preview.recordAt(0)->videoRecord()->filePath(0)));
}

// The child of killedEvaluationResumes: runs an evaluation with observations until it is killed.
static int runRunningChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    model.start(0);
    observe(model);
    QTextStream out(stdout);
    out << "observed" << Qt::endl;
    return app.exec();
}

// The child of changeReachesTheDiskBeforeTheClock: a running evaluation (its clock on) with one
// mark and a deck of one page on disk, then the change asked for, in the same step of the event
// loop; runs until it is killed.
static int runLateChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    model.start(0);
    model.setTickCount(10);
    model.add();
    const QJsonArray pages { QJsonObject { { "name", "1.png" }, { "path", "coursewares" } } };
    model.coursewareModel()->FromJson(QJsonArray { QJsonObject { { "id", QUuid::createUuid().toString() },
        { "name", QStringLiteral("第一课.pptx") }, { "path", QString() }, { "pages", pages } } });
    if (!model.saveRunning())
        return 2;
    lateChanges().value(argv[4]).make(model);
    QTextStream(stdout) << "changed" << Qt::endl;
    return app.exec();
}

// The child of killedInsideFinish: an evaluation with two marks written to its running record,
// a third mark, and 结束, killed at the step asked for.
static int runFinishChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    const KxRunningSave::FinishStep stop = qstrcmp(argv[4], "marked") == 0 ? KxRunningSave::FinishStep::Marked
        : qstrcmp(argv[4], "committed") == 0 ? KxRunningSave::FinishStep::Committed
                                             : KxRunningSave::FinishStep::Replaced;
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    // The lesson time is set by hand: no clock moves it on.
    model.start(1, 0);
    observe(model);
    if (!model.saveRunning())
        return 2;
    model.setTickCount(400);
    model.add();
    KxRunningSave::setFinishGateForTesting([stop](KxRunningSave::FinishStep step) {
        if (step == stop)
            ::kill(::getpid(), SIGKILL);
    });
    model.finish();
    return 3;
}

// The child of killedAfterBoardFiles: two marks written to the running record, the first drawn
// on since, and a write of it (a running write or 结束) killed once its board data files are on
// disk.
static int runBoardsChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    model.start(1, 0);
    observe(model);
    model.recordAt(0)->setMutidata(QStringLiteral("第一版笔迹"));
    model.recordAt(1)->setMutidata(QStringLiteral("第二个标记"));
    if (!model.saveRunning())
        return 2;
    model.recordAt(0)->setMutidata(QStringLiteral("新的笔迹"));
    KxRecordWriter::setBoardsWrittenGateForTesting([] { ::kill(::getpid(), SIGKILL); });
    if (qstrcmp(argv[4], "finish") == 0)
        model.finish();
    else
        model.saveRunning();
    return 3;
}

// The child of clipKilledInItsWriteWindow: two marks written to the running record (the first
// with a clip), then a clip kept to the second mark or the first one's removed, and the program
// killed at the point asked for. Prints "said kept" once the page would say the kept clip is saved.
static int runClipChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int account = QByteArray(argv[2]).toInt();
    KxAccountDetails::instance()->setAccountId(account);
    const QByteArray change = argv[4];
    const QByteArray point = argv[5];
    const auto killHere = [] { ::kill(::getpid(), SIGKILL); };
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), account);
    model.start(1, 0);
    observe(model);
    if (!model.saveRunning())
        return 2;
    if (point == "started")
        KxRunningSave::setWriteGateForTesting(killHere);
    else if (point == "boards")
        KxRecordWriter::setBoardsWrittenGateForTesting(killHere);
    if (change == "remove") {
        model.recordAt(0)->videoRecord()->removeRecord(0);
        if (point == "none")
            killHere();
        if (point == "written" && !model.saveRunning())
            return 4;
        if (point == "written")
            killHere();
        model.saveRunningSoon();
        return app.exec();
    }
    if (model.recordAt(1)->videoRecord()->addAVRecord(clipFile("kept clip"), 310, 2, 0, 0, 0) != 0)
        return 5;
    // What the page shows, asked as it would ask: while the model says the clip is not yet
    // written, the page does not say it is saved.
    QTimer page;
    QObject::connect(&page, &QTimer::timeout, [&] {
        if (model.property("clipWriting").toBool())
            return;
        page.stop();
        QTextStream(stdout) << "said kept" << Qt::endl;
        if (point == "written")
            killHere();
    });
    page.start(0);
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--clip-child") == 0)
        return runClipChild(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--finish-child") == 0)
        return runFinishChild(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--boards-child") == 0)
        return runBoardsChild(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--late-child") == 0)
        return runLateChild(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--running-child") == 0)
        return runRunningChild(argc, argv);
    QApplication app(argc, argv);
    TestRunningRecord test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxrunningrecord.moc"
