#include "account/kxaccountdetails.h"
#include "account/kxorganizelist.h"
#include "account/kxorganizeuiitem.h"
#include "core/kxdirhelper.h"
#include "core/kxreportaccess.h"
#include "core/logreader.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxreportdatagenerator.h"
#include "lessons/kxcoursedetails.h"
#include "support/testsupport.h"
#include "timelinefixture.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

// The report JSON of an evaluation and its way to the outside browser.
class TestKxReportJson : public QObject {
    Q_OBJECT
private:
    // Gives each test the same lesson, so the expected texts can be literals. The title is put
    // together from three of these values: 小学, 语文 and 新授课 give 小学语文新授课.
    static void fillLesson(KxCourseDetails& course)
    {
        course.setName("春晓");
        course.setGradeSection("小学");
        course.setSubject("语文");
        course.setLessonType("新授课");
        course.setTeacherName("李老师");
        course.setClassName("三年级二班");
        course.setSchoolName("实验小学");
        // Half an hour before midnight: the report shows only the date, 2026/03/07, and a shift of
        // the time to a zone further ahead would turn it into the 8th.
        course.setCourseDatetime(QDateTime(QDate(2026, 3, 7), QTime(23, 30)));
    }

    // A browser on PATH that writes down its arguments.
    QString makeBrowser()
    {
        const QString path = m_bin.path() + "/chromium";
        // The arguments go to a .part file that is then renamed, so whoever waits for the final
        // file never finds it half written. mv has its full path because PATH holds only this
        // folder while the tests run. The single arg() call fills in all three places of %1.
        TestSupport::writeFile(path,
            QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1.part\" && /bin/mv \"%1.part\" \"%1\"\n")
                .arg(m_started)
                .toUtf8());
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.isValid() && m_bin.isValid());
        // Must be set before makeBrowser(), which writes this path into the script.
        m_started = m_bin.path() + "/started.txt";
        KxDirHelper::setApplicationDirForTesting(m_app.path());
        // The same host and port stand in the report addresses of openReportFromWeb_data; change
        // them together.
        QVERIFY(TestSupport::writeFile(m_app.path() + "/config.xml",
            "<Config><LocalReport><Host>127.0.0.1</Host><Port>18680</Port></LocalReport></Config>"));
        makeBrowser();
        m_path = qgetenv("PATH");
        // PATH is replaced, not extended, so a real browser installed on the machine is not found
        // through it. The old value was saved just before for cleanupTestCase.
        qputenv("PATH", m_bin.path().toUtf8());

        KxAccountDetails* account = KxAccountDetails::instance();
        // Differs from the creator name 张评课 used in the rows, so the evaluator field shows which
        // of the two names the report took.
        account->setRealName("王账号");
        auto organize = KxOrganizeUiItemPtr::create();
        organize->setOrganizeGuid(m_organize);
        organize->setOrganizeName("第一教研组");
        account->organizeList()->Append(organize);
    }

    void cleanupTestCase()
    {
        qputenv("PATH", m_path);
        KxDirHelper::setApplicationDirForTesting({});
    }

    // In a time line, S is a segment and M a mark, each followed by its lesson time: "S0 M60" is a
    // segment at 0 and a mark at 60. The last two columns are the expected report texts.
    void fields_data()
    {
        QTest::addColumn<QString>("creatorName");
        QTest::addColumn<bool>("organizeKnown");
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<QString>("evaluator");
        QTest::addColumn<QString>("units");

        QTest::newRow("all fields") << "张评课" << true << "S0 M60 M300 S400 M500"
                                    << "张评课"
                                    << "第一教研组";
        QTest::newRow("empty creator name: the signed-in person") << "" << true << "S0 M60 M300 S400 M500"
                                                                  << "王账号"
                                                                  << "第一教研组";
        // Its time line has no segment either, yet fields() still expects at least one entry in
        // the lesson structure.
        QTest::newRow("no current organisation") << "张评课" << false << "M30"
                                                 << "张评课"
                                                 << "";
        QTest::newRow("no records") << "张评课" << true << ""
                                    << "张评课"
                                    << "第一教研组";
    }

    void fields()
    {
        QFETCH(QString, creatorName);
        QFETCH(bool, organizeKnown);
        QFETCH(QString, timeLine);
        QFETCH(QString, evaluator);
        QFETCH(QString, units);

        // The account is shared by all rows, so each row sets the organisation anew. A fresh id
        // matches no entry in the account's list, which must leave units empty.
        KxAccountDetails::instance()->setCurrentOrganizeGuid(
            organizeKnown ? m_organize : QUuid::createUuid());
        KxCourseDetails course;
        fillLesson(course);
        course.setCreatorName(creatorName);
        KXEvaluationModel model(QUuid::createUuid(), 7);
        TimelineFixture::build(model, timeLine, 600, -1);

        const QJsonObject report = model.getReportJson(QVariant::fromValue<QObject*>(&course));
        // QJsonObject gives its keys in sorted order, hence the alphabetical list. A field added
        // to the report or dropped from it fails here.
        QCOMPARE(report.keys(),
            QStringList({ "class", "course", "createTime", "curriculumAssessment", "evaluator", "lecturer",
                "school", "teachingAssessment", "title", "units" }));
        QCOMPARE(report.value("course").toString(), QString("春晓-课堂观察报告"));
        QCOMPARE(report.value("title").toString(), QString("小学语文新授课"));
        QCOMPARE(report.value("lecturer").toString(), QString("李老师"));
        QCOMPARE(report.value("class").toString(), QString("三年级二班"));
        QCOMPARE(report.value("school").toString(), QString("实验小学"));
        QCOMPARE(report.value("createTime").toString(), QString("2026/03/07"));
        QCOMPARE(report.value("evaluator").toString(), evaluator);
        QCOMPARE(report.value("units").toString(), units);

        const QJsonObject teaching = report.value("teachingAssessment").toObject();
        QCOMPARE(teaching.keys(), QStringList({ "activityType", "curriculumStructure", "participation" }));
        KXReportDataGenerator* generator = model.reportDataGenerator();
        if (timeLine.isEmpty()) {
            // The empty forms differ: the structure is an object here but an array once there are
            // records, while participation stays an array. Comparing QJsonValues checks the type
            // too, and a missing key would be undefined and fail.
            QCOMPARE(teaching.value("curriculumStructure"), QJsonValue(QJsonObject()));
            QCOMPARE(teaching.value("participation"), QJsonValue(QJsonArray()));
            QCOMPARE(teaching.value("activityType"), QJsonValue(QJsonObject()));
        } else {
            // What the report data generator gives, embedded unchanged.
            QCOMPARE(teaching.value("curriculumStructure"),
                generator->lessonStructureData().toJsonObject().value("datalist"));
            // Guards the comparison above, which would also hold if both sides lacked the value.
            QVERIFY(teaching.value("curriculumStructure").toArray().size() >= 1);
            // Each mark's entry with its board text beside it (no mark here has a drawing).
            QJsonArray participation = QJsonArray::fromVariantList(generator->tsData().toList());
            // QJsonArray::at() and toObject() return copies, so a changed entry has to be put back
            // level by level: entry into activities, activities into group, group into
            // participation.
            for (int g = 0; g < participation.size(); ++g) {
                QJsonObject group = participation.at(g).toObject();
                QJsonArray activities = group.value("activityList").toArray();
                for (int a = 0; a < activities.size(); ++a) {
                    QJsonObject entry = activities.at(a).toObject();
                    entry.insert("boardText", QString());
                    activities.replace(a, entry);
                }
                group.insert("activityList", activities);
                participation.replace(g, group);
            }
            QCOMPARE(teaching.value("participation").toArray(), participation);
            QVERIFY(!teaching.value("participation").toArray().isEmpty());
            QCOMPARE(teaching.value("activityType").toObject(),
                QJsonObject::fromVariantMap(generator->activityData().toMap()));
        }
        const QJsonObject assessment = report.value("curriculumAssessment").toObject();
        QVERIFY(assessment.value("overall").isObject());
        QVERIFY(assessment.value("firstClassIndicatorSuit").isArray());
    }

    // The drawing on the lesson's board as a whole reaches the report pages as its text.
    void theOverallBoardTextIsInTheReport()
    {
        KxCourseDetails course;
        fillLesson(course);
        KXEvaluationModel model(QUuid::createUuid(), 7);
        // A raw string, so the quotes need no escaping; the report must return this text character
        // for character.
        const QString drawing
            = R"({"strokes":[{"colour":"#d32f2f","width":0.006,"points":[0.1,0.2,0.3,0.4]}]})";
        model.overallEvaluationModel()->setBoardData(drawing);
        const QJsonObject assessment = model.getReportJson(QVariant::fromValue<QObject*>(&course))
                                           .value("curriculumAssessment")
                                           .toObject();
        const QJsonObject overall = assessment.value("overall").toObject();
        QCOMPARE(overall.value("boardText").toString(), drawing);
        // The record's own reference stays as it is.
        QCOMPARE(overall.value("boardData").toObject().value("path").toString(), QString("mutidata"));
    }

    // Each mark's drawing reaches the report pages in the mark's own entry of the activities,
    // whatever its group; a mark the report does not list (no activity type) adds no entry.
    void eachMarksBoardTextIsInItsEntry()
    {
        KxCourseDetails course;
        fillLesson(course);
        KXEvaluationModel model(QUuid::createUuid(), 7);
        // A teacher mark, a student mark, a segment, a mark without a type, a teacher mark.
        TimelineFixture::build(model, "M10r1 M20r0 S30 M40r1 M50r1", 600, -1);
        // Only the first coordinate varies, which is enough to tell the drawings apart if one
        // lands in the wrong mark's entry.
        const auto drawing = [](double x) {
            return QString(
                "{\"strokes\":[{\"colour\":\"#e65100\",\"width\":0.006,\"points\":[%1,0.2,0.3,0.4]}]}")
                .arg(x);
        };
        // Time 50 is left out on purpose: value() then returns an empty string, and that mark must
        // still be listed, with an empty board text.
        const QMap<int, QString> drawn { { 10, drawing(0.1) }, { 20, drawing(0.2) }, { 40, drawing(0.4) } };
        for (const auto& record : model.records()) {
            if (record->timeTick() == 40)
                record->activity().setType(QString());
            record->setMutidata(drawn.value(record->timeTick()));
        }
        const QJsonArray groups = model.getReportJson(QVariant::fromValue<QObject*>(&course))
                                      .value("teachingAssessment")
                                      .toObject()
                                      .value("participation")
                                      .toArray();
        // Flattens the groups into lines of group name, time and board text, so one comparison
        // covers grouping, order and drawing.
        QStringList entries;
        for (const QJsonValue& group : groups)
            for (const QJsonValue& entry : group.toObject().value("activityList").toArray())
                entries << QString("%1 %2 %3")
                               .arg(group.toObject().value("name").toString())
                               .arg(entry.toObject().value("timeTick").toInt())
                               .arg(entry.toObject().value("boardText").toString());
        // The teacher group comes first, so 50 stands before 20. The mark at 40 has a drawing but
        // lost its type, so neither its time nor its drawing may appear.
        QCOMPARE(entries,
            QStringList({ "教师活动 10 " + drawing(0.1), "教师活动 50 ", "学生活动 20 " + drawing(0.2) }));
        // The generator's own answer keeps its shape.
        for (const QVariant& group : model.reportDataGenerator()->tsData().toList())
            for (const QVariant& entry : group.toMap().value("activityList").toList())
                QVERIFY(!entry.toMap().contains("boardText"));
    }

    // Three different ways to have no lesson: an invalid variant, a valid one holding a null
    // pointer, and one of another type. Each must give an empty object, not a report with blank
    // fields.
    void noLessonObjectGivesEmpty_data()
    {
        QTest::addColumn<QVariant>("course");
        QTest::newRow("nothing") << QVariant();
        QTest::newRow("null object") << QVariant::fromValue<QObject*>(nullptr);
        QTest::newRow("text") << QVariant("春晓");
    }

    void noLessonObjectGivesEmpty()
    {
        QFETCH(QVariant, course);
        KXEvaluationModel model(QUuid::createUuid(), 7);
        QCOMPARE(model.getReportJson(course), QJsonObject());
    }

    void openReportFromWeb_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<bool>("opened");
        // The port the program's own report server listens on; 0 once it ended.
        QTest::addColumn<int>("serverPort");

        QTest::newRow("report page") << "http://127.0.0.1:18680/index.html" << true << true << 18680;
        QTest::newRow("index.json cannot be written")
            << "http://127.0.0.1:18680/index.html" << false << false << 18680;
        // The address becomes a browser argument, where a leading -- would make it an option
        // instead of a page; it has to be refused.
        QTest::newRow("a switch") << "--remote-debugging-port=9222" << true << false << 18680;
        QTest::newRow("another server") << "http://example.com/" << true << false << 18680;
        // The address equals that of the first row, so only the port of 0 can cause the refusal.
        QTest::newRow("the report server ended") << "http://127.0.0.1:18680/index.html" << true << false << 0;
    }

    void openReportFromWeb()
    {
        QFETCH(QString, address);
        QFETCH(bool, fileWritable);
        QFETCH(bool, opened);
        QFETCH(int, serverPort);
        KxReportAccess::setServerPort(quint16(serverPort));
        // A failed check returns from the function at once; the guard resets the port even then,
        // so the next test does not inherit it.
        const auto forget = qScopeGuard([] { KxReportAccess::setServerPort(0); });

        const QString index = KxDirHelper::reportJsonDir() + "index.json";
        // The rows share these paths. An earlier row may have left index.json as a file or as a
        // folder, and each kind needs its own removal; a leftover started file would look like a
        // browser start.
        QFile::remove(index);
        QDir(index).removeRecursively();
        QFile::remove(m_started);
        if (!fileWritable) // a folder in the file's place: the save cannot replace it
            QVERIFY(QDir().mkpath(index));

        KxCourseDetails course;
        fillLesson(course);
        KXEvaluationModel model(QUuid::createUuid(), 7);
        TimelineFixture::build(model, "S0 M60", 120, -1);
        const LogReader::Mark mark;
        // Connected before the call, because a refusal is announced while the call is still
        // running.
        QSignalSpy outcome(&model, &KXEvaluationModel::reportBrowserFinished);

        QCOMPARE(model.openReportFromWeb(QVariant::fromValue<QObject*>(&course), address), opened);
        // Told once, whatever the result: a refusal at once, a started browser after its watch.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count(), 1, 20000);
        QCOMPARE(outcome.first().at(0).toBool(), opened);
        // The second argument is the reason: empty on success, filled on failure, so its emptiness
        // must equal opened.
        QCOMPARE(outcome.first().at(1).toString().isEmpty(), opened);
        if (serverPort == 0)
            QCOMPARE(outcome.first().at(1).toString(), QString("本地报告服务没有运行"));
        if (opened) {
            // The script runs in its own process and may write its file after the success was
            // announced, so the test waits for it.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_started), 10000);
            // The address is the last argument; before it only what the browser needs to start.
            const QList<QByteArray> arguments = TestSupport::readFile(m_started).split('\n');
            // The script ends each argument with a newline, so split() adds an empty last element:
            // "x\naddress\n" gives three parts, and the address is at index 3 - 2 = 1.
            QCOMPARE(arguments.value(arguments.size() - 2), address.toUtf8());
            const QJsonObject written = QJsonDocument::fromJson(TestSupport::readFile(index)).object();
            QCOMPARE(written.value("course").toString(), QString("春晓-课堂观察报告"));
            // The time line "S0 M60" has one segment, hence one entry in the structure.
            QCOMPARE(
                written.value("teachingAssessment").toObject().value("curriculumStructure").toArray().size(),
                1);
            // The report holds pupils' names: only the user may read it.
            QCOMPARE(int(QFileInfo(KxDirHelper::reportJsonDir()).permissions() & 0x0077), 0);
        } else {
            // Gives a browser started by mistake time to leave its file; checked at once, its
            // absence would prove little.
            QTest::qWait(300);
            QVERIFY(!QFileInfo::exists(m_started));
        }
        // The unwritable row is handled apart: a folder stands at the index path there, so the
        // check that nothing exists would fail. The log mark was taken before the call, so only
        // messages since then count.
        if (!fileWritable)
            QVERIFY(mark.since().contains("KXEvaluationModel::openReportFromWeb, 保存到文件失败"));
        else if (!opened) // a refused address writes nothing
            QVERIFY(!QFileInfo::exists(index));
    }

private:
    QTemporaryDir m_app;
    // Holds the browser script and its output, and is the only PATH entry during the tests.
    QTemporaryDir m_bin;
    QString m_started;
    QByteArray m_path;
    // Made once per test object, so the organisation registered in initTestCase and the one
    // fields() selects have the same id.
    const QUuid m_organize = QUuid::createUuid();
};

QTEST_MAIN(TestKxReportJson)
#include "tst_kxreportjson.moc"
