/*
 * Takes an evaluation model through its life against a database account and a lesson folder on
 * disk: starting it with a running clock or at a fixed tick, loading the lesson's configuration,
 * cancelling, finishing, closing a preview, and being deleted while QML is bound to it. Before
 * each test a lesson is saved with its upload mark cleared, so that a test can read what the
 * ending left behind in the model, the log, the record row and the record folder. Tests that need
 * documents write them and store the configuration before they start the model, since that is when
 * it is read.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxrecord.h"
#include "fullfolder.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxevaluationattribute.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "materialfixture.h"
#include "support/testsupport.h"
#include "timelinefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;

using namespace MaterialFixture;

// A signed-in account with a database, one lesson with its record row, and the lesson's
// material folder with the four documents its configuration names.
class TestLifecycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts from an account and a lesson made for it.
    void init();
    void clockByHand();
    void start_data();
    void start();
    void clockRunsInRealTime();
    void loadSettings_data();
    void loadSettings();
    void endings_data();
    void endings();
    void finishResetsTheFilterQuietly();
    void finishThatCannotWriteSaysSo();
    void finishOnALowDisk_data();
    void finishOnALowDisk();
    void decksAreListedBeforeTheStart();
    void destroyedWhileQmlHoldsIt();

private:
    void makeLesson(int creator);
    void writeDocuments();
    QVariantMap recordRow() const;

    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;
    // Filled by writeDocuments, which does not store it: a test may still change it before handing
    // it to the database helper.
    KxMaterialConfig m_config;
};

void TestLifecycle::initTestCase()
{
    useShippedTemplate();
}

void TestLifecycle::init()
{
    // The account comes first, because makeLesson saves into its database. KxAccountDetails is one
    // shared object that outlives the test, so its id and name are set anew each time.
    m_account = freshAccount();
    KxAccountDetails::instance()->setAccountId(m_account);
    KxAccountDetails::instance()->setRealName(QStringLiteral("李评"));
    makeLesson(m_account);
}

// Replaces m_lesson. The lesson goes into the signed-in account's database even when creator is
// somebody else, which is how a colleague's shared lesson is set up. A failed check returns from
// this function alone and not from the test that called it.
void TestLifecycle::makeLesson(int creator)
{
    m_lesson = lesson(QStringLiteral("分数的意义"), creator);
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    QCOMPARE(helper.SaveCourse(m_lesson.data()), 0);
    // Saving may mark the course for upload. The mark is cleared so that one found later comes
    // from the ending under test.
    QVERIFY(exec(m_account, QStringLiteral("UPDATE KxCourse SET NeedUpload = 0")));
}

// Puts the documents on disk and describes them in m_config: two activities, one evaluation item,
// three seats and one courseware, the counts that the valid row of loadSettings expects.
void TestLifecycle::writeDocuments()
{
    const QString material = KxDirHelper::materialDir(m_lesson->id());
    writeDocument(m_lesson->id(), "activityIndicator", kActivityId,
        QJsonArray { QJsonObject { { "name", "讲授" } }, QJsonObject { { "name", "提问" } } });
    writeDocument(m_lesson->id(), "evaluationIndicator", kEvaluationId,
        QJsonArray { QJsonObject { { "name", "教学目标" },
            { "secondClassIndicatorSuit", QJsonArray { QJsonObject { { "name", "明确" } } } } } });
    writeDocument(m_lesson->id(), "seatsTable", kSeatsId, threeSeats());
    TestSupport::writeFile(material + "originalCoursewares/第一课.pptx", "pptx");

    m_config = templatesConfig();
    // The configured course name differs from the lesson's own, 分数的意义, so a test can tell which of
    // the two a model took.
    m_config.setCourseDetails(QJsonObject { { "courseName", "配置里的课" }, { "teacherName", "配置老师" } });
    m_config.setEntry(KxMaterialConfig::segmentIndicatorKey, KxMaterialConfig::segmentEntry());
    m_config.setOriginalCoursewares(QJsonArray { KxMaterialConfig::coursewareEntry("第一课.pptx") });
}

QVariantMap TestLifecycle::recordRow() const
{
    const QList<QVariantMap> all = rows(m_account,
        QStringLiteral("SELECT r.IsFinish, r.RecordName, c.NeedUpload FROM KxCourseRecord r JOIN KxCourse c "
                       "ON c.Id = r.CourseGuid WHERE r.CourseGuid = '%1'")
            .arg(m_lesson->id().toString()));
    // With no matching row this is an empty map, whose values read as false and as empty text.
    return all.value(0);
}

// The page opens on the model the lesson object makes for an evaluation: the lesson's deck is
// listed at once, so that it can be turned into pictures before the clock starts, and the start
// keeps the pictures; an evaluation thrown away lists the deck afresh at its next start.
void TestLifecycle::decksAreListedBeforeTheStart()
{
    writeDocuments();
    // The configuration has to be stored before Evaluate, because the model lists the deck from it
    // as soon as it is made.
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    helper.SetMaterialContentSpec(m_account, m_lesson->id(), QJsonDocument(m_config.object()));

    m_lesson->Evaluate();
    KXEvaluationModel* model = qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel());
    QVERIFY(model);
    KXCoursewareModel* decks = model->coursewareModel();
    QCOMPARE(decks->coursewareList().size(), 1);
    const KXCourseware* listed = decks->coursewareList().at(0);
    QCOMPARE(listed->name(), QStringLiteral("第一课.pptx"));
    QCOMPARE(listed->url(),
        QUrl::fromLocalFile(KxDirHelper::materialDir(m_lesson->id()) + "originalCoursewares/第一课.pptx"));
    // A deck without pages is one that has not been turned into pictures yet.
    QVERIFY(listed->pages().isEmpty());

    // Converted while the clock has not started.
    const QUrl folder = decks->createCoursewareDirectoryUrl(m_lesson->id());
    // The picture name is appended directly to the folder's path, so the URL has to end in a slash
    // for the pictures to land inside.
    for (const char* picture : { "幻灯片1.JPG", "幻灯片2.JPG" })
        QVERIFY(TestSupport::writeFile(folder.toLocalFile() + picture, "jpeg"));
    // Adding a deck under a URL already listed leaves one entry and not two. The entry is read
    // from the list again afterwards instead of through the earlier pointer.
    decks->addCourseware(listed->url(), folder);
    QCOMPARE(decks->coursewareList().size(), 1);
    KXCourseware* converted = decks->coursewareList().at(0);
    QCOMPARE(converted->pages().size(), 2);

    // Set up after the conversion, so it counts only what start emits. The lists are compared by
    // pointer: start has to keep the very same object, with its two pages, and announce nothing.
    QSignalSpy changed(decks, &KXCoursewareModel::coursewaresChanged);
    model->start();
    QCOMPARE(decks->coursewareList(), QList<KXCourseware*> { converted });
    QCOMPARE(converted->pages().size(), 2);
    QCOMPARE(changed.count(), 0);
    // A second start (the clock has no pause) keeps them as well.
    model->start();
    QCOMPARE(decks->coursewareList(), QList<KXCourseware*> { converted });

    // Cancelling empties the list, and the next start reads the deck from the configuration again,
    // without the pages converted before.
    model->cancel();
    QVERIFY(decks->coursewareList().isEmpty());
    model->start();
    QCOMPARE(decks->coursewareList().size(), 1);
    QVERIFY(decks->coursewareList().at(0)->pages().isEmpty());
    model->cancel();
}

// Calls the timer slot by name through the meta-object, with the clock never started, so no real
// tick can mix in. Three calls give a count of 3, and the third signal carries 3.
void TestLifecycle::clockByHand()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    QSignalSpy ticks(&model, &KXEvaluationModel::tickCountChanged);
    for (int i = 0; i < 3; ++i)
        QVERIFY(QMetaObject::invokeMethod(&model, "onTimer"));
    QCOMPARE(model.tickCount(), 3);
    QCOMPARE(ticks.count(), 3);
    QCOMPARE(ticks.at(2).at(0).toInt(), 3);
}

void TestLifecycle::start_data()
{
    // A small script: calls separated by spaces and carried out in order. A call may therefore
    // hold no space itself, which is why it is written start(1,120).
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("tick");
    QTest::addColumn<bool>("clockRuns");
    QTest::addColumn<QString>("startLine");

    QTest::newRow("start()") << "start()" << 0 << true << "type:0, tickcount:0";
    QTest::newRow("start(1, 120)") << "start(1,120)" << 120 << false << "type:1, tickcount:120";
    QTest::newRow("start twice") << "start() start()" << 0 << true << "type:0, tickcount:0";
    // A start with a fixed time has to stop a clock that is already running, besides setting the
    // tick to 30.
    QTest::newRow("fixed time after a running clock")
        << "start() start(2,30)" << 30 << false << "type:2, tickcount:30";
}

void TestLifecycle::start()
{
    QFETCH(QString, calls);
    QFETCH(int, tick);
    QFETCH(bool, clockRuns);
    QFETCH(QString, startLine);

    // No configuration stored with the record row.
    KXEvaluationModel model(m_lesson->id(), m_account);
    // One record is added before the calls, so that the row count can show afterwards that no
    // start removed it.
    model.add();
    const LogReader::Mark mark;
    for (const QString& call : calls.split(' ')) {
        if (call == "start()") {
            model.start();
            // Read at once, before the event loop can deliver a tick. In the row with two starts
            // this shows that the second one sets the count back to 0.
            QCOMPARE(model.tickCount(), 0);
            // Waits for at least one tick, so that a following start has a count other than 0 to
            // replace.
            QTRY_VERIFY_WITH_TIMEOUT(model.tickCount() >= 1, 3000);
        } else {
            // Cuts off the six characters of the opening and the closing bracket: start(1,120) has
            // 12 characters, so mid(6, 5) gives 1,120, which splits into 1 and 120.
            const QStringList args = call.mid(6, call.size() - 7).split(',');
            model.start(args[0].toInt(), args[1].toInt());
        }
    }
    // A running clock has moved on by now, so the count is compared only where it stands still.
    if (!clockRuns)
        QCOMPARE(model.tickCount(), tick);
    QCOMPARE(model.rowCount(), 1); // the records are never touched by start
    QSignalSpy ticks(&model, &KXEvaluationModel::tickCountChanged);
    // The wait returns true at the first tick and false after 1.6 seconds without one. That is
    // long enough for a clock of one second and short for a stopped one.
    QCOMPARE(ticks.wait(1600), clockRuns);

    const QStringList lines = mark.since();
    const QString expected = QStringLiteral("KXEvaluationModel::start, 开始评课. %1, itemguid:%2")
                                 .arg(startLine, m_lesson->id().toString());
    QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
    // Two equal starts write the same line twice, so the last one is looked up. The line right
    // after it has to be the complaint about the configuration, which shows that start loads the
    // settings even when none are stored.
    const int at = lines.lastIndexOf(expected);
    QCOMPARE(lines.value(at + 1),
        QStringLiteral("KXEvaluationModel::loadSettings, 读取到的主配置不是一个QJsonObject"));
    QCOMPARE(model.evaluationAttribute()->name(), QString());
}

void TestLifecycle::clockRunsInRealTime()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    QSignalSpy ticks(&model, &KXEvaluationModel::tickCountChanged);
    QElapsedTimer wall;
    // The stopwatch starts before the model, so the time measured can be longer than the clock's
    // but not shorter.
    wall.start();
    model.start();
    // A held-up event loop delays ticks but never brings one early: three take three seconds, less
    // the 5 % a coarse timer may fire early.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 60000);
    const qint64 elapsed = wall.elapsed();
    QCOMPARE(model.tickCount(), ticks.count());
    // The signals have to carry 1, 2, 3 and so on, with no value skipped or repeated.
    for (int i = 0; i < ticks.count(); ++i)
        QCOMPARE(ticks.at(i).at(0).toInt(), i + 1);
    // Three ticks at 950 ms make 2850 ms. There is a lower limit only, because a busy machine may
    // take longer.
    QVERIFY2(elapsed >= 3 * 950, qPrintable(QString("three ticks in %1 ms").arg(elapsed)));
}

void TestLifecycle::loadSettings_data()
{
    // Either empty, or remove with a document, or an entry with a field and its new value. The
    // words are split at spaces, so a value cannot contain one.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("activities");
    QTest::addColumn<int>("evaluationItems");
    QTest::addColumn<int>("seats");
    QTest::addColumn<int>("coursewares");
    QTest::addColumn<QString>("logged");

    QTest::newRow("valid") << "" << 2 << 1 << 3 << 1 << "";
    // A missing file empties its own part and leaves the others loaded, and it is not logged as a
    // refusal.
    QTest::newRow("missing seating chart") << "remove seats" << 2 << 1 << 0 << 1 << "";
    QTest::newRow("missing activity set") << "remove activity" << 0 << 1 << 3 << 1 << "";
    QTest::newRow("hostile seating chart name")
        << "seats name ../../spec.json" << 2 << 1 << 0 << 1 << "拒绝课程目录以外的文件";
    QTest::newRow("hostile indicator folder")
        << "evaluation path .." << 2 << 0 << 3 << 1 << "拒绝课程目录以外的文件";
    QTest::newRow("absolute activity name")
        << "activity name /etc/passwd" << 0 << 1 << 3 << 1 << "拒绝课程目录以外的文件";
    // This path stays inside the lesson's folder and is refused all the same: a document has to
    // lie in the folder of its own entry.
    QTest::newRow("document in another entry's folder")
        << "seats path activityIndicator" << 2 << 1 << 0 << 1 << "拒绝课程目录以外的文件";
}

void TestLifecycle::loadSettings()
{
    QFETCH(QString, change);
    QFETCH(int, activities);
    QFETCH(int, evaluationItems);
    QFETCH(int, seats);
    QFETCH(int, coursewares);
    QFETCH(QString, logged);

    writeDocuments();
    const QString material = KxDirHelper::materialDir(m_lesson->id());
    const QStringList words = change.split(' ');
    // The first word picks the entry to change. In the valid row and the remove rows it falls
    // through to the evaluation entry, but there the key is not used.
    const QString key = words.value(0) == "seats" ? KxMaterialConfig::seatsTableKey
        : words.value(0) == "activity"            ? KxMaterialConfig::activityIndicatorKey
                                                  : KxMaterialConfig::evaluationIndicatorKey;
    if (words.value(0) == "remove") {
        const QString k = words.value(1) == "seats" ? KxMaterialConfig::seatsTableKey
                                                    : KxMaterialConfig::activityIndicatorKey;
        // Only the file goes. The configuration still names it, so the load meets a document that
        // is listed and not there.
        QVERIFY(QFile::remove(m_config.documentPath(material, k, "test")));
    } else if (words.size() == 3) {
        QJsonObject entry = m_config.entry(key);
        entry.insert(words[1], words[2]);
        // entry is a copy, so the changed object has to be put back for the configuration to see
        // it.
        m_config.setEntry(key, entry);
    }
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    // Stored after the change and before start, which reads the configuration from the database
    // and not from m_config.
    helper.SetMaterialContentSpec(m_account, m_lesson->id(), QJsonDocument(m_config.object()));

    KXEvaluationModel model(m_lesson->id(), m_account);
    const LogReader::Mark mark;
    // One second is taken off, so that a load time cut to whole seconds still passes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // A fixed start loads the settings as the running one does, but leaves the clock still while
    // the parts are counted.
    model.start(1, 0);
    QCOMPARE(model.activityIndicator()->firstClassIndicatorSuit().size(), activities);
    QCOMPARE(model.overallEvaluationModel()->bigItems().size(), evaluationItems);
    QCOMPARE(model.seatsModel()->rowCount(), seats);
    QCOMPARE(model.coursewareModel()->coursewares().size(), coursewares);
    // The course name of the configuration becomes the record's name; the time is the load time.
    QCOMPARE(model.evaluationAttribute()->courseName(), QStringLiteral("配置里的课"));
    QCOMPARE(model.evaluationAttribute()->name(), QStringLiteral("配置里的课"));
    QVERIFY(model.evaluationAttribute()->evaluationDateTime() >= before);
    const QString refusals = mark.since().filter("拒绝课程目录以外的文件").join('\n');
    if (logged.isEmpty())
        QCOMPARE(refusals, QString());
    else
        QVERIFY2(refusals.startsWith("KXEvaluationModel::loadSettings, "), qPrintable(refusals));
}

void TestLifecycle::endings_data()
{
    // The row names the ending to call and the state it starts from. The other columns give what
    // is left in the model, on disk and in the database afterwards.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("ownLesson");
    QTest::addColumn<bool>("recordRead");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("tick");
    QTest::addColumn<bool>("fileWritten");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("needUpload");
    QTest::addColumn<bool>("histories");
    QTest::addColumn<int>("previewEditCount");

    // Cancelling empties the model, sets the tick back and writes nothing.
    QTest::newRow("cancel") << "cancel" << true << false << 0 << 0 << false << false << false << false << 0;
    QTest::newRow("finish") << "finish" << true << false << 3 << 25 << true << true << false << false << 0;
    // The preview starts with an edit count of 2 and closing it makes that 3. The model's rows are
    // gone afterwards, yet its tick stays at 25.
    QTest::newRow("preview of own lesson")
        << "finishPreview" << true << true << 0 << 25 << true << false << true << true << 3;
    // A colleague's shared copy is only looked at: nothing of it is written or marked unsent.
    QTest::newRow("preview of another's lesson")
        << "finishPreview" << false << true << 0 << 25 << false << false << false << false << 2;
    // Without the lesson object the record is still written and marked for upload, but the history
    // of teacher names is not.
    QTest::newRow("preview without lesson object")
        << "finishPreview null" << true << true << 0 << 25 << true << false << true << false << 3;
    // A model that never took in a record has nothing to keep, so closing it must not put an empty
    // file in the record's place.
    QTest::newRow("preview of an unread record")
        << "finishPreview" << true << false << 0 << 0 << false << false << false << false << 0;
}

void TestLifecycle::endings()
{
    QFETCH(QString, ending);
    QFETCH(bool, ownLesson);
    QFETCH(bool, recordRead);
    QFETCH(int, rows);
    QFETCH(int, tick);
    QFETCH(bool, fileWritten);
    QFETCH(bool, finished);
    QFETCH(bool, needUpload);
    QFETCH(bool, histories);
    QFETCH(int, previewEditCount);

    // An id that differs from the signed-in account makes the lesson a colleague's. The paths and
    // the creator below are taken from m_lesson, so they have to come after this.
    if (!ownLesson)
        makeLesson(m_account + 5000);
    const int creator = m_lesson->creatorId();
    const QString dataFile = KxDirHelper::recordDir(m_lesson->id()) + "data.json";
    const QString historyFile = KXEvaluationAttribute::historyDir() + "teacher_name_history";
    // The history folder does not depend on the lesson, so an earlier row may have left the file
    // there.
    QFile::remove(historyFile);

    KXEvaluationModel model(m_lesson->id(), creator);
    if (ending.startsWith("finishPreview")) {
        if (recordRead) {
            // A second model supplies the saved record: its rows are written as JSON, the edit
            // count of 2 is inserted, and the model under test reads the result as a preview does.
            KXEvaluationModel earlier(m_lesson->id(), creator);
            TimelineFixture::build(earlier, "M5 S10 M20", 25, 2);
            QJsonObject top { { "evaluationRecord", earlier.recordsToJson() } };
            QJsonObject timeLine = top.value("evaluationRecord").toObject();
            timeLine.insert("previewEditCount", 2);
            // The inner object was taken out as a copy, so it has to be inserted again for the
            // edit count to take effect.
            top.insert("evaluationRecord", timeLine);
            QVERIFY(model.FromRecord(QJsonDocument(top)));
        } else {
            // An array at the top is not a record. FromRecord refuses it, and the model stays
            // unread.
            QVERIFY(!model.FromRecord(QJsonDocument(QJsonArray { 1, 2 })));
        }
    } else {
        // Three rows at ticks 5, 10 and 20, the clock at 25 and the row with index 2 current.
        // recordCount counts two of the three.
        TimelineFixture::build(model, "M5 S10 M20", 25, 2);
        model.seatsModel()->resetToDefault();
        model.evaluationAttribute()->setCourseName(QStringLiteral("结课的名字"));
    }
    // Confirms that building the timeline wrote no file, so a data.json found later comes from the
    // ending.
    QVERIFY(!QFile::exists(dataFile));
    QSignalSpy statistics(&model, &KXEvaluationModel::filterCountChanged);

    if (ending == "cancel")
        model.cancel();
    else if (ending == "finish")
        model.finish();
    else if (ending == "finishPreview null")
        model.finishPreview(QVariant());
    else
        model.finishPreview(QVariant::fromValue<QObject*>(m_lesson.data()));

    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.totalCount(), rows);
    // What the page lists afterwards, and counts: nothing after 放弃, everything after 结束.
    QCOMPARE(model.filterCount(), rows);
    QCOMPARE(model.recordCount(), rows ? 2 : 0);
    QCOMPARE(model.tickCount(), tick);
    // An emptied model has no current row, which is -1. After finish the current row stays where
    // it was.
    QCOMPARE(model.currentIndex(), rows ? 2 : -1);
    // Finishing keeps the default seats set up above, while cancelling clears them. The previews
    // were read without seats.
    QCOMPARE(model.seatsModel()->rowCount(), ending == "finish" ? KXSeatsModel::DefaultSeatCount : 0);
    QCOMPARE(model.previewEditCount(), previewEditCount);
    QCOMPARE(QFile::exists(dataFile), fileWritten);
    if (fileWritten) {
        QFile file(dataFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject timeLine
            = QJsonDocument::fromJson(file.readAll()).object().value("evaluationRecord").toObject();
        // The file holds all three records even where the model is empty afterwards, so the
        // preview is written before its rows are cleared.
        QCOMPARE(timeLine.value("records").toArray().size(), 3);
        QCOMPARE(timeLine.value("previewEditCount").toInt(), previewEditCount);
    }
    const QVariantMap row = recordRow();
    QCOMPARE(row.value("IsFinish").toBool(), finished);
    // The record's name in the database is the course name set before finish. It is compared only
    // where the row counts as finished.
    if (finished)
        QCOMPARE(row.value("RecordName").toString(), QStringLiteral("结课的名字"));
    QCOMPARE(row.value("NeedUpload").toBool(), needUpload);
    QCOMPARE(QFile::exists(historyFile), histories);
}

void TestLifecycle::finishResetsTheFilterQuietly()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    TimelineFixture::build(model, "M5r1 S10 M20r0", 25, 0);
    auto* filter = static_cast<KXNodeFilter*>(model.filter());
    filter->setTypefilter(1);
    filter->setRolefilter(2);
    // Setting the filter values does not sort the rows by itself; this call applies them. Of the
    // three rows one is left.
    model.reDealFilter();
    QCOMPARE(model.filterCount(), 1);
    // Both spies are set up after the filter was changed, so they count only what finish emits.
    QSignalSpy filterChanged(&model, &KXEvaluationModel::filterChanged);
    QSignalSpy typeChanged(filter, &KXNodeFilter::typefilterChanged);
    model.finish();
    // The model itself stays silent while the filter object reports its type going from 1 back to
    // 0. Whoever listens to the model alone sees no change of filter.
    QCOMPARE(filterChanged.count(), 0);
    QCOMPARE(typeChanged.count(), 1);
    QCOMPARE(filter->typefilter() + filter->markfilter() + filter->rolefilter(), 0);
    QCOMPARE(model.filterCount(), model.totalCount());
    // Shown records are numbered from 1. The row at index 1 takes no number, so the one at index 2
    // gets number 2, although it passes the filter as well.
    QCOMPARE(model.recordAt(0)->filterNum(), 1);
    QCOMPARE(model.recordAt(2)->filterNum(), 2);
    QVERIFY(model.recordAt(1)->nodefilter());
    QVERIFY(QFile::exists(KxDirHelper::recordDir(m_lesson->id()) + "data.json"));
}

// A folder stands where the record file goes: 结束 says that it could not keep the evaluation
// and why, marks nothing finished, keeps the running record (the lesson's next evaluation would
// go on with it) and lets the evaluation go on; once the folder is gone, 结束 keeps it.
void TestLifecycle::finishOnALowDisk_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("little room left") << false;
    QTest::newRow("not one byte left") << true;
}

// The record folder on a small disk (less room than a long lesson needs, which the failure words
// look at): a finish that wrote its record succeeds, whatever room is left; one that could not
// says the disk is full and succeeds once there is room.
void TestLifecycle::finishOnALowDisk()
{
    QFETCH(bool, full);
    const QString recordDir = KxDirHelper::recordDir(m_lesson->id());
    FullFolder disk;
    const QString refused = disk.mount(recordDir, "2m");
    // Mounting a small disk is not possible everywhere. The test is then skipped with the reason
    // given instead of failing.
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    KXEvaluationModel model(m_lesson->id(), m_account);
    model.start(1, 0);
    TimelineFixture::build(model, "M5 S10 M20", 25, 2);
    // The running record is written while there is still room, before the disk is filled. The
    // folder was mounted before the model wrote anything, so the file lies on the small disk.
    QVERIFY(model.saveRunning());
    if (full) {
        QVERIFY(disk.fill());
        // With no room the finish fails, gives the full disk as the reason and leaves the row
        // unfinished. Draining the disk is then enough for the same model to try again.
        QVERIFY(!model.finish());
        QVERIFY2(model.finishFailure().contains(QStringLiteral("磁盘空间不足")),
            qPrintable(model.finishFailure()));
        QCOMPARE(recordRow().value("IsFinish").toBool(), false);
        disk.drain();
    }
    // Both rows end here: the first call where some room was left, the second where the disk had
    // been full. Success clears the failure text and removes the running record.
    QVERIFY(model.finish());
    QCOMPARE(model.finishFailure(), QString());
    QCOMPARE(recordRow().value("IsFinish").toBool(), true);
    QVERIFY(QFileInfo(recordDir + "data.json").isFile());
    QVERIFY(!QFile::exists(recordDir + "running.json"));
}

void TestLifecycle::finishThatCannotWriteSaysSo()
{
    const QString recordDir = KxDirHelper::recordDir(m_lesson->id());
    KXEvaluationModel model(m_lesson->id(), m_account);
    model.start(1, 0);
    TimelineFixture::build(model, "M5 S10 M20", 25, 2);
    QVERIFY(model.saveRunning());
    // mkpath makes data.json itself a folder with another one inside. Being neither a file nor
    // empty, it cannot simply be written over or replaced.
    QVERIFY(QDir().mkpath(recordDir + "data.json/inside"));
    QSignalSpy failures(&model, &KXEvaluationModel::finishFailureChanged);
    const LogReader::Mark mark;

    QVERIFY(!model.finish());
    QCOMPARE(failures.count(), 1);
    const QString reason = model.finishFailure();
    QCOMPARE(failures.first().first().toString(), reason);
    QVERIFY2(reason.startsWith(QStringLiteral("写评课记录失败: ")) && reason.endsWith("data.json"),
        qPrintable(reason));
    // The same words go to the log and to the page, so the two can be matched.
    QVERIFY(mark.since().contains(QStringLiteral("KXEvaluationModel::finish, ") + reason));
    QCOMPARE(recordRow().value("IsFinish").toBool(), false);
    QVERIFY(QFileInfo(recordDir + "data.json").isDir());
    // Counts the records in one of the two files. JSON that does not parse yields empty objects
    // all the way down and therefore 0.
    const auto records = [&](const QString& file) {
        const QJsonObject top = QJsonDocument::fromJson(TestSupport::readFile(recordDir + file)).object();
        return top.value("evaluationRecord").toObject().value("records").toArray().size();
    };
    QCOMPARE(records("running.json"), 3);
    {
        // A second model on the same lesson stands for the next opening: it finds the running
        // record and its tick of 25. The block ends its life before the first model goes on.
        KXEvaluationModel next(m_lesson->id(), m_account);
        QVERIFY(next.interrupted());
        QCOMPARE(next.interruptedTickCount(), 25);
    }
    // The evaluation goes on, written to its running record as before.
    model.setTickCount(30);
    model.add();
    QVERIFY(model.saveRunning());

    QVERIFY(QDir(recordDir + "data.json").removeRecursively());
    QVERIFY(model.finish());
    QCOMPARE(model.finishFailure(), QString());
    // The second signal comes from the failure text being cleared by the successful finish.
    QCOMPARE(failures.count(), 2);
    QCOMPARE(recordRow().value("IsFinish").toBool(), true);
    QCOMPARE(records("data.json"), 4);
    QVERIFY(!QFile::exists(recordDir + "running.json"));
}

void TestLifecycle::destroyedWhileQmlHoldsIt()
{
    QQmlEngine engine;
    // Made with new, because the test has to delete it while the QML objects still live. A context
    // property does not take ownership.
    auto* model = new KXEvaluationModel(m_lesson->id(), m_account);
    TimelineFixture::build(*model, "M5 S10 M20", 25, 2);
    engine.rootContext()->setContextProperty("evaluationModel", model);
    QQmlComponent component(&engine);
    // Each binding checks its object for null, since the model is expected to vanish. The
    // repeater's items and the Connections element hold on to the records and to the model as
    // well, so the deletion has to get past all of them.
    component.setData(
        "import QtQuick 2.15\n"
        "Item {\n"
        "  property int rows: evaluationModel ? evaluationModel.totalCount : -1\n"
        "  property var current: evaluationModel ? evaluationModel.currentRecord : null\n"
        "  property string currentId: current ? current.guidFlag : ''\n"
        "  property var seats: evaluationModel ? evaluationModel.seatsModel : null\n"
        "  property int ticks: 0\n"
        "  Repeater { id: list; model: evaluationModel\n"
        "    Item { property int tick: record.timeTick; property var clips: record.videoRecord } }\n"
        "  Connections { target: evaluationModel; function onTotalCountChanged() { ticks += 1 } }\n"
        "}\n",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QCOMPARE(root->property("rows").toInt(), 3);
    QCOMPARE(root->property("currentId").toString(), model->recordAt(2)->guidFlag());
    // Removing the current row shows that the bindings are live before the model is deleted.
    model->remove(2);
    QCOMPARE(root->property("rows").toInt(), 2);
    // The lesson object deletes the model while QML still holds it.
    delete model;
    QCoreApplication::processEvents();
    // Deferred deletions are not carried out by processEvents at this level, so they are sent
    // explicitly. Objects that QML gave up with deleteLater really go before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A deleted context object reads as null in QML, so the count falls back to -1 and the current
    // id to empty text.
    QCOMPARE(root->property("rows").toInt(), -1);
    QCOMPARE(root->property("currentId").toString(), QString());
    // The QML objects are taken down while the engine that made them is still there.
    root.reset();
}

// The QML items need a GUI application, so this uses the full main and not the guiless one.
QTEST_MAIN(TestLifecycle)
#include "tst_kxevaluationlifecycle.moc"
