/*
 * Runs KxCourseDBHelper against real SQLite databases and reads most results back with plain SQL,
 * so a mistake shared by the helper's writes and reads would still show. Each test and each data
 * row gets a new account and an emptied lesson list, and a recorded warning fails it. Two account
 * numbers must be kept apart: the helper's account picks the database, while the signed-in account
 * becomes the creator of a new lesson row and decides which lessons are private. The first half
 * covers local saves, reads and deletes, including a child process killed while saving; the second
 * merges cloud pages into the tables and the shared KxCourseModel.
 */
#include "core/logreader.h"
#include "lessonfixture.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursemodel.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <functional>

using namespace LessonFixture;

namespace {
// A file id that is not set is stored as this text and not as SQL NULL, so it has to be compared
// as text.
const QString kNullId = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
// Differs from 7 and 9, which the tests use for other creators, so a creator taken from the wrong
// place shows in the row.
const int kSignedIn = 5;
} // namespace

// The lesson tables on real account databases copied from the built template.
class TestKxCourseDBHelper : public QObject {
    Q_OBJECT
    TestSupport::WarningRecorder warnings;
    // Number of the database in use, not of the signed-in user.
    int account = 0;
    KxCourseDBHelper helper;

private slots:
    void initTestCase() { useShippedTemplate(); }
    void init()
    {
        // The recorder, the helper and the lesson list live through the whole run, so each is
        // reset here. The signed-in account is set again because several tests change it.
        warnings.clear();
        account = freshAccount();
        KxAccountDetails::instance()->setAccountId(kSignedIn);
        helper.setAccountId(account);
        KxCourseModel::instance()->Clear();
    }
    // Tests that provoke a failure pass through here as well, so a refused save, delete or merge
    // must report by its result and not by a recorded warning.
    void cleanup() { QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n'))); }

    void firstSaveWritesLessonAndRecordRow()
    {
        // The lesson names 7 as its creator while 5 is signed in: the lesson row must get 5 and
        // the record row 7. NeedUpload and OnlyInHere are not set here and still come out as 1,
        // the state of a lesson that exists on this machine alone.
        auto l = lesson(QStringLiteral("分数的意义"), 7);
        l->setIsFavorite(true);
        QCOMPARE(helper.SaveCourse(l.data()), 0);

        const auto courses = rows(account, "SELECT * FROM KxCourse");
        QCOMPARE(courses.size(), 1);
        const QVariantMap c = courses.first();
        QCOMPARE(c.value("Id").toString(), l->id().toString());
        QCOMPARE(c.value("Name").toString(), QStringLiteral("分数的意义"));
        // Times are stored as text of fixed width with three digits for the milliseconds; a whole
        // second ends in .000, as the record's update time below does.
        QCOMPARE(c.value("CourseDateTime").toString(), QStringLiteral("2026-03-04 08:30:00.125"));
        QCOMPARE(c.value("CourseType").toString(), QStringLiteral("新课"));
        QCOMPARE(c.value("LearnStage").toString(), QStringLiteral("小学"));
        QCOMPARE(c.value("Subject").toString(), QStringLiteral("数学"));
        QCOMPARE(c.value("CreatorId").toInt(), kSignedIn);
        QCOMPARE(c.value("IsFavorite").toInt(), 1);
        QCOMPARE(c.value("NeedUpload").toInt(), 1);
        QCOMPARE(c.value("OnlyInHere").toInt(), 1);

        const auto records = rows(account, "SELECT * FROM KxCourseRecord");
        QCOMPARE(records.size(), 1);
        const QVariantMap r = records.first();
        QCOMPARE(r.value("RecordId").toString(), l->recordId().toString());
        QCOMPARE(r.value("CourseGuid").toString(), l->id().toString());
        QCOMPARE(r.value("CreatorId").toInt(), 7);
        QCOMPARE(r.value("MaterialFileGuid").toString(), kNullId);
        QCOMPARE(r.value("RecordFileGuid").toString(), kNullId);
        // A missing configuration is SQL NULL, unlike the missing file ids above, which are stored
        // as the null id's text.
        QVERIFY(r.value("MaterialContentSpec").isNull());
        QCOMPARE(r.value("RecordName").toString(), QStringLiteral("分数的意义"));
        QCOMPARE(r.value("RecordUpdateDateTime").toString(), QStringLiteral("2026-03-02 10:00:00.000"));
        QCOMPARE(r.value("IsPrivate").toInt(), 0);
        QCOMPARE(r.value("IsFinish").toInt(), 0);
        QVERIFY(r.value("RecordCreateDateTime").isNull());

        // A second save changes only the lesson row and keeps its creator.
        KxAccountDetails::instance()->setAccountId(kSignedIn + 1);
        // Account 6 is signed in by now, so a save that wrote the creator again would leave 6 in
        // the row instead of 5.
        l->setCourseName(QStringLiteral("分数的再认识"));
        l->setNeedUpload(false);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        const auto again = rows(account, "SELECT * FROM KxCourse");
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().value("Name").toString(), QStringLiteral("分数的再认识"));
        QCOMPARE(again.first().value("NeedUpload").toInt(), 0);
        QCOMPARE(again.first().value("CreatorId").toInt(), kSignedIn);
        // Whole rows are compared, so the record keeps its old RecordName although the lesson has
        // been renamed.
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord"), records);
    }

    void nullLessonIdWritesNothing()
    {
        // A lesson without an id and a null pointer are both refused with -1. The tables are read
        // as well, since a partly done save could leave a row under the null id.
        auto l = lesson(QStringLiteral("x"), 7);
        l->setId(QUuid());
        QCOMPARE(helper.SaveCourse(l.data()), -1);
        QCOMPARE(helper.SaveCourse(nullptr), -1);
        QVERIFY(rows(account, "SELECT * FROM KxCourse").isEmpty());
        QVERIFY(rows(account, "SELECT * FROM KxCourseRecord").isEmpty());
    }

    // A lesson row left without its record row gets the row its first save makes, once.
    void saveRepairsAMissingRecordRow_data()
    {
        // madeBy is signed in during the first save and so becomes the creator in the lesson row.
        // readBack clears the record id, as in a lesson that GetAll() has built.
        QTest::addColumn<int>("madeBy");
        QTest::addColumn<bool>("recordLost");
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("own lesson, record row lost") << kSignedIn << true << false << true;
        QTest::newRow("own lesson read back, record row lost") << kSignedIn << true << true << true;
        QTest::newRow("own lesson with its record row") << kSignedIn << false << false << false;
        // Account 5 saves a lesson made by 6. It gets no record row, because for another account's
        // lesson having none can be the true state: a cloud lesson may come without evaluation
        // items.
        QTest::newRow("another account's lesson without one") << kSignedIn + 1 << true << false << false;
    }
    void saveRepairsAMissingRecordRow()
    {
        QFETCH(int, madeBy);
        QFETCH(bool, recordLost);
        QFETCH(bool, readBack);
        QFETCH(bool, repaired);
        KxAccountDetails::instance()->setAccountId(madeBy);
        auto l = lesson(QStringLiteral("分数的意义"), madeBy);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        KxAccountDetails::instance()->setAccountId(kSignedIn);
        const QString select = "SELECT * FROM KxCourseRecord WHERE CourseGuid = '" + l->id().toString() + "'";
        // Marks the existing row. A row written anew has NULL in this column, so the mark shows
        // whether the save left the old row alone.
        QVERIFY(exec(account, "UPDATE KxCourseRecord SET MaterialContentSpec = '{\"a\":1}'"));
        const auto before = rows(account, select);
        if (recordLost)
            QVERIFY(exec(account, "DELETE FROM KxCourseRecord"));
        if (readBack)
            l->setRecordId(QUuid()); // lessons made from the table carry no record id

        l->setCourseName(QStringLiteral("分数的再认识"));
        // The first save may add the missing record row; the second has to find it and add no
        // other, even if the lesson came without a record id. The check for exactly one row covers
        // both.
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        const auto after = rows(account, select);
        if (!repaired) {
            // Without a repair the result is either no row at all or the old row with its mark
            // still in place.
            QCOMPARE(after, recordLost ? QList<QVariantMap>() : before);
            return;
        }
        QCOMPARE(after.size(), 1);
        const QVariantMap r = after.first();
        // With no record id to go by, the helper has to make one, so the test can only ask that it
        // is not null. Otherwise the row must come back under the lesson's own record id.
        if (readBack)
            QVERIFY(!QUuid(r.value("RecordId").toString()).isNull());
        else
            QCOMPARE(r.value("RecordId").toString(), l->recordId().toString());
        QCOMPARE(r.value("CreatorId").toInt(), madeBy);
        QCOMPARE(r.value("MaterialFileGuid").toString(), kNullId);
        QCOMPARE(r.value("RecordFileGuid").toString(), kNullId);
        QVERIFY(r.value("MaterialContentSpec").isNull());
        QCOMPARE(r.value("RecordName").toString(), QStringLiteral("分数的再认识"));
        QCOMPARE(r.value("IsPrivate").toInt(), 0);
        QCOMPARE(r.value("IsFinish").toInt(), 0);
        // Starts as true, so the false checked below must have come from the helper. The return
        // value 1 says that a row was found; the answer itself goes through the pointer.
        bool finished = true;
        QCOMPARE(helper.IsRecordFinished(l->id(), madeBy, &finished), 1);
        QVERIFY(!finished);
    }

    // The lesson row and the record row are written together or not at all.
    void failedRecordInsertLeavesNoLessonRow()
    {
        // The trigger refuses the second of the two inserts, when the lesson row has already been
        // written. Without one transaction around both, that lesson row would stay behind.
        QVERIFY(exec(account,
            "CREATE TRIGGER refuseRecord BEFORE INSERT ON KxCourseRecord BEGIN SELECT RAISE(ABORT, 'full'); "
            "END"));
        auto l = lesson(QStringLiteral("分数的意义"), kSignedIn);
        QCOMPARE(helper.SaveCourse(l.data()), -1);
        QVERIFY(rows(account, "SELECT * FROM KxCourse").isEmpty());
        QVERIFY(exec(account, "DROP TRIGGER refuseRecord"));
        // Saving the same lesson again also shows that the failed save ended its transaction:
        // SQLite refuses to begin another one on a connection where one is still open.
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), 1);
    }

    // A program killed at any moment of its saves leaves no lesson without its record row, and
    // every lesson it may have written saves again.
    void killedSavesLeaveNoLessonWithoutItsRecordRow()
    {
        // Opens the account here first, so that the child finds a finished database and the kills
        // fall on saves and not on the copying of the template.
        QVERIFY(KxSQLLiteDBManager::instance()->GetUserDB(account));
        QSet<QString> started;
        // A fixed seed repeats the same save counts and delays in each run, though where exactly a
        // kill lands still depends on the machine's speed.
        QRandomGenerator random(20261216);
        for (int round = 0; round < 24; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationDirPath() + "/velmora_lessonsavechild",
                { TestSupport::shippedAppDir(), QString::number(account), QString::number(kSignedIn),
                    QCoreApplication::applicationName() });
            QVERIFY(child.waitForStarted(10000));
            // Killed after a few whole saves, somewhere inside a later one.
            const int saves = 1 + int(random.bounded(6));
            // The target is 1 to 6 finished saves, as bounded(6) gives 0 to 5. The count is taken
            // over the whole output so far, because one read may end in the middle of a line;
            // "saving " does not contain "saved ", so started saves are not counted.
            int saved = 0;
            QByteArray out;
            while (saved < saves && child.waitForReadyRead(30000)) {
                out += child.readAllStandardOutput();
                saved = out.count("saved ");
            }
            // One read can bring several lines, so the count may pass the target. If the child
            // ends or stays silent for 30 seconds, the loop stops short and fails here with the
            // output as the message.
            QVERIFY2(saved >= saves, out.constData());
            // A further 0 to 2999 microseconds spreads the kills over different points of the save
            // under way.
            QThread::usleep(random.bounded(3000));
            ::kill(child.processId(), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            // Collects what was still in the pipe at the kill. Without it the last started lessons
            // would be absent from the set and the upper bound below could fail.
            out += child.readAllStandardOutput();
            QVERIFY2(!out.contains("failed"), out.constData());
            // mid(7) cuts off "saving ". The child flushes this line before it calls SaveCourse(),
            // so a lesson can be in the table only if its id was printed first.
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("saving "))
                    started.insert(QString::fromLatin1(line.mid(7)));
        }

        // The child signs in with the same number it gives the lessons as creator, so both rows of
        // a lesson carry the same CreatorId and can be matched on it.
        const auto orphans = rows(account,
            "SELECT Id FROM KxCourse c WHERE NOT EXISTS (SELECT 1 FROM KxCourseRecord r WHERE r.CourseGuid = "
            "c.Id "
            "AND r.CreatorId = c.CreatorId)");
        QVERIFY2(orphans.isEmpty(),
            qPrintable(QString("%1 lessons without their record row").arg(orphans.size())));
        // Each of the 24 rounds saw at least one finished save, which gives the lower bound. The
        // save under way at a kill may or may not have been stored, so the number started is the
        // upper one.
        const int courses = rows(account, "SELECT Id FROM KxCourse").size();
        QVERIFY2(courses >= 24 && courses <= started.size(),
            qPrintable(QString("%1 of %2").arg(courses).arg(started.size())));

        // Saving again inserts the lessons that the kills lost and updates the others. Each lesson
        // object here has a new record id, so a save that did not look for an existing record row
        // would add a second one, and the count below would be 2.
        for (const QString& id : qAsConst(started)) {
            auto l = lesson(QStringLiteral("分数的意义"), kSignedIn);
            l->setId(QUuid(id));
            QCOMPARE(helper.SaveCourse(l.data()), 0);
        }
        QCOMPARE(rows(account, "SELECT Id FROM KxCourse").size(), started.size());
        // COUNT over a column of the joined table skips NULL, so a lesson without a record row
        // counts 0; COUNT(*) would give 1 and hide it.
        const auto perLesson = rows(account,
            "SELECT c.Id, COUNT(r.CourseGuid) AS n FROM KxCourse c LEFT JOIN KxCourseRecord r ON "
            "r.CourseGuid = c.Id "
            "AND r.CreatorId = c.CreatorId GROUP BY c.Id");
        QCOMPARE(perLesson.size(), started.size());
        for (const QVariantMap& row : perLesson)
            QCOMPARE(row.value("n").toInt(), 1);
    }

    void negativeAccountFailsEverywhere_data()
    {
        QTest::addColumn<int>("operation");
        // A row carries only its index, which picks the call in the test's vector, so both lists
        // must keep the same order and length.
        const QStringList names { "SaveCourse", "Get", "GetCourseInfo", "UpdateCourseInfo",
            "SetRecordFinished", "IsRecordFinished", "GetMaterialContentSpec", "SetMaterialContentSpec",
            "SetMaterialFileGuid", "SetRecordFileGuid", "GetCourseRecords", "GetMaterialFileGuid",
            "GetRecordFileGuid", "DeleteCourse", "SetFavorite", "Save" };
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << i;
    }
    void negativeAccountFailsEverywhere()
    {
        QFETCH(int, operation);
        KxCourseDBHelper none;
        // No database can be opened for a negative account, so each call has to return -1 instead
        // of using a missing connection. A separate helper is used, so the shared one keeps its
        // account.
        none.setAccountId(-3);
        auto l = lesson(QStringLiteral("x"), 7);
        const QUuid id = l->id();
        QJsonDocument spec;
        QUuid guid;
        bool finished = false;
        KxCourseDBHelper::RecordList records;
        // The calls are wrapped in functions so that each data row runs just the one it names.
        // They capture local variables by reference and must not outlive this test.
        const QVector<std::function<int()>> calls {
            [&] { return none.SaveCourse(l.data()); },
            [&] { return none.Get(l.data()); },
            [&] { return none.GetCourseInfo(l.data(), id); },
            [&] { return none.UpdateCourseInfo(l.data()); },
            [&] { return none.SetRecordFinished(id, 7, "n"); },
            [&] { return none.IsRecordFinished(id, 7, &finished); },
            [&] { return none.GetMaterialContentSpec(7, id, &spec); },
            [&] {
                return none.SetMaterialContentSpec(7, id, QJsonDocument(QJsonObject { { "a", 1 } }));
            },
            [&] { return none.SetMaterialFileGuid(7, id, QUuid::createUuid(), id); },
            [&] { return none.SetRecordFileGuid(7, id, QUuid::createUuid(), id); },
            [&] { return none.GetCourseRecords(id, &records); },
            [&] { return none.GetMaterialFileGuid(id, &guid); },
            [&] { return none.GetRecordFileGuid(id, &guid); },
            [&] { return none.DeleteCourse(id); },
            [&] { return none.SetFavorite(id, true); },
            [&] { return none.Save(-3, page({ courseItem(id, "x", 7) })); },
        };
        QCOMPARE(calls.at(operation)(), -1);
        // The operations without a result end silently.
        none.SetOnlyInHere(id, false);
        none.SetNeedUpload(id, false);
        none.GetAll();
        // The refusal has to come before a folder is created. The second path is written out, so
        // the check does not depend on accountFolder() alone.
        QVERIFY(!QFileInfo::exists(KxSQLLiteDBManager::accountFolder(-3)));
        QVERIFY(!QFileInfo::exists(KxDirHelper::dataDir() + "/database/-3"));
    }

    // The updates and reads of one record row for a creator that has one and one that has none.
    void recordRowLookups_data()
    {
        // The integer columns after creator hold expected return values. SetRecordFinished() gives
        // 1 even when no row matches, so its result does not tell whether anything changed; the
        // other calls give -1 then.
        QTest::addColumn<int>("creator");
        QTest::addColumn<int>("setSpec");
        QTest::addColumn<int>("setMaterial");
        QTest::addColumn<int>("setRecord");
        QTest::addColumn<int>("finish");
        QTest::addColumn<int>("isFinished");
        QTest::addColumn<int>("getSpec");
        QTest::newRow("creator with a record row") << 7 << 0 << 0 << 0 << 1 << 1 << 0;
        QTest::newRow("creator without one") << 8 << -1 << -1 << -1 << 1 << -1 << -1;
    }
    void recordRowLookups()
    {
        QFETCH(int, creator);
        auto l = lesson(QStringLiteral("课"), 7);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        const auto before = rows(account, "SELECT * FROM KxCourseRecord");
        const QUuid material = QUuid::createUuid();
        const QUuid record = QUuid::createUuid();
        const QUuid recordId = QUuid::createUuid();
        const QJsonDocument spec(QJsonObject { { "courseDetails", QJsonObject { { "courseName", "课" } } } });

        // QTEST compares a result with the column of that name in the current data row. The two
        // calls that store a file id find the row by creator and lesson and also write the given
        // record id into it, as the check of RecordId below shows.
        QTEST(helper.SetMaterialContentSpec(creator, l->id(), spec), "setSpec");
        QTEST(helper.SetMaterialFileGuid(creator, l->id(), material, recordId), "setMaterial");
        QTEST(helper.SetRecordFileGuid(creator, l->id(), record, recordId), "setRecord");
        QTEST(helper.SetRecordFinished(l->id(), creator, QStringLiteral("完成")), "finish");
        bool finished = true;
        QTEST(helper.IsRecordFinished(l->id(), creator, &finished), "isFinished");
        // Filled beforehand to show what a failed read does to the caller's document: for creator
        // 8 the member must still be there.
        QJsonDocument read(QJsonObject { { "untouched", true } });
        QTEST(helper.GetMaterialContentSpec(creator, l->id(), &read), "getSpec");

        const auto after = rows(account, "SELECT * FROM KxCourseRecord");
        QCOMPARE(after.size(), 1);
        // Nothing may have been inserted for creator 8 and the row of creator 7 must be untouched,
        // so the whole table is compared.
        if (creator == 8) {
            QCOMPARE(after, before);
            QVERIFY(finished); // left as the caller set it
            QCOMPARE(read.object().value("untouched").toBool(), true);
            return;
        }
        const QVariantMap r = after.first();
        QCOMPARE(r.value("MaterialFileGuid").toString(), material.toString());
        QCOMPARE(r.value("RecordFileGuid").toString(), record.toString());
        QCOMPARE(r.value("RecordId").toString(), recordId.toString());
        QCOMPARE(r.value("RecordName").toString(), QStringLiteral("完成"));
        QCOMPARE(r.value("IsFinish").toInt(), 1);
        // The configuration is stored as compact JSON, compared here byte for byte.
        QCOMPARE(r.value("MaterialContentSpec").toByteArray(), spec.toJson(QJsonDocument::Compact));
        QVERIFY(finished);
        QCOMPARE(read, spec);
    }

    void recordReads()
    {
        auto l = lesson(QStringLiteral("课"), 7);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        // No configuration stored yet: a row, and a null document.
        QJsonDocument spec(QJsonObject { { "x", 1 } });
        // NULL in the column is a successful read, 0, and overwrites the caller's document with a
        // null one. A missing row gives -1 and leaves the document as it was, as
        // recordRowLookups() shows.
        QCOMPARE(helper.GetMaterialContentSpec(7, l->id(), &spec), 0);
        QVERIFY(spec.isNull());

        // The first record row answers, whatever its creator.
        QUuid guid;
        // The result 1 says that a record row exists, not that it has a file: the id is still null
        // here, so a caller has to test both.
        QCOMPARE(helper.GetMaterialFileGuid(l->id(), &guid), 1);
        QVERIFY(guid.isNull());
        QCOMPARE(helper.GetMaterialFileGuid(QUuid::createUuid(), &guid), -1);
        QCOMPARE(helper.GetRecordFileGuid(QUuid::createUuid(), &guid), -1);
        const QUuid file = QUuid::createUuid();
        QCOMPARE(helper.SetRecordFileGuid(7, l->id(), file, l->recordId()), 0);
        QCOMPARE(helper.GetRecordFileGuid(l->id(), &guid), 1);
        QCOMPARE(guid, file);

        KxCourseDBHelper::RecordList records;
        records.append(QSharedPointer<KxCourseRecordInfo>::create());
        QCOMPARE(helper.GetCourseRecords(l->id(), &records), 1);
        QCOMPARE(records.size(), 2); // appended, not cleared
        const KxCourseRecordInfo& info = *records.at(1);
        QCOMPARE(info.courseGuid, l->id());
        QCOMPARE(info.recordId, l->recordId());
        QCOMPARE(info.creatorId, 7);
        QCOMPARE(info.recordFileGuid, file);
        QCOMPARE(info.recordName, QStringLiteral("课"));
        QCOMPARE(info.recordUpdateDateTime, QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        QVERIFY(!info.isFinish);
        QVERIFY(!info.isPrivate);
        records.clear();
        // An unknown lesson is a successful read with no entries, unlike the two file id reads
        // above, which give -1 for it.
        QCOMPARE(helper.GetCourseRecords(QUuid::createUuid(), &records), 1);
        QVERIFY(records.isEmpty());
    }

    void lessonRowUpdates()
    {
        auto l = lesson(QStringLiteral("课"), 7);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        // These two calls have no result, so their effect is read from the row. Both flags were 1
        // after the first save.
        helper.SetOnlyInHere(l->id(), false);
        helper.SetNeedUpload(l->id(), false);
        QCOMPARE(helper.SetFavorite(l->id(), true), 0);
        auto c = rows(account, "SELECT * FROM KxCourse").first();
        QCOMPARE(c.value("OnlyInHere").toInt(), 0);
        QCOMPARE(c.value("NeedUpload").toInt(), 0);
        QCOMPARE(c.value("IsFavorite").toInt(), 1);

        KXEvaluationAttribute fields;
        // Fills the fields from the lesson; the id is then set explicitly, because
        // UpdateCourseInfo() finds the row by it.
        fields.GetCourseInfo(l.data());
        fields.setId(l->id());
        fields.setCourseName(QStringLiteral("新名字"));
        fields.setLessonType(QStringLiteral("实验课"));
        QCOMPARE(helper.UpdateCourseInfo(&fields), 0);
        c = rows(account, "SELECT * FROM KxCourse").first();
        QCOMPARE(c.value("Name").toString(), QStringLiteral("新名字"));
        QCOMPARE(c.value("CourseType").toString(), QStringLiteral("实验课"));
        // SetNeedUpload() cleared this flag above, so the 1 comes from the edit: changed lesson
        // data has to be sent again.
        QCOMPARE(c.value("NeedUpload").toInt(), 1);
        // An id without a row gives -1, and the row count below shows that the update does not
        // turn into an insert.
        fields.setId(QUuid::createUuid());
        QCOMPARE(helper.UpdateCourseInfo(&fields), -1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 1);

        KXEvaluationAttribute read;
        QCOMPARE(helper.GetCourseInfo(&read, l->id()), 0);
        QCOMPARE(read.courseName(), QStringLiteral("新名字"));
        QCOMPARE(read.className(), l->className());
        QCOMPARE(read.courseDatetime(), l->courseDatetime());
        QCOMPARE(helper.GetCourseInfo(&read, QUuid::createUuid()), -1);

        // Get also tells whether the signed-in account made the lesson.
        KxCourseDetails copy;
        copy.setId(l->id());
        // Set to the opposite of the first expected answer. The row's creator is 5, although
        // lesson() was given 7, so the lesson is private while 5 is signed in and no longer so for
        // 6.
        copy.setIsPrivate(false);
        QCOMPARE(helper.Get(&copy), 0);
        QCOMPARE(copy.courseName(), QStringLiteral("新名字"));
        QCOMPARE(copy.teacherName(), l->teacherName());
        QVERIFY(copy.isPrivate());
        KxAccountDetails::instance()->setAccountId(kSignedIn + 1);
        QCOMPARE(helper.Get(&copy), 0);
        QVERIFY(!copy.isPrivate());
    }

    void deleteCourse()
    {
        auto l = lesson(QStringLiteral("课"), 7);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        QCOMPARE(helper.DeleteCourse(l->id()), 0);
        QVERIFY(rows(account, "SELECT * FROM KxCourse").isEmpty());
        QVERIFY(rows(account, "SELECT * FROM KxCourseRecord").isEmpty());

        // A lesson without a row still loses its record rows.
        const QUuid orphan = QUuid::createUuid();
        // Fills two columns only and leaves RecordId NULL, so the delete must find the row by its
        // lesson.
        QVERIFY(exec(account,
            QStringLiteral("INSERT INTO KxCourseRecord (CourseGuid, CreatorId) VALUES ('%1', 7)")
                .arg(orphan.toString())));
        // Returns 0 although no lesson row matches: finding no lesson is not an error, and the
        // delete of the records has to run all the same.
        QCOMPARE(helper.DeleteCourse(orphan), 0);
        QVERIFY(rows(account, "SELECT * FROM KxCourseRecord").isEmpty());
    }

    // The lesson row and its record rows go together or not at all: a delete broken off after the
    // lesson row (here its second statement refused) leaves both as they were.
    void brokenOffDeleteLeavesLessonAndRecords()
    {
        auto l = lesson(QStringLiteral("课"), 7);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        QVERIFY(exec(account,
            "CREATE TRIGGER keepRecords BEFORE DELETE ON KxCourseRecord BEGIN SELECT RAISE(ABORT, 'kept'); "
            "END"));
        QCOMPARE(helper.DeleteCourse(l->id()), -1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), 1);
        QVERIFY(exec(account, "DROP TRIGGER keepRecords"));
        // The same delete succeeds once the trigger is gone, so the failed one has left no open
        // transaction on the connection.
        QCOMPARE(helper.DeleteCourse(l->id()), 0);
        QVERIFY(rows(account, "SELECT * FROM KxCourse").isEmpty());
        QVERIFY(rows(account, "SELECT * FROM KxCourseRecord").isEmpty());
    }

    // Slots that answer the changes by reading the database again must find the mutex free.
    void changeSignalsComeAfterTheMutex()
    {
        auto l = lesson(QStringLiteral("课"), 7);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        // The connection object whose mutex the helper takes, fetched to look at that mutex from
        // inside the signals.
        KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
        int calls = 0;
        int heldCalls = 0;
        auto probe = [&] {
            ++calls;
            // On the thread that already holds the mutex, tryLock() fails at once instead of
            // waiting, so a signal sent too early is counted and does not hang the test. If it
            // succeeds, the mutex is released again before the helper is called.
            if (!db->mutex.tryLock()) {
                ++heldCalls; // calling in now would deadlock
                return;
            }
            db->mutex.unlock();
            bool finished = true;
            QCOMPARE(helper.IsRecordFinished(l->id(), 7, &finished), 1);
        };

        KxCourseDetails copy;
        copy.setId(l->id());
        connect(&copy, &KXEvaluationAttribute::courseNameChanged, this, probe);
        QCOMPARE(helper.Get(&copy), 0);

        KxCourseModel* model = KxCourseModel::instance();
        // Appended before the slots are connected, so that GetAll() has a row to remove while the
        // append itself is not counted.
        model->append(l);
        auto c1 = connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, probe);
        auto c2 = connect(model, &QAbstractItemModel::rowsInserted, this, [&] {
            probe();
            connect(model->at(0).data(), &KXEvaluationAttribute::courseNameChanged, this, probe);
            model->at(0)->setCourseName(QStringLiteral("改名"));
        });
        helper.GetAll();
        disconnect(c1);
        disconnect(c2);
        // The four calls are the name change in Get(), the removal of the old row in GetAll(), the
        // insertion of the new one, and the rename made inside the insertion slot.
        QCOMPARE(calls, 4);
        QCOMPARE(heldCalls, 0);
    }

    void getAllBuildsLessons_data()
    {
        // uploadState follows OnlyInHere alone. A lesson with local changes that is already in the
        // cloud reads kDontNeedUpload, and one without changes that exists only here reads
        // kNeedUpload.
        QTest::addColumn<int>("needUpload");
        QTest::addColumn<int>("onlyInHere");
        QTest::addColumn<QString>("state");
        QTest::newRow("local changes, local only") << 1 << 1 << "kNeedUpload";
        QTest::newRow("local changes, in the cloud") << 1 << 0 << "kDontNeedUpload";
        QTest::newRow("no changes, local only") << 0 << 1 << "kNeedUpload";
        QTest::newRow("no changes, in the cloud") << 0 << 0 << "kDontNeedUpload";
    }
    void getAllBuildsLessons()
    {
        QFETCH(int, needUpload);
        QFETCH(int, onlyInHere);
        QFETCH(QString, state);
        auto mine = lesson(QStringLiteral("我的课"), kSignedIn);
        mine->setAsOpenClass(true);
        mine->setNeedUpload(needUpload);
        mine->setOnlyInHere(onlyInHere);
        QCOMPARE(helper.SaveCourse(mine.data()), 0);
        auto other = lesson(QStringLiteral("别人的课"), 9);
        QCOMPARE(helper.SaveCourse(other.data()), 0);
        // The first save writes the signed-in account as creator, whatever lesson() was given, so
        // a lesson of another account has to be made with SQL.
        QVERIFY(exec(account,
            QStringLiteral("UPDATE KxCourse SET CreatorId = 9 WHERE Id = '%1'").arg(other->id().toString())));

        helper.GetAll();
        KxCourseModel* model = KxCourseModel::instance();
        QCOMPARE(model->rowCount(), 2);
        // The order of the list is not part of this test: the own lesson is found by its id and
        // the other one is at 1 minus its row.
        const int mineRow = model->at(0)->id() == mine->id() ? 0 : 1;
        const auto a = model->at(mineRow);
        const auto b = model->at(1 - mineRow);
        // The listed lesson is a new object built from the table, so the comparisons below show
        // what was stored and not what the saved object still holds.
        QVERIFY(a != mine);
        QCOMPARE(a->courseName(), mine->courseName());
        QCOMPARE(a->name(), mine->courseName());
        QCOMPARE(a->className(), mine->className());
        QCOMPARE(a->courseDatetime(), mine->courseDatetime());
        QCOMPARE(a->createDateTime(), mine->createDateTime());
        QCOMPARE(a->updateDateTime(), mine->updateDateTime());
        QCOMPARE(a->creatorName(), mine->creatorName());
        QCOMPARE(a->subject(), mine->subject());
        QCOMPARE(a->creatorId(), kSignedIn);
        QCOMPARE(a->needUpload(), bool(needUpload));
        QCOMPARE(a->onlyInHere(), bool(onlyInHere));
        QCOMPARE(a->uploadState(), state);
        QVERIFY(a->isPrivate());
        QVERIFY(!a->asOpenClass()); // not read back
        // A listed lesson carries no record id. saveRepairsAMissingRecordRow() covers saving such
        // a lesson.
        QVERIFY(a->recordId().isNull());
        QCOMPARE(b->creatorId(), 9);
        QVERIFY(!b->isPrivate());

        // An empty table empties the list.
        QVERIFY(exec(account, "DELETE FROM KxCourse"));
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        helper.GetAll();
        QCOMPARE(model->rowCount(), 0);
        // One signal for two lessons, so the list is emptied in a single step.
        QCOMPARE(removed.count(), 1);
    }

    void pageJsonForm()
    {
        const QUuid id = QUuid::createUuid();
        const QUuid file = QUuid::createUuid();
        auto item = courseItem(id, "课", 9, true, { evaluation(9, file) });
        const QJsonObject json = page({ item })->toJson();
        const QJsonObject first = json.value("items").toArray().at(0).toObject();
        QCOMPARE(first.value("guid").toString(), id.toString());
        // Type and stage travel as numbers and the subject as its code; they become display texts
        // only when a page is merged into the tables.
        QCOMPARE(first.value("type").toInt(), 2);
        QCOMPARE(first.value("learningStage").toInt(), 2);
        QCOMPARE(first.value("subjectCode").toString(), QStringLiteral("WL"));
        // The 14:05:06.007 given by courseItem() is written in UTC, eight hours earlier, with its
        // milliseconds kept.
        QCOMPARE(first.value("startTime").toString(), QStringLiteral("2026-05-06T06:05:06.007Z"));
        const QJsonObject e = first.value("evaluationInfoList").toArray().at(0).toObject();
        QCOMPARE(e.value("recordFileGuid").toString(), file.toString());
        QCOMPARE(e.value("createAccountId").toInt(), 9);

        SharedPointer<SyncPagedListOfSyncCourseInfo> back;
        velmora::CreateItem(back.out());
        back->fromJson(json);
        const auto items = back->getItems();
        QCOMPARE(items.size(), 1);
        // QDateTime compares moments in time, so the value read from the UTC text equals the local
        // one it was written from.
        QCOMPARE(items.at(0)->getStartTime(), item->getStartTime());
        QCOMPARE(items.at(0)->getType(), velmora::CourseTypeReview);
        QCOMPARE(items.at(0)->getEvaluationInfoList().at(0)->getRecordFileGuid(), file);
    }

    // --- the merge of cloud pages ---

    void mergeResults()
    {
        LogReader::Mark mark;
        // The empty braces make a null page, which is an error, -1. The page without items in the
        // next line is a valid answer with nothing to merge, 1.
        QCOMPARE(helper.Save(kSignedIn, {}), -1);
        QCOMPARE(helper.Save(kSignedIn, page({})), 1);
        // This helper was given no account, so even a valid page fails for want of a database.
        KxCourseDBHelper none;
        QCOMPARE(none.Save(kSignedIn, page({ courseItem(QUuid::createUuid(), "x", 1) })), -1);
        QCOMPARE(mark.since(),
            QStringList({ "KxCourseDBHelper::Save, Get Data is null from Cloud!",
                "KxCourseDBHelper::Save, Get Data is empty from Cloud!",
                "KxCourseDBHelper::Save, Get KxSQLLiteDBOperater failed!" }));
    }

    // Lessons the cloud withdrew go with their records, unless they hold work saved here and not
    // sent: that stays, marked as deleted in the cloud, in the table and the list.
    void mergeAllUnavailable_data()
    {
        QTest::addColumn<bool>("unsent");
        QTest::newRow("in step with the cloud") << false;
        QTest::newRow("unsent work here") << true;
    }
    void mergeAllUnavailable()
    {
        QFETCH(bool, unsent);
        auto a = lesson("a", kSignedIn);
        auto b = lesson("b", kSignedIn);
        auto keep = lesson("keep", kSignedIn);
        for (const auto& l : { a, b }) {
            // Both lessons count as known to the cloud; NeedUpload alone decides whether the
            // withdrawal is carried out. The third lesson is not named in the page and has to stay
            // in either case.
            l->setOnlyInHere(false);
            l->setNeedUpload(unsent);
        }
        for (const auto& l : { a, b, keep })
            QCOMPARE(helper.SaveCourse(l.data()), 0);
        helper.GetAll();
        QCOMPARE(KxCourseModel::instance()->rowCount(), 3);

        QCOMPARE(helper.Save(kSignedIn,
                     page({ courseItem(a->id(), "a", 1, false), courseItem(b->id(), "b", 1, false) })),
            0);
        const auto courses = rows(account, "SELECT Id FROM KxCourse");
        // With unsent work all three lessons stay; otherwise a and b go and one is left. The
        // lesson table, the record table and the list must agree on the number.
        const int left = unsent ? 3 : 1;
        QCOMPARE(courses.size(), left);
        QCOMPARE(rows(account, "SELECT CourseGuid FROM KxCourseRecord").size(), left);
        QCOMPARE(KxCourseModel::instance()->rowCount(), left);
        QCOMPARE(helper.deletedInCloud(), unsent ? QSet<QUuid>({ a->id(), b->id() }) : QSet<QUuid>());
        for (int row = 0; row < left; ++row) {
            const auto listed = KxCourseModel::instance()->at(row);
            // Each listed lesson other than "keep" must carry the mark. That lesson must not,
            // although it has unsent work too, because the page does not name it.
            const bool marked = listed->id() != keep->id();
            QCOMPARE(listed->deletedInCloud(), marked);
            if (marked)
                QVERIFY2(listed->cloudNote().contains("云端删除"), qPrintable(listed->cloudNote()));
        }
        if (!unsent) {
            QCOMPARE(courses.first().value("Id").toString(), keep->id().toString());
            return;
        }
        // The mark survives a restart: the list read again says so too.
        KxCourseModel::instance()->Clear();
        helper.GetAll();
        QCOMPARE(
            KxCourseModel::instance()->at(KxCourseModel::instance()->indexOfId(a->id()))->deletedInCloud(),
            true);
    }

    // A kept copy whose rows moved but whose folder did not (the process killed between the two)
    // gets its folder at the next reading of the list: the note made with the rows says where.
    void aKeptCopysFolderFollowsAfterAKill()
    {
        auto l = lesson("搬家", kSignedIn);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        TestSupport::writeFile(KxDirHelper::materialDir(l->id()) + "spec.json", "{\"here\":1}");
        const QString from = QDir::cleanPath(KxDirHelper::courseDir(l->id()));
        const QUuid copy = QUuid::createUuid();
        // The new place is a folder named after the copy's id, with the last part of the old path
        // inside it.
        const QString to = KxDirHelper::resDir() + copy.toString() + "/" + QFileInfo(from).fileName();
        // Creates the parent alone; the target folder itself is left for GetAll() to bring into
        // being.
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        // As the move leaves it when killed after its transaction.
        QVERIFY(exec(account,
            QString("UPDATE KxCourse SET Id = '%1' WHERE Id = '%2'")
                .arg(copy.toString(), l->id().toString())));
        // The note is filed under the copy's id, with the old and the new path in Sent, separated
        // by a line break.
        QVERIFY(exec(account,
            QString("INSERT INTO KxCloudBase (Kind, Id, Sent) VALUES ('moving', '%1', '%2')")
                .arg(copy.toString(), from + "\n" + to)));
        helper.GetAll();
        QCOMPARE(TestSupport::readFile(to + "/material/spec.json"), QByteArray("{\"here\":1}"));
        QVERIFY(!QFileInfo::exists(from + "/material/spec.json"));
        // The note has to go once the folder has arrived, or each later reading of the list would
        // take the move up again.
        QVERIFY(rows(account, "SELECT * FROM KxCloudBase WHERE Kind = 'moving'").isEmpty());
    }

    // A known lesson without unsent changes takes the cloud's columns; its creator, its flags and
    // its favourite mark (which the cloud never carries) stay.
    void mergeKeepsLocalFlags()
    {
        auto known = lesson("本地", kSignedIn);
        known->setNeedUpload(false);
        known->setOnlyInHere(false);
        QCOMPARE(helper.SaveCourse(known.data()), 0);
        helper.GetAll();
        // Kept to show later that the merge updates the listed object in place and does not put
        // another one in its row.
        const auto row = KxCourseModel::instance()->at(0);
        const QUuid fresh = QUuid::createUuid();

        // The page names 9 as the creator of the known lesson whose row holds 5, so a creator
        // taken over from the cloud would show.
        QCOMPARE(helper.Save(
                     kSignedIn, page({ courseItem(known->id(), "云端名", 9), courseItem(fresh, "新课", 9) })),
            0);
        const auto c = rows(
            account, QStringLiteral("SELECT * FROM KxCourse WHERE Id = '%1'").arg(known->id().toString()));
        QCOMPARE(c.size(), 1);
        const QVariantMap k = c.first();
        QCOMPARE(k.value("NeedUpload").toInt(), 0);
        QCOMPARE(k.value("OnlyInHere").toInt(), 0);
        QCOMPARE(k.value("CreatorId").toInt(), kSignedIn);
        QCOMPARE(k.value("Name").toString(), QStringLiteral("云端名"));
        // The cloud's codes for type, stage and subject are stored as texts, the form in which
        // local lessons keep them.
        QCOMPARE(k.value("CourseType").toString(), QStringLiteral("复习课"));
        QCOMPARE(k.value("LearnStage").toString(), QStringLiteral("初中"));
        QCOMPARE(k.value("Subject").toString(), QStringLiteral("物理"));
        QCOMPARE(k.value("SchoolName").toString(), QStringLiteral("云端中学"));
        QCOMPARE(k.value("AsOpenClass").toInt(), 1);
        QCOMPARE(k.value("IsFavorite").toInt(), 0);
        QCOMPARE(k.value("CourseDateTime").toString(), QStringLiteral("2026-05-06 14:05:06.007"));
        const QVariantMap n
            = rows(account, QStringLiteral("SELECT * FROM KxCourse WHERE Id = '%1'").arg(fresh.toString()))
                  .first();
        QCOMPARE(n.value("NeedUpload").toInt(), 0);
        QCOMPARE(n.value("OnlyInHere").toInt(), 0);
        // A lesson new to this database takes its creator from the page. It is therefore not
        // private for account 5, as the list check below confirms.
        QCOMPARE(n.value("CreatorId").toInt(), 9);
        QCOMPARE(n.value("IsFavorite").toInt(), 1);

        // The list: the known row keeps its object and flags, the new lesson comes last.
        KxCourseModel* model = KxCourseModel::instance();
        QCOMPARE(model->rowCount(), 2);
        // Compares pointers: the row must still hold the same object, now with the new values.
        QCOMPARE(model->at(0), row);
        QCOMPARE(row->courseName(), QStringLiteral("云端名"));
        QCOMPARE(row->subject(), QStringLiteral("物理"));
        QVERIFY(!row->needUpload());
        QVERIFY(!row->onlyInHere());
        QVERIFY(!row->isFavorite());
        QCOMPARE(row->creatorId(), kSignedIn);
        QCOMPARE(row->uploadState(), QStringLiteral("kDontNeedUpload"));
        const auto added = model->at(1);
        QCOMPARE(added->id(), fresh);
        QVERIFY(!added->needUpload());
        QVERIFY(!added->onlyInHere());
        QVERIFY(!added->isPrivate());
        QCOMPARE(added->asOpenClass(), true);
        QCOMPARE(added->uploadState(), QStringLiteral("kDontNeedUpload"));
        QCOMPARE(added->lessonType(), QStringLiteral("复习课"));
        QCOMPARE(added->gradeSection(), QStringLiteral("初中"));
        QVERIFY(added->recordId().isNull());
    }

    // What reaches KxCourseRecord of one lesson from the evaluation items of one page, on top of a
    // record row that already exists (RecordId "old", creator 7).
    void mergeRecordRules_data()
    {
        // "file" gives the item a record file and "-" none. The id "old" reuses the guid of the
        // existing record; any other text means a new guid. The same text becomes the record's
        // name.
        QTest::addColumn<QString>("items"); // creator:file:available:id, separated by ","
        QTest::addColumn<QString>("expected"); // per row: creator:IsFinish:IsPrivate:name, sorted
        // Only the last item of a lesson reaches the table, so the finished record of creator 9
        // leaves no trace. The item of creator 5 has no file, which makes IsFinish 0, and belongs
        // to the signed-in account, which makes IsPrivate 1.
        QTest::newRow("two items: the last wins") << "9:file:1:new1,5:-:1:new2"
                                                  << "5:0:1:new2|7:0:0:old";
        QTest::newRow("no record file") << "5:-:1:new"
                                        << "5:0:1:new|7:0:0:old";
        QTest::newRow("record file") << "5:file:1:new"
                                     << "5:1:1:new|7:0:0:old";
        // Compared with the row before, only the creator differs: 9 is not signed in, so IsPrivate
        // is 0, while the record file still makes IsFinish 1.
        QTest::newRow("another creator") << "9:file:1:new"
                                         << "7:0:0:old|9:1:0:new";
        // The item has a new id, yet the old record of creator 7 goes: an unavailable item deletes
        // by lesson and creator, not by record id.
        QTest::newRow("unavailable deletes the creator's rows") << "7:-:0:x"
                                                                << "";
        QTest::newRow("known record updates by lesson and creator") << "7:file:1:old"
                                                                    << "7:1:0:old";
        // Same lesson and same creator as in the row above, but an unknown record id: this adds a
        // second record and leaves the old one unfinished.
        QTest::newRow("new id beside the old row") << "7:file:1:new"
                                                   << "7:0:0:old|7:1:0:new";
    }
    void mergeRecordRules()
    {
        QFETCH(QString, items);
        QFETCH(QString, expected);
        auto l = lesson("old", 7);
        // Without unsent changes the merge treats the lesson as in step with the cloud. A held
        // lesson would keep back the records of its creator and of this account, and several rows
        // here would fail.
        l->setNeedUpload(false);
        l->setOnlyInHere(false);
        const QUuid oldRecord = l->recordId();
        QCOMPARE(helper.SaveCourse(l.data()), 0);

        QVector<SharedPointer<SyncEvaluationInfo>> evaluations;
        for (const QString& spec : items.split(',')) {
            // For example "7:-:0:x" gives creator 7, no record file, not available and the name x
            // with a new guid.
            const QStringList p = spec.split(':');
            const QUuid guid = p.at(3) == "old" ? oldRecord : QUuid::createUuid();
            evaluations.append(evaluation(p.at(0).toInt(), p.at(1) == "file" ? QUuid::createUuid() : QUuid(),
                p.at(3), p.at(2) == "1", guid));
        }
        QCOMPARE(helper.Save(kSignedIn, page({ courseItem(l->id(), "课", 7, true, evaluations) })), 0);

        QStringList got;
        for (const QVariantMap& r : rows(account,
                 QStringLiteral("SELECT * FROM KxCourseRecord WHERE CourseGuid = '%1'")
                     .arg(l->id().toString()))) {
            got.append(QStringLiteral("%1:%2:%3:%4")
                           .arg(r.value("CreatorId").toInt())
                           .arg(r.value("IsFinish").toInt())
                           .arg(r.value("IsPrivate").toInt())
                           .arg(r.value("RecordName").toString()));
        }
        // Sorting makes the result independent of the table's order. An empty table joins to an
        // empty text, which is what the row with the unavailable item expects.
        got.sort();
        QCOMPARE(got.join('|'), expected);
    }

    void mergeRecordColumns()
    {
        const QUuid id = QUuid::createUuid();
        auto e = evaluation(kSignedIn, QUuid::createUuid(), "记录一");
        QCOMPARE(helper.Save(kSignedIn, page({ courseItem(id, "课", kSignedIn, true, { e }) })), 0);
        const QVariantMap r = rows(account, "SELECT * FROM KxCourseRecord").first();
        QCOMPARE(r.value("RecordId").toString(), e->getGuid().toString());
        QCOMPARE(r.value("CourseGuid").toString(), id.toString());
        // What the cloud calls the resource file is the material file in the table, and the
        // resource contents become the configuration that GetMaterialContentSpec() reads below.
        QCOMPARE(r.value("MaterialFileGuid").toString(), e->getResourceFileGuid().toString());
        QCOMPARE(r.value("RecordFileGuid").toString(), e->getRecordFileGuid().toString());
        QCOMPARE(r.value("RecordCreateDateTime").toString(), QStringLiteral("2026-04-01 07:00:00.000"));
        QCOMPARE(r.value("RecordUpdateDateTime").toString(), QStringLiteral("2026-04-02 07:00:00.000"));
        QJsonDocument spec;
        QCOMPARE(helper.GetMaterialContentSpec(kSignedIn, id, &spec), 0);
        QVERIFY(spec.object().contains("courseDetails"));
        KxCourseDBHelper::RecordList records;
        QCOMPARE(helper.GetCourseRecords(id, &records), 1);
        // The item comes from the signed-in account and has a record file, so it is both private
        // and finished.
        QVERIFY(records.at(0)->isPrivate);
        QVERIFY(records.at(0)->isFinish);
    }

    void mergeForAnotherAccountLeavesTheList()
    {
        auto mine = lesson("mine", kSignedIn);
        // Listed but not saved. The first page therefore inserts two rows, the second updates this
        // lesson and the third withdraws it, which leaves one row.
        KxCourseModel::instance()->append(mine);
        QSignalSpy inserted(KxCourseModel::instance(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(KxCourseModel::instance(), &QAbstractItemModel::rowsRemoved);
        const QUuid fresh = QUuid::createUuid();
        // The page is merged for account 6 while 5 is signed in. The tables take it, but the list
        // shows the lessons of the signed-in account and must send no signal.
        QCOMPARE(helper.Save(
                     kSignedIn + 1, page({ courseItem(fresh, "x", 9), courseItem(mine->id(), "改名", 9) })),
            0);
        QCOMPARE(rows(account, "SELECT Id FROM KxCourse").size(), 2);
        QCOMPARE(helper.Save(kSignedIn + 1, page({ courseItem(mine->id(), "改名", 9) })), 0);
        QCOMPARE(helper.Save(kSignedIn + 1, page({ courseItem(mine->id(), "y", 9, false) })), 0);
        QCOMPARE(rows(account, "SELECT Id FROM KxCourse").size(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(mine->courseName(), QStringLiteral("mine"));
    }

    void failingInsertBatchChangesNoList()
    {
        // Refuses a lesson by its name, so the test can choose which insert of the page fails:
        // here the second of three.
        QVERIFY(exec(account,
            "CREATE TRIGGER refuse_boom BEFORE INSERT ON KxCourse WHEN NEW.Name = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        const QUuid first = QUuid::createUuid();
        LogReader::Mark mark;
        const int result = helper.Save(kSignedIn,
            page({ courseItem(first, "ok", 9, true, { evaluation(9) }),
                courseItem(QUuid::createUuid(), "boom", 9),
                courseItem(QUuid::createUuid(), "later", 9, true, { evaluation(9) }) }));
        QVERIFY(result < 0);
        QVERIFY(mark.since().contains("KxCourseDBHelper::Save, insert KxCourse DB failed!"));
        const auto courses = rows(account, "SELECT Id FROM KxCourse");
        QCOMPARE(courses.size(), 1); // the rows before the failing one stay
        QCOMPARE(courses.first().value("Id").toString(), first.toString());
        // The records are written after the lessons, so even the evaluation of the stored first
        // lesson is absent. The list stays empty too, although one lesson is in the table.
        QVERIFY(rows(account, "SELECT * FROM KxCourseRecord").isEmpty());
        QCOMPARE(KxCourseModel::instance()->rowCount(), 0);
    }

    // A page whose merge fails part way is asked for again; once the failure is gone, every lesson
    // the two merges stored is listed, once.
    void aRetriedPageListsWhatTheFailedOneStored_data()
    {
        // The text goes between "CREATE TRIGGER refuse" and its body, so it holds the moment, the
        // table and the condition.
        QTest::addColumn<QString>("trigger");
        // Lessons stored after the failed merge, the known one with them.
        QTest::addColumn<int>("storedBefore");
        // Lessons a and b are stored and c is refused; with the known lesson that makes 3.
        QTest::newRow("lesson insert fails at the third lesson")
            << "BEFORE INSERT ON KxCourse WHEN NEW.Name = 'c'" << 3;
        // Known lessons are updated before new ones are inserted.
        QTest::newRow("lesson update fails") << "BEFORE UPDATE ON KxCourse WHEN NEW.Name = 'k'" << 1;
        // All three new lessons are in the table before the first record is refused, so 4 with the
        // known one.
        QTest::newRow("record batch fails") << "BEFORE INSERT ON KxCourseRecord" << 4;
    }
    void aRetriedPageListsWhatTheFailedOneStored()
    {
        QFETCH(QString, trigger);
        QFETCH(int, storedBefore);
        KxCourseModel* model = KxCourseModel::instance();
        auto known = lesson("known", kSignedIn);
        known->setOnlyInHere(false);
        known->setNeedUpload(false);
        QCOMPARE(helper.SaveCourse(known.data()), 0);
        helper.GetAll();
        QCOMPARE(model->rowCount(), 1);
        // The object listed before either merge, compared by pointer after the retry.
        const auto listedKnown = model->at(0);
        QVERIFY(
            exec(account, "CREATE TRIGGER refuse " + trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END"));

        // Lesson b belongs to the signed-in account and a and c to account 9, so the check of
        // isPrivate() at the end sees both answers.
        const auto p = page({ courseItem(QUuid::createUuid(), "a", 9, true, { evaluation(9) }),
            courseItem(QUuid::createUuid(), "b", kSignedIn, true, { evaluation(kSignedIn) }),
            courseItem(QUuid::createUuid(), "c", 9, true, { evaluation(9) }),
            courseItem(known->id(), "k", kSignedIn, true, { evaluation(kSignedIn) }) });
        QVERIFY(helper.Save(kSignedIn, p) < 0);
        QCOMPARE(rows(account, "SELECT Id FROM KxCourse").size(), storedBefore);
        // A failed merge lists nothing, not even the lessons it has stored; these wait for the
        // retry.
        QCOMPARE(model->rowCount(), 1);

        QVERIFY(exec(account, "DROP TRIGGER refuse"));
        // The lessons stored by the failed merge are already in the table when the same page comes
        // again. They must be listed although the retry does not insert them as new.
        QCOMPARE(helper.Save(kSignedIn, p), 0);
        QStringList stored;
        for (const QVariantMap& r : rows(account, "SELECT Id FROM KxCourse"))
            stored << r.value("Id").toString();
        stored.sort();
        QStringList listed;
        for (int row = 0; row < model->rowCount(); ++row)
            listed << model->at(row)->id().toString();
        listed.sort();
        QCOMPARE(stored.size(), 4);
        // Equal sorted lists mean that no stored lesson is left out and none is listed twice.
        QCOMPARE(listed, stored);
        // The listed lesson keeps its object; a lesson listed by the retry shows what is stored.
        QCOMPARE(model->at(0), listedKnown);
        QCOMPARE(listedKnown->courseName(), QStringLiteral("k"));
        // Starts at 1 because row 0 is the lesson that was known before. Each of the others is
        // compared with its own table row and not with the page.
        for (int row = 1; row < model->rowCount(); ++row) {
            const auto l = model->at(row);
            const QVariantMap r
                = rows(account, QString("SELECT * FROM KxCourse WHERE Id = '%1'").arg(l->id().toString()))
                      .first();
            QCOMPARE(l->courseName(), r.value("Name").toString());
            QCOMPARE(l->creatorId(), r.value("CreatorId").toInt());
            QCOMPARE(l->isPrivate(), l->creatorId() == kSignedIn);
            QVERIFY(!l->needUpload());
            QVERIFY(!l->onlyInHere());
        }
    }

    // A lesson stored with local flags but not listed (a save whose listing never came) is listed
    // by the next page that names it as it is stored: its unsent changes stay.
    void aStoredUnlistedLessonIsListedWithItsFlags()
    {
        auto local = lesson("本地", kSignedIn);
        QCOMPARE(helper.SaveCourse(local.data()), 0); // NeedUpload 1, OnlyInHere 1
        KxCourseModel* model = KxCourseModel::instance();
        // SaveCourse() writes the tables and leaves the list alone, which is how a stored lesson
        // can be unlisted.
        QCOMPARE(model->rowCount(), 0);
        // Named twice in the page, it is listed once.
        QCOMPARE(helper.Save(kSignedIn,
                     page({ courseItem(local->id(), "旧名", 9), courseItem(local->id(), "云端名", 9) })),
            0);
        QCOMPARE(model->rowCount(), 1);
        const auto l = model->at(0);
        QCOMPARE(l->id(), local->id());
        // Neither name of the page is taken: the row has NeedUpload 1, so the lesson is listed as
        // it was saved here.
        QCOMPARE(l->courseName(), QStringLiteral("本地"));
        QCOMPARE(l->teacherName(), QStringLiteral("王老师"));
        QVERIFY(l->needUpload());
        QVERIFY(l->onlyInHere());
        QCOMPARE(l->creatorId(), kSignedIn);
        QVERIFY(l->isPrivate());
        // Now that the lesson is listed, a further page must neither add it again nor replace its
        // object or its name.
        QCOMPARE(helper.Save(kSignedIn, page({ courseItem(local->id(), "再改", 9) })), 0);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->at(0), l);
        QCOMPARE(l->courseName(), QStringLiteral("本地"));
    }

    // A lesson with unsent changes keeps its row and the record rows of its creator and of this
    // account as saved; a record of another account is merged into it as into any lesson.
    void aHeldLessonTakesOnlyOtherAccountsRecords_data()
    {
        QTest::addColumn<int>("creator"); // of the page's evaluation item
        QTest::addColumn<bool>("merged");
        QTest::newRow("the lesson's creator, this account") << int(kSignedIn) << false;
        QTest::newRow("another account") << 9 << true;
    }
    void aHeldLessonTakesOnlyOtherAccountsRecords()
    {
        QFETCH(int, creator);
        QFETCH(bool, merged);
        auto l = lesson("本地", kSignedIn);
        l->setOnlyInHere(false); // uploaded, and changed since (NeedUpload 1)
        // In step with the page's version: the cloud did not change it since.
        l->setUpdateDateTime(QDateTime(QDate(2026, 5, 2), QTime(8, 0)));
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        const QJsonDocument spec(QJsonObject { { "saved", "here" } });
        // evaluation() brings a configuration of its own with courseDetails, so an overwritten one
        // would differ from this.
        QCOMPARE(helper.SetMaterialContentSpec(kSignedIn, l->id(), spec), 0);
        const auto before = rows(account, "SELECT * FROM KxCourse");
        QCOMPARE(helper.Save(kSignedIn,
                     page({ courseItem(l->id(), "云端名", kSignedIn, true, { evaluation(creator) }) })),
            0);
        // Compares each column of the lesson row, the name and the update time among them: nothing
        // of the page's lesson may be stored.
        QCOMPARE(rows(account, "SELECT * FROM KxCourse"), before);
        QJsonDocument kept;
        QCOMPARE(helper.GetMaterialContentSpec(kSignedIn, l->id(), &kept), 0);
        QCOMPARE(kept, spec);
        QCOMPARE(rows(account,
                     QString("SELECT * FROM KxCourseRecord WHERE CreatorId = %1 AND CourseGuid = '%2'")
                         .arg(creator)
                         .arg(l->id().toString()))
                     .size(),
            1);
        // The lesson's own record is always there. The item of creator 9 is added to it, which
        // gives 2; the one of creator 5 is held back, which leaves 1.
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), merged ? 2 : 1);
    }

    void samePageTwice()
    {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        // Built once and merged twice, so both merges carry the same record ids. Calling
        // evaluation() again would make new ids, and a new id is stored as a further record.
        const auto p = page({ courseItem(a, "a", 9, true, { evaluation(9, QUuid::createUuid()) }),
            courseItem(b, "b", kSignedIn, true, { evaluation(kSignedIn) }) });
        QCOMPARE(helper.Save(kSignedIn, p), 0);
        // Sorted by id, so the rows can be compared with those of the second reading as whole
        // lists.
        const auto courses = rows(account, "SELECT * FROM KxCourse ORDER BY Id");
        const auto records = rows(account, "SELECT * FROM KxCourseRecord ORDER BY CourseGuid");
        QCOMPARE(courses.size(), 2);
        QCOMPARE(records.size(), 2);
        QCOMPARE(KxCourseModel::instance()->rowCount(), 2);
        const auto first = KxCourseModel::instance()->at(0);

        // Attached after the first merge, so it counts only insertions made by the second, which
        // must make none.
        QSignalSpy inserted(KxCourseModel::instance(), &QAbstractItemModel::rowsInserted);
        QCOMPARE(helper.Save(kSignedIn, p), 0);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse ORDER BY Id"), courses);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord ORDER BY CourseGuid"), records);
        QCOMPARE(KxCourseModel::instance()->rowCount(), 2);
        QCOMPARE(KxCourseModel::instance()->at(0), first);
        QCOMPARE(inserted.count(), 0);
    }
};

// The QCoreApplication created here also supplies the folder in which the killed-save test looks
// for its child program, and the application name it passes on to it.
QTEST_GUILESS_MAIN(TestKxCourseDBHelper)
#include "tst_kxcoursedbhelper.moc"
