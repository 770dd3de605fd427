/*
 * Checks how an evaluation is saved to disk and read back. saveAll writes the board data into
 * separate files and the rest into data.json, which names those board files; FromRecord takes the
 * parsed data.json and fills a model from it. Before every test, init creates a new account with
 * one saved lesson, and the paths and models of the test derive from that lesson. The program also
 * has a second role: started with --save-child it saves without end, so that
 * killDuringSaveLeavesOldFile can kill it in the middle of a write.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxtextmutidatanotesmodel.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "support/testsupport.h"
#include "timelinefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;

namespace {
// Fixed ids make the expected JSON and the names of the board files known in advance.
const QUuid kMark1("{00000000-0000-4000-8000-000000000001}");
const QUuid kSegment("{00000000-0000-4000-8000-000000000002}");
const QUuid kMark2("{00000000-0000-4000-8000-000000000003}");

// A missing or broken file gives an empty object, so a caller sees absent values and no error.
QJsonObject readFile(const QString& path)
{
    return QJsonDocument::fromJson(TestSupport::readFile(path)).object();
}

// Board references carry a new id at every write; everything else must come back equal.
QJsonValue withoutBoardReferences(const QJsonValue& value)
{
    // Arrays keep their length and order, so a lost or moved record still shows up as a
    // difference.
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(withoutBoardReferences(v));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject in = value.toObject();
    // Both keys are dropped at every depth, because the function calls itself for each value it
    // keeps.
    for (auto it = in.begin(); it != in.end(); ++it)
        if (it.key() != QLatin1String("boardData") && it.key() != QLatin1String("mutidatafile"))
            out.insert(it.key(), withoutBoardReferences(it.value()));
    return out;
}

// Two marks and a segment with every field set, ids fixed.
void fillSmallEvaluation(KXEvaluationModel& model)
{
    // add and insertSegment take the tick that is set at the moment of the call, so setTickCount
    // comes first each time. The segment lands before the second mark, which gives the rows mark
    // at 60, segment at 95, mark at 95; the last call only moves the end to 120.
    model.setTickCount(60);
    model.add();
    model.setTickCount(95);
    model.add();
    model.insertSegment(QStringLiteral("新授"));
    model.setTickCount(120);
    KXRecord* first = model.recordAt(0);
    first->setGuid(kMark1);
    first->setSubject(QStringLiteral("复习导入"));
    first->setIsMarked(true);
    first->setMutidata(QStringLiteral("{\"count\":2,\"lines\":[]}"));
    // setType clears the role and the scores, and setTypeIndex clears the second index and text,
    // so both come before the values that depend on them.
    first->activity().setType(QStringLiteral("讲授"));
    first->activity().setTypeIndex(3);
    first->activity().setTypeSecondIndex(1);
    first->activity().setTypeSecond(QStringLiteral("讲解"));
    first->activity().setRole(1);
    first->activity().setTeacherLeadScore(4);
    first->activity().setStudentEchoScore(5);
    auto* track = static_cast<KXSeatsTrack*>(first->activity().seatsTrack());
    track->setStartingType(KXSeatsTrack::Teacher);
    track->setEndingType(KXSeatsTrack::Student);
    track->setStudentNumberA(3);
    track->setStudentNumberB(7);
    // The note gets its id at run time, so goldenFile takes the expected notes from the model and
    // does not spell them out.
    const QString note = first->textRecord()->createTextGuid();
    first->textRecord()->addTextNote(QStringLiteral("注意板书"), QStringLiteral("#ff0000"), 14, note);
    first->videoRecord()->FromJson(QJsonArray { QJsonObject { { "url", "v1.mp4" }, { "begintick", 50 },
        { "videolength", 12 }, { "xpos", 1.5 }, { "ypos", 2.5 }, { "yoffset", 0.5 } } });
    model.recordAt(1)->setGuid(kSegment);
    model.recordAt(2)->setGuid(kMark2);
    model.recordAt(2)->audioRecord()->FromJson(
        QJsonArray { QJsonObject { { "url", "a1.mp4" }, { "begintick", 61 } } });
}

// Builds the JSON expected for one record. The board file is named after the record's id, which
// holds for a first save; a board changed later goes into a file with another name.
QJsonObject recordGolden(const QUuid& id, int tick, const QString& subject, const QString& segment,
    bool marked, bool media, int nodetype, int recordNum, const QJsonArray& notes, const QString& type,
    int typeIndex, int typeSecondIndex, const QString& typeSecond, int role, int lead, int echo, int start,
    int end, int a, int b)
{
    const QString guid = id.toString();
    return QJsonObject { { "guid", guid }, { "guidId", guid }, { "timeTick", tick }, { "subject", subject },
        { "segment", segment }, { "ismarked", marked }, { "ismedia", media }, { "nodetype", nodetype },
        { "recordNum", recordNum }, { "textRecordItem", notes },
        { "mutidatafile", QJsonObject { { "name", guid + ".json" }, { "path", "mutidata" } } },
        { "type", type }, { "typeindex", typeIndex }, { "typesecondIndex", typeSecondIndex },
        { "typesecond", typeSecond }, { "role", role }, { "teacherleadscore", lead },
        { "studentEchoScore", echo }, { "startingType", start }, { "endingType", end },
        { "studentNumberA", a }, { "studentNumberB", b } };
}
} // namespace

// Qt Test calls init before each test method and before each row of a table, so no test sees the
// files of another.
class TestRecordFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void goldenFile();
    void roundTrip();
    void readingRenumbersAndMendsIds();
    void emptyTimeLine();
    void unchangedBoardFilesStay();
    void boardFileFailureIsLoggedAndRetried();
    void notAnObject_data();
    void notAnObject();
    void failedWriteIsReported();
    void killDuringSaveLeavesOldFile();
    void savedRecordIsTheUsersAlone();

private:
    // The path follows the current lesson, so it is valid only once init has run.
    QString dataFile() const { return KxDirHelper::recordDir(m_lesson->id()) + "data.json"; }
    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;
};

void TestRecordFile::initTestCase()
{
    useShippedTemplate();
}

void TestRecordFile::init()
{
    // The lesson must be saved as a row in the database and not just exist in memory, because a
    // model reads the lesson's name from there, as roundTrip checks.
    m_account = freshAccount();
    KxAccountDetails::instance()->setAccountId(m_account);
    m_lesson = lesson(QStringLiteral("分数的意义"), m_account);
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    QCOMPARE(helper.SaveCourse(m_lesson.data()), 0);
}

void TestRecordFile::goldenFile()
{
    KxMaterialConfig config;
    // Two of the three material entries are stored before the model is created. The third,
    // evaluationIndicator, is left out on purpose of the check below, which expects an empty
    // object for it.
    config.setEntry(KxMaterialConfig::activityIndicatorKey,
        KxMaterialConfig::templateEntry(KxMaterialConfig::activityIndicatorKey, kMark1, "活动"));
    config.setEntry(KxMaterialConfig::seatsTableKey,
        KxMaterialConfig::templateEntry(KxMaterialConfig::seatsTableKey, kMark2, "座位"));
    KxCourseDBHelper helper;
    helper.setAccountId(m_account);
    helper.SetMaterialContentSpec(m_account, m_lesson->id(), QJsonDocument(config.object()));

    KXEvaluationModel model(m_lesson->id(), m_account);
    fillSmallEvaluation(model);
    model.checkRecordMutiData();
    QVERIFY(model.saveAll());

    const QJsonObject top = readFile(dataFile());
    // QJsonObject returns its keys sorted, so the list is alphabetical whatever the order in the
    // file. A key added to or dropped from the top level fails here.
    QStringList keys = top.keys();
    QCOMPARE(keys,
        (QStringList { "activityIndicator", "courseProfile", "coursewares", "evaluationIndicator",
            "evaluationRecord", "overallEvaluation", "seats", "seatsTable", "teacherMovingPoints",
            "videoRecord" }));
    QCOMPARE(top.value("activityIndicator").toObject(), config.entry(KxMaterialConfig::activityIndicatorKey));
    QCOMPARE(top.value("seatsTable").toObject(), config.entry(KxMaterialConfig::seatsTableKey));
    QCOMPARE(top.value("evaluationIndicator").toObject(), QJsonObject());

    // The notes are compared with the model's own output, so this test proves that they reach the
    // file but not what each field of a note looks like.
    const QJsonArray notes = model.recordAt(0)->textRecord()->ToJson().toArray();
    QCOMPARE(notes.size(), 1);
    // Marks are numbered 1 and 2, while the segment between them has 0. Values that were never set
    // appear as -1 for the indexes and the role and as 0 for the scores and the track.
    const QJsonObject golden { { "tickCount", 120 }, { "previewEditCount", 0 },
        { "records",
            QJsonArray { recordGolden(kMark1, 60, "复习导入", "", true, true, 1, 1, notes, "讲授", 3, 1,
                             "讲解", 1, 4, 5, 3, 4, 3, 7),
                recordGolden(kSegment, 95, "", "新授", false, true, 2, 0, QJsonArray(), "", -1, -1, "", -1, 0,
                    0, 0, 0, 0, 0),
                recordGolden(kMark2, 95, "", "", false, true, 1, 2, QJsonArray(), "", -1, -1, "", -1, 0, 0, 0,
                    0, 0, 0) } } };
    const QJsonObject written = top.value("evaluationRecord").toObject();
    // Prints both documents in full, so that a failure shows which value differs.
    if (written != golden)
        qWarning("%s\n%s", QJsonDocument(written).toJson().constData(),
            QJsonDocument(golden).toJson().constData());
    QCOMPARE(written, golden);

    // Each record's board data lies in its own file, named by its id.
    for (const QUuid& id : { kMark1, kSegment, kMark2 })
        QVERIFY(QFile::exists(KxDirHelper::mutidataDir(m_lesson->id()) + id.toString() + ".json"));
    const QJsonObject board
        = readFile(KxDirHelper::mutidataDir(m_lesson->id()) + kMark1.toString() + ".json");
    QCOMPARE(board.value("noteData").toString(), QStringLiteral("{\"count\":2,\"lines\":[]}"));
}

void TestRecordFile::roundTrip()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    fillSmallEvaluation(model);
    QJsonArray seats;
    // The values vary from seat to seat so that mixed-up seats are noticed: seat 3 is not blank
    // and has sex 1, level 3 and actionCount 6, while seat 2 is the blank one.
    for (int n = 1; n <= 4; ++n)
        seats.append(
            QJsonObject { { "isBlank", n == 2 }, { "number", n }, { "name", QStringLiteral("生%1").arg(n) },
                { "sex", n % 2 }, { "level", n }, { "actionCount", n * 2 } });
    model.seatsModel()->fromJson(QJsonObject { { "lecternPosition", 2 }, { "seats", seats } });
    model.teacherMovingPointsModel()->add(10, 100, 200);
    model.teacherMovingPointsModel()->add(70, 300, 50);
    model.overallEvaluationModel()->fromJson(
        QJsonObject { { "overall", QJsonObject { { "avgScore", "4.5" }, { "unEvaluatedCount", 1 } } },
            { "firstClassIndicatorSuit",
                QJsonArray { QJsonObject { { "name", "目标" }, { "avgScore", "4.5" },
                    { "secondClassIndicatorSuit",
                        QJsonArray { QJsonObject { { "name", "明确" }, { "score", 4 } },
                            QJsonObject { { "name", "达成" }, { "score", 5 } } } } } } } });
    model.memoirModel()->FromJson(QJsonArray { QJsonObject { { "url", "导入.mp4" } } });
    QVERIFY(model.saveAll());

    // A second model for the same lesson has nothing in memory from the first, so whatever it
    // shows has come from disk.
    KXEvaluationModel read(m_lesson->id(), m_account);
    QFile file(dataFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(read.FromRecord(QJsonDocument::fromJson(file.readAll())));
    QVERIFY(read.recordLoaded());

    // The references to board files are left out of this comparison; the check of mutidata below
    // covers the board content itself.
    QCOMPARE(withoutBoardReferences(read.recordsToJson()), withoutBoardReferences(model.recordsToJson()));
    QCOMPARE(read.tickCount(), 120);
    QCOMPARE(read.totalCount(), 3);
    // recordCount counts the marks only, 2 of the 3 rows, while totalCount and filterCount include
    // the segment. After reading, the last row is the current one.
    QCOMPARE(read.recordCount(), 2);
    QCOMPARE(read.filterCount(), 3);
    QCOMPARE(read.currentIndex(), 2);
    QCOMPARE(read.currentRecord(), read.recordAt(2));
    const KXRecord* first = read.recordAt(0);
    // This text lies in the separate board file, so it can be right only if the reader followed
    // the reference in data.json.
    QCOMPARE(first->mutidata(), QStringLiteral("{\"count\":2,\"lines\":[]}"));
    QCOMPARE(first->videoRecord()->rowCount(), 1);
    QCOMPARE(first->textRecord()->rowCount(), 1);
    QCOMPARE(read.recordAt(2)->audioRecord()->rowCount(), 1);
    QCOMPARE(read.seatsModel()->toJson(), model.seatsModel()->toJson());
    QCOMPARE(read.teacherMovingPointsModel()->toJson(), model.teacherMovingPointsModel()->toJson());
    QCOMPARE(withoutBoardReferences(read.overallEvaluationModel()->toJson()),
        withoutBoardReferences(model.overallEvaluationModel()->toJson()));
    QCOMPARE(read.memoirModel()->ToJson(), model.memoirModel()->ToJson());
    // The lesson fields come from the lesson's row, not from the file.
    QCOMPARE(read.evaluationAttribute()->courseName(), QStringLiteral("分数的意义"));
}

void TestRecordFile::readingRenumbersAndMendsIds()
{
    const QString shared = QUuid::createUuid().toString();
    const QString other = QUuid::createUuid().toString();
    // When both are present, "guidId" wins over "guid". Row 1 therefore claims the id already held
    // by row 0 and gets a new one, which leaves the id in its "guid" free for row 3 to keep.
    QJsonArray records {
        QJsonObject { { "nodetype", 1 }, { "recordNum", 7 }, { "timeTick", 1 }, { "guid", shared } },
        QJsonObject { { "nodetype", 2 }, { "recordNum", 4 }, { "timeTick", 2 }, { "guid", other },
            { "guidId", shared } },
        QJsonObject { { "nodetype", 1 }, { "recordNum", 9 }, { "timeTick", 3 } },
        QJsonObject { { "nodetype", 1 }, { "timeTick", 4 }, { "guid", other } },
        QJsonValue(5),
    };
    KXEvaluationModel model(m_lesson->id(), m_account);
    QVERIFY(model.FromRecord(QJsonDocument(QJsonObject {
        { "evaluationRecord", QJsonObject { { "tickCount", 10 }, { "records", records } } } })));
    QCOMPARE(model.rowCount(), 5);
    // Marks are numbered 1, 2, 3 in row order, whatever the file says: 7, 9 and a missing number
    // are all replaced.
    QCOMPARE(model.recordAt(0)->recordNum(), 1);
    QCOMPARE(model.recordAt(1)->recordNum(), 4); // a segment keeps what the file says
    QCOMPARE(model.recordAt(2)->recordNum(), 2);
    QCOMPARE(model.recordAt(3)->recordNum(), 3);
    QCOMPARE(model.recordAt(4)->nodetype(), 0); // not an object: every value missing
    // Only the three marks count; the segment and the entry that is no object do not.
    QCOMPARE(model.recordCount(), 3);

    // Without "guidId" the id of "guid" stays; a repeated or missing id is replaced by a new one,
    // so that no two records write one board data file.
    QCOMPARE(model.recordAt(0)->guidFlag(), shared);
    QVERIFY(model.recordAt(1)->guidFlag() != shared);
    QVERIFY(!model.recordAt(2)->guid().isNull());
    QCOMPARE(model.recordAt(3)->guidFlag(), other);
    QSet<QUuid> ids;
    for (const auto& record : model.records())
        ids.insert(record->guid());
    // Five different ids for five rows also show that the new id of row 1 is not the one kept by
    // row 3.
    QCOMPARE(ids.size(), 5);
    QVERIFY(!ids.contains(QUuid()));
}

void TestRecordFile::unchangedBoardFilesStay()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    TimelineFixture::build(model, "M1 S2 M3", 5, 0);
    QVERIFY(model.saveAll());
    // The board data file that the record file on disk names for a row: a changed board goes into
    // a new file, and the record file names it.
    const auto file = [&](int row) {
        // The record file is read anew at each call, so the same row can give another path after a
        // save.
        const QJsonObject record = readFile(dataFile())
                                       .value("evaluationRecord")
                                       .toObject()
                                       .value("records")
                                       .toArray()
                                       .at(row)
                                       .toObject();
        return KxDirHelper::mutidataDir(m_lesson->id())
            + record.value("mutidatafile").toObject().value("name").toString();
    };
    const QDateTime unchanged = QFileInfo(file(1)).lastModified();
    // Each row stands for one case: row 0 gets a changed board, row 1 is left alone, and row 2
    // loses its file although its board is unchanged.
    model.recordAt(0)->setMutidata(QStringLiteral("{\"count\":1,}"));
    QVERIFY(QFile::remove(file(2)));
    // The pause gives a needless rewrite of row 1's file a later modification time, which the
    // comparison would catch.
    QTest::qWait(20);
    QVERIFY(model.saveAll());
    QCOMPARE(readFile(file(0)).value("noteData").toString(), QStringLiteral("{\"count\":1,}"));
    QCOMPARE(QFileInfo(file(1)).lastModified(), unchanged);
    // An unchanged board is skipped only while its file is there; a deleted file is written again.
    QVERIFY(QFile::exists(file(2)));

    // A model read from the file knows its files as well; a change is still written.
    QFile data(dataFile());
    QVERIFY(data.open(QIODevice::ReadOnly));
    KXEvaluationModel read(m_lesson->id(), m_account);
    QVERIFY(read.FromRecord(QJsonDocument::fromJson(data.readAll())));
    // Now only row 2 changes. Row 0 must keep the text the first model saved, and row 1's file
    // must still carry its first modification time.
    read.recordAt(2)->setMutidata(QStringLiteral("{\"count\":2,}"));
    QTest::qWait(20);
    QVERIFY(read.saveAll());
    QCOMPARE(QFileInfo(file(1)).lastModified(), unchanged);
    QCOMPARE(readFile(file(0)).value("noteData").toString(), QStringLiteral("{\"count\":1,}"));
    QCOMPARE(readFile(file(2)).value("noteData").toString(), QStringLiteral("{\"count\":2,}"));
}

void TestRecordFile::boardFileFailureIsLoggedAndRetried()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    TimelineFixture::build(model, "M1 S2 M3", 5, 0);
    const auto file = [&](int row) {
        // No record file exists yet to look the name up in, so the path is worked out from the id,
        // as a first save does.
        return KXBoardDataSerializationHelper::filePath(m_lesson->id(), model.recordAt(row)->guid());
    };
    // A folder where the second board data file belongs: that file cannot be written, and no
    // record file names a file that is not there.
    QVERIFY(QDir().mkpath(file(1) + "/inside"));
    // The mark is set right before the save, so only log lines from this save are examined.
    const LogReader::Mark mark;
    QVERIFY(!model.saveAll());
    // All matching lines are joined before the comparison, so a message logged twice would fail as
    // well.
    QCOMPARE(mark.since().filter("KXBoardDataSerializationHelper").join('|'),
        QStringLiteral("KXBoardDataSerializationHelper::toJson, 保存白板笔迹JSON文件失败."));
    // One failed board file keeps data.json from being written, yet the boards before and after
    // it, rows 0 and 2, are still saved.
    QVERIFY(!QFile::exists(dataFile()));
    QVERIFY(QFileInfo(file(0)).isFile());
    QVERIFY(QFileInfo(file(2)).isFile());
    // Nothing half-written is left beside the files.
    const QStringList names
        = QDir(KxDirHelper::mutidataDir(m_lesson->id())).entryList(QDir::Files | QDir::Hidden);
    // The filter must return the whole list: each file has to be a braced id of 36 characters plus
    // ".json". Hidden files are listed too, so a leftover temporary file would break the match.
    // The blocking folder is not a file and does not appear.
    QCOMPARE(names.filter(QRegularExpression("^\\{[-0-9a-f]{36}\\}\\.json$")), names);

    // The failed file is not taken as written: the next save writes it, and the record file.
    QVERIFY(QDir(file(1)).removeRecursively());
    QVERIFY(model.saveAll());
    QVERIFY(readFile(file(1)).contains("noteData"));
    QVERIFY(QFile::exists(dataFile()));
}

void TestRecordFile::emptyTimeLine()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    QVERIFY(model.FromRecord(QJsonDocument(QJsonObject { { "evaluationRecord",
        QJsonObject { { "tickCount", 33 }, { "previewEditCount", 2 }, { "records", QJsonArray() } } } })));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.currentIndex(), -1);
    QCOMPARE(model.tickCount(), 33);
    QCOMPARE(model.previewEditCount(), 2);
    // A record counts as loaded when "evaluationRecord" is there, even with no rows in it. The
    // last row of notAnObject_data shows the opposite case.
    QVERIFY(model.recordLoaded());
}

void TestRecordFile::notAnObject_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("loaded");
    // The expected key is present but sits inside an array; only an object at the top is accepted.
    QTest::newRow("array") << QByteArray("[{\"evaluationRecord\":{}}]") << false << false;
    QTest::newRow("broken") << QByteArray("{\"evaluationRecord\":{\"tickCount\":") << false << false;
    // Empty bytes stand for a file that could not be read; parsing them gives a null document.
    QTest::newRow("missing file") << QByteArray() << false << false;
    // Reading succeeds because the top is an object, but without "evaluationRecord" nothing counts
    // as loaded.
    QTest::newRow("object of something else") << QByteArray("{\"name\":\"x\"}") << true << false;
}

void TestRecordFile::notAnObject()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QFETCH(bool, loaded);
    KXEvaluationModel model(m_lesson->id(), m_account);
    const LogReader::Mark mark;
    QCOMPARE(model.FromRecord(QJsonDocument::fromJson(bytes)), read);
    QCOMPARE(model.recordLoaded(), loaded);
    // Whether the document was refused or merely had nothing to offer, the model stays empty.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.seatsModel()->rowCount(), 0);
    QCOMPARE(model.coursewareModel()->coursewares().size(), 0);
    if (!read)
        QCOMPARE(mark.since().filter("KXEvaluationModel::FromRecord").value(0),
            QStringLiteral("KXEvaluationModel::FromRecord, 读取到的记录文件不是一个QJsonObject"));
}

void TestRecordFile::failedWriteIsReported()
{
    // A file where the record folder should be: nothing can be written below it.
    const QString recordFolder = KxDirHelper::courseDir(m_lesson->id()) + "record";
    // The folder may already exist, and a file cannot take its name until it is gone.
    QDir(recordFolder).removeRecursively();
    TestSupport::writeFile(recordFolder, "not a folder");
    KXEvaluationModel model(m_lesson->id(), m_account);
    TimelineFixture::build(model, "M1 M2", 5, 1);
    const LogReader::Mark mark;
    QVERIFY(!model.saveAll());
    QVERIFY(mark.since().contains(QStringLiteral("KXEvaluationModel::saveAll, 保存到文件失败")));
    // A failed save leaves the rows in memory, so the user's work can be saved later.
    QCOMPARE(model.rowCount(), 2);
}

// The record file and the board files name pupils: they and their folders are the user's alone.
void TestRecordFile::savedRecordIsTheUsersAlone()
{
    KXEvaluationModel model(m_lesson->id(), m_account);
    fillSmallEvaluation(model);
    model.checkRecordMutiData();
    QVERIFY(model.saveAll());
    QVERIFY(QFileInfo::exists(dataFile()));
    // Files must exist before their permissions are looked at; otherwise an empty result from
    // notPrivate could simply mean that nothing was written.
    QVERIFY(!QDir(KxDirHelper::mutidataDir(m_lesson->id())).entryList(QDir::Files).isEmpty());
    QCOMPARE(TestSupport::notPrivate(KxDirHelper::courseDir(m_lesson->id())), QStringList());
}

// Whether the process has a file of the folder (not of its subfolders) open.
static bool holdsFileIn(qint64 pid, const QString& folder)
{
    // Linux lists a process's open files here as symbolic links, one for each descriptor.
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(pid);
    // Removes the trailing slash, since QFileInfo::path returns a folder without one and the two
    // are compared as text.
    const QString parent = QDir::cleanPath(folder);
    // QDir::System is needed because it also lists links whose target does not exist, which is how
    // an open file without a name appears.
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds + fd);
        if (!target.isEmpty() && QFileInfo(target).path() == parent)
            return true;
    }
    return false;
}

void TestRecordFile::killDuringSaveLeavesOldFile()
{
    // This file has three records and the child's has two, so the count tells later which version
    // is on disk.
    KXEvaluationModel small(m_lesson->id(), m_account);
    TimelineFixture::build(small, "M1 S2 M3", 5, 0);
    QVERIFY(small.saveAll());
    const QString folder = KxDirHelper::recordDir(m_lesson->id());

    // The child is killed the moment its write is under way: a file of the record folder open
    // in the child (the save's file may have no name until it is committed), a file beside
    // data.json, or data.json changing. The file must then be whole: the one from before, or
    // the one the child finished.
    int caughtWriting = 0;
    for (int round = 0; round < 3; ++round) {
        // Read anew in each round, because the previous child may have finished a save and
        // replaced the file.
        const qint64 before = QFileInfo(dataFile()).size();
        QProcess child;
        // Only the error output is passed on; standard output stays readable here for the child's
        // "saving" line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { "--save-child", QString::number(m_account), m_lesson->id().toString() });
        QVERIFY(child.waitForStarted(60000));
        // The child reports once its model is built and just before its first save, so the polling
        // below starts close to the write.
        QVERIFY(child.waitForReadyRead(60000));
        QVERIFY(child.readAll().contains("saving"));
        QElapsedTimer waited;
        waited.start();
        bool writing = false;
        // The time limit keeps a missed write from hanging the test; such a round adds nothing to
        // caughtWriting and fails the final check.
        while (!writing && waited.elapsed() < 120000) {
            const QStringList names = QDir(folder).entryList({ "data*" }, QDir::Files | QDir::Hidden);
            writing = names.size() > 1 || QFileInfo(dataFile()).size() != before
                || holdsFileIn(child.processId(), folder);
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(60000));
        // A crash exit confirms that the signal ended the child and that it had not stopped by
        // itself.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        caughtWriting += writing;

        const QJsonObject top = readFile(dataFile());
        const QJsonArray records = top.value("evaluationRecord").toObject().value("records").toArray();
        // A half-written file would not parse and would give 0 records. Three means the file from
        // before the child, two means a save the child completed.
        QVERIFY2(records.size() == 3 || records.size() == 2, qPrintable(QString::number(records.size())));
        if (records.size() == 2)
            QCOMPARE(records.at(1).toObject().value("subject").toString().size(), 5000000);
    }
    QCOMPARE(caughtWriting, 3);
}

// The child of killDuringSaveLeavesOldFile: saves a large evaluation again and again until killed.
static int runSaveChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child shares no memory with the test, so the account and the lesson reach it as
    // arguments and the evaluation goes to the same folder.
    KxAccountDetails::instance()->setAccountId(QByteArray(argv[2]).toInt());
    KXEvaluationModel model(QUuid(QString::fromLatin1(argv[3])), 0);
    for (int i = 0; i < 2; ++i) {
        model.add();
        // Two subjects of five million characters make each save long enough to be caught while it
        // is running.
        model.recordAt(i)->setSubject(QString(5000000, QLatin1Char('x')));
    }
    QTextStream out(stdout);
    // Qt::endl also flushes. Without that the word could stay in the buffer, since the loop below
    // never ends, and the parent would wait in vain for it.
    out << "saving" << Qt::endl;
    for (;;)
        model.saveAll();
}

int main(int argc, char** argv)
{
    // Four arguments are the program, the flag, the account and the lesson id. This is checked
    // before Qt Test sees the arguments, as it would not know the flag.
    if (argc == 4 && qstrcmp(argv[1], "--save-child") == 0)
        return runSaveChild(argc, argv);
    QApplication app(argc, argv);
    TestRecordFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxrecordfile.moc"
