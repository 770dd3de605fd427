/*
 * Drives KXEvaluationAttribute through its setters, its JSON conversion and the name histories it
 * keeps on disk, and checks values, signals and log lines. A history goes from file to list with
 * LoadHistories(), is searched or cleared in memory, and goes back to the file with
 * SaveHistories(), which puts the current name in front. The tests share two things: the account
 * singleton, which decides the history folder and is reset by init(), and the files in that
 * folder, which outlast a single test. Tests that expect certain stored names therefore write the
 * file before they load it.
 */
#include "account/kxaccountdetails.h"
#include "account/kxlessonlabels.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "lessons/kxevaluationattribute.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QtTest>

#include <type_traits>

namespace {
// E{-1} is well-formed only for an enumeration with a fixed base type, whose values are all the
// values of that type.
template <typename E, typename = void> struct holdsEveryInt : std::false_type {
};
// Chosen only when E { -1 } compiles; otherwise substitution fails quietly and the false_type
// above remains. A fixed but unsigned base type also gives false, because -1 would be a narrowing
// conversion there.
template <typename E> struct holdsEveryInt<E, std::void_t<decltype(E { -1 })>> : std::true_type {
};

using Setter = void (KXEvaluationAttribute::*)(QString);

// Pairs a row label with the setter that fills the field. These seven fields decide isComplete();
// remark and date are absent because they do not count. The order matters:
// completenessIsAnnouncedBeforeTheField() relies on courseName being at index 0.
const QList<QPair<const char*, Setter>>& requiredFields()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<QPair<const char*, Setter>> fields {
        { "courseName", &KXEvaluationAttribute::setCourseName },
        { "teacherName", &KXEvaluationAttribute::setTeacherName },
        { "schoolName", &KXEvaluationAttribute::setSchoolName },
        { "className", &KXEvaluationAttribute::setClassName },
        { "gradeSection", &KXEvaluationAttribute::setGradeSection },
        { "subject", &KXEvaluationAttribute::setSubject },
        { "lessonType", &KXEvaluationAttribute::setLessonType },
    };
    return fields;
}

// The folder depends on the account set at the moment of the call, so ask again after switching
// accounts. historyDir() ends in a slash, which is why the name is simply appended.
QString historyFile(const char* name)
{
    return KXEvaluationAttribute::historyDir() + name;
}
} // namespace

class TestKxEvaluationAttribute : public QObject {
    Q_OBJECT
private slots:
    // Signal spies keep arguments as QVariant, which needs the enumeration known to the meta-type
    // system. Once before the first test is enough.
    void initTestCase() { qRegisterMetaType<KXEvaluationAttribute::KXHistoryType>(); }
    // Runs before each test and each data row, so account 5 is back even when a test that switched
    // to account 6 stopped halfway.
    void init() { KxAccountDetails::instance()->setAccountId(5); }

    // Each required field takes a turn as the last one missing, so a field that the completeness
    // rule overlooked would fail in its own row.
    void completeness_data()
    {
        QTest::addColumn<int>("last");
        for (int i = 0; i < requiredFields().size(); ++i)
            QTest::newRow(requiredFields().at(i).first) << i;
    }

    void completeness()
    {
        QFETCH(int, last);
        KXEvaluationAttribute attribute;
        QSignalSpy complete(&attribute, &KXEvaluationAttribute::isCompleteChanged);
        // With last = 2 this fills indexes 0, 1 and 3 to 6 and leaves schoolName empty.
        for (int i = 0; i < requiredFields().size(); ++i) {
            if (i != last)
                (attribute.*requiredFields().at(i).second)(QStringLiteral("x"));
        }
        attribute.setRemark("备注");
        attribute.setCourseDatetime(QDateTime::currentDateTime());
        // Completeness is derived from the required fields, so the setter cannot force it: the
        // object stays incomplete and no signal is sent.
        attribute.setIsComplete(true);
        QVERIFY(!attribute.isComplete());
        QCOMPARE(complete.count(), 0);

        // Blanks count as filled.
        (attribute.*requiredFields().at(last).second)(QStringLiteral(" "));
        QVERIFY(attribute.isComplete());
        // Six fields were filled without a signal; only the step from incomplete to complete is
        // announced, with the new value as its argument.
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.first().first().toBool(), true);

        // The reverse case: neither emptying an optional field nor setting the flag to false makes
        // a complete object incomplete.
        attribute.setRemark(QString());
        attribute.setIsComplete(false);
        QVERIFY(attribute.isComplete());

        (attribute.*requiredFields().at(last).second)(QString());
        QVERIFY(!attribute.isComplete());
        // The second signal belongs to the emptied field. A higher count would mean that the
        // remark or the flag setter had announced something too.
        QCOMPARE(complete.count(), 2);
    }

    // A handler of courseNameChanged can read isComplete() and already get the value that fits the
    // new name; swapping the two signals would hand it the old one.
    void completenessIsAnnouncedBeforeTheField()
    {
        KXEvaluationAttribute attribute;
        // Starts at 1 to leave out courseName, so that setting it below is what completes the
        // object.
        for (int i = 1; i < requiredFields().size(); ++i)
            (attribute.*requiredFields().at(i).second)(QStringLiteral("x"));
        // Both handlers append to one list, because two separate spies would count the signals
        // without showing which came first.
        QStringList heard;
        connect(&attribute, &KXEvaluationAttribute::isCompleteChanged, [&] { heard << "isComplete"; });
        connect(&attribute, &KXEvaluationAttribute::courseNameChanged, [&] { heard << "courseName"; });
        attribute.setCourseName("语文");
        QCOMPARE(heard, QStringList({ "isComplete", "courseName" }));
    }

    void setCourseNameLogsAndCopiesIntoName()
    {
        KXEvaluationAttribute attribute;
        // Gives the log line an old name to report. It comes before the spies and the mark, so its
        // own signal and log line are not counted.
        attribute.setCourseName("旧课");
        QSignalSpy course(&attribute, &KXEvaluationAttribute::courseNameChanged);
        QSignalSpy name(&attribute, &KXEvaluationAttribute::nameChanged);
        LogReader::Mark mark;
        attribute.setCourseName("旧课");
        // Setting the same name again is dropped before anything is logged or signalled.
        QCOMPARE(mark.since(), QStringList());
        QCOMPARE(course.count(), 0);

        attribute.setCourseName("新课");
        QCOMPARE(mark.since(),
            QStringList { "KXEvaluationAttribute::setCourseName, oldCourseName: 旧课  newCourseName: 新课" });
        QCOMPARE(attribute.courseName(), QString("新课"));
        QCOMPARE(attribute.name(), QString("新课"));
        QCOMPARE(course.count(), 1);
        // name() follows the course name silently; whoever shows it has to listen to
        // courseNameChanged.
        QCOMPARE(name.count(), 0);
    }

    void jsonOfANewObject()
    {
        KXEvaluationAttribute attribute;
        const QJsonObject json = attribute.ToJson();
        // QJsonObject returns its keys sorted, hence the alphabetical list. The lesson type is
        // stored under "courseType", and neither the id nor the completeness flag is written.
        QCOMPARE(json.keys(),
            QStringList({ "className", "courseDateTime", "courseName", "courseType", "gradeSection", "remark",
                "schoolName", "subject", "teacherName" }));
        // Holds for the date as well: an unset date is written as an empty string and its key is
        // not left out.
        for (const QJsonValue& value : json)
            QCOMPARE(value, QJsonValue(QString()));

        KXEvaluationAttribute other;
        QSignalSpy any(&other, &KXEvaluationAttribute::courseDatetimeChanged);
        QSignalSpy remark(&other, &KXEvaluationAttribute::remarkChanged);
        other.FromJson(json);
        // Reading empty values into an empty object changes nothing, so neither the date nor the
        // remark is announced.
        QCOMPARE(any.count() + remark.count(), 0);
        QCOMPARE(other.ToJson(), json);
    }

    // dateIn is what the JSON holds, dateRead what courseDatetime() then returns, dateOut what
    // ToJson() writes again. Input that cannot be read as a date gives an invalid QDateTime, which
    // is written as "".
    void jsonRoundTrip_data()
    {
        QTest::addColumn<QJsonValue>("dateIn");
        QTest::addColumn<QDateTime>("dateRead");
        QTest::addColumn<QString>("dateOut");
        // An hour after noon and a fraction of a second, so that a format with a 12-hour clock or
        // without milliseconds would not bring the same text back.
        const QDateTime afternoon(QDate(2026, 3, 4), QTime(15, 30, 0, 250));
        QTest::newRow("afternoon, 24-hour clock")
            << QJsonValue("2026-03-04 15:30:00.250") << afternoon << "2026-03-04 15:30:00.250";
        QTest::newRow("empty date") << QJsonValue("") << QDateTime() << "";
        QTest::newRow("12-hour text does not parse")
            << QJsonValue("2026-03-04 3:30:00 PM") << QDateTime() << "";
        // The digits are not turned into text first: a number counts as no date.
        QTest::newRow("number instead of text") << QJsonValue(20260304) << QDateTime() << "";
    }

    void jsonRoundTrip()
    {
        QFETCH(QJsonValue, dateIn);
        QFETCH(QDateTime, dateRead);
        QFETCH(QString, dateOut);
        // schoolName and subject have the wrong JSON type on purpose; both have to be read as
        // empty strings.
        const QJsonObject in { { "courseDateTime", dateIn }, { "courseName", "数学" }, { "remark", "无" },
            { "teacherName", "王老师" }, { "schoolName", 12 }, { "className", "初一(2)班" },
            { "gradeSection", "初中" }, { "courseType", "新授课" }, { "subject", QJsonValue::Null } };
        KXEvaluationAttribute attribute;
        // An old value shows that an unusable entry clears the field and does not leave it as it
        // was.
        attribute.setSchoolName("旧学校");
        attribute.setId(QUuid::createUuid());
        const LogReader::Mark mark;
        attribute.FromJson(in);
        // FromJson() goes through setCourseName(), so the setter's line comes first and the
        // summary line after it.
        QCOMPARE(mark.since(),
            QStringList({ "KXEvaluationAttribute::setCourseName, oldCourseName:   newCourseName: 数学",
                "KXEvaluationAttribute::FromJson, courseName: 数学" }));
        QCOMPARE(attribute.courseDatetime(), dateRead);
        QCOMPARE(attribute.lessonType(), QString("新授课"));
        QCOMPARE(attribute.schoolName(), QString());
        QCOMPARE(attribute.subject(), QString());
        // Five of the seven required fields are filled; school and subject came out empty.
        QVERIFY(!attribute.isComplete());
        const QJsonObject out = attribute.ToJson();
        QCOMPARE(out.value("courseDateTime").toString(), dateOut);
        QCOMPARE(out.value("courseType").toString(), QString("新授课"));
        QCOMPARE(out.value("schoolName").toString(), QString());
        QVERIFY(!out.contains("id"));
        QCOMPARE(out.size(), 9);
    }

    // Only the fields that ToJson() writes are copied. The id and the creator belong to the
    // source, so the target keeps its null id and its default creator of -1.
    void getCourseInfoCopiesTheNineFields()
    {
        KXEvaluationAttribute source;
        source.FromJson({ { "courseDateTime", "2026-01-02 08:00:00.000" }, { "courseName", "物理" },
            { "remark", "r" }, { "teacherName", "t" }, { "schoolName", "s" }, { "className", "c" },
            { "gradeSection", "g" }, { "courseType", "l" }, { "subject", "su" } });
        source.setId(QUuid::createUuid());
        source.setCreatorId(4);
        KXEvaluationAttribute target;
        target.GetCourseInfo(&source);
        // Comparing the JSON covers all nine fields in one go, and would take in a field added to
        // ToJson() later.
        QCOMPARE(target.ToJson(), source.ToJson());
        QVERIFY(target.isComplete());
        QVERIFY(target.id().isNull());
        QCOMPARE(target.creatorId(), -1);
    }

    // The page offers what the fields stored as codes may hold: the lists of the label tables.
    void labelListsForThePage_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("grade section") << QByteArray("gradeSectionLabels") << learningStageLabels();
        QTest::newRow("subject") << QByteArray("subjectLabels") << subjectLabels();
        QTest::newRow("lesson type") << QByteArray("lessonTypeLabels") << courseTypeLabels();
    }

    void labelListsForThePage()
    {
        QFETCH(QByteArray, property);
        QFETCH(QStringList, labels);
        KXEvaluationAttribute attribute;
        // Read by name through the meta-object, as QML does. An unknown property name would give
        // an empty list and fail the comparison.
        QCOMPARE(attribute.property(property.constData()).toStringList(), labels);
        // Without this, two empty lists would pass as equal.
        QVERIFY(!labels.isEmpty());
    }

    // before is the file's content, school the name set on the object, after the content expected
    // once saved. Entries are separated by ";;;;", the latest first.
    void historyFiles_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QByteArray>("after");
        // A name already in the list is moved, not repeated: A leaves its second place and B and C
        // keep their order.
        QTest::newRow("move to front") << QByteArray("B;;;;A;;;;C") << "A" << QByteArray("A;;;;B;;;;C");
        QTest::newRow("new name first") << QByteArray("B") << "甲校" << QByteArray("甲校;;;;B");
        QTest::newRow("case-sensitive") << QByteArray("a") << "A" << QByteArray("A;;;;a");
        // A null array, unlike an empty one, tells historyFiles() to create no file.
        QTest::newRow("no file") << QByteArray() << "A" << QByteArray("A");
        QTest::newRow("empty name rewrites unchanged") << QByteArray("B;;;;C") << "" << QByteArray("B;;;;C");
        QTest::newRow("blanks only read as empty") << QByteArray(" \n \r\n") << "A" << QByteArray("A");
        // Splitting gives "a", an empty entry and "b"; the middle one survives loading and saving.
        QTest::newRow("empty entry kept") << QByteArray("a;;;;;;;;b") << "" << QByteArray("a;;;;;;;;b");
        QTest::newRow("CRLF inside an entry becomes LF")
            << QByteArray("x\r\ny;;;;z") << "z" << QByteArray("z;;;;x\ny");
        QTest::newRow("byte-order mark is not written")
            << QByteArray("b") << "é" << QByteArray("\xc3\xa9;;;;b");
        // Builds "1;;;;2" and so on up to 15, and the expected "new" followed by 1 to 14. The 15
        // stands last, so it is the oldest and drops out.
        QByteArray fifteen;
        QByteArray fifteenAfter = "new";
        for (int i = 1; i <= 15; ++i) {
            fifteen += (i > 1 ? ";;;;" : "") + QByteArray::number(i);
            if (i < 15)
                fifteenAfter += ";;;;" + QByteArray::number(i);
        }
        QTest::newRow("sixteenth name drops the oldest") << fifteen << "new" << fifteenAfter;
    }

    void historyFiles()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, school);
        QFETCH(QByteArray, after);
        const QString path = historyFile("shcool_name_history");
        // A file left by the previous row would otherwise be loaded in the row that needs none.
        QFile::remove(path);
        if (!before.isNull())
            QVERIFY(TestSupport::writeFile(path, before));
        KXEvaluationAttribute attribute;
        // Loading comes first so that the stored names are in memory when SaveHistories() puts the
        // new one in front of them.
        attribute.LoadHistories();
        attribute.setSchoolName(school);
        attribute.SaveHistories();
        QCOMPARE(TestSupport::readFile(path), after);
        QVERIFY(attribute.schoolNameHistory().size() <= KXEvaluationAttribute::maxHistoryEntries);
        // Pins the whole path, account id included: with another folder or file name, histories
        // already stored would no longer be found.
        QCOMPARE(path, KxDirHelper::dataDir() + "/conf/5/shcool_name_history");
    }

    void historiesAreKeptPerAccount()
    {
        KXEvaluationAttribute attribute;
        attribute.setClassName("一班");
        attribute.setTeacherName("李");
        attribute.SaveHistories();
        QCOMPARE(TestSupport::readFile(historyFile("class_name_history")), QByteArray("一班"));
        QCOMPARE(TestSupport::readFile(historyFile("teacher_name_history")), QByteArray("李"));

        KxAccountDetails::instance()->setAccountId(6);
        KXEvaluationAttribute other;
        // Account 6 has its own folder, so the class saved under account 5 does not appear.
        other.LoadHistories();
        QCOMPARE(other.classNameHistory(), QStringList());
        KxAccountDetails::instance()->setAccountId(5);
        // The same object loads again after the switch back, which shows that the folder is looked
        // up at each load and not fixed when the object is created.
        other.LoadHistories();
        QCOMPARE(other.classNameHistory(), QStringList { "一班" });
    }

    void matchList_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("matches");
        // The word is trimmed to "Grade 7", which the first and third entries contain; matches
        // keep the order of the history.
        QTest::newRow("word with blanks")
            << " Grade 7 " << QStringList({ "Grade 7 Class 1", "Grade 7 Class 3" });
        QTest::newRow("case-sensitive") << "grade 7" << QStringList();
        QTest::newRow("substring in the middle") << "Class 2" << QStringList({ "Grade 8 Class 2" });
        QTest::newRow("blanks only give the whole history")
            << "  " << QStringList({ "Grade 7 Class 1", "Grade 8 Class 2", "Grade 7 Class 3" });
    }

    void matchList()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, matches);
        QVERIFY(TestSupport::writeFile(
            historyFile("class_name_history"), "Grade 7 Class 1;;;;Grade 8 Class 2;;;;Grade 7 Class 3"));
        KXEvaluationAttribute attribute;
        attribute.LoadHistories();
        attribute.setMatchHistoryType(KXEvaluationAttribute::ClassHistory);
        // A starting word that matches nothing makes each row a real change, including the blanks
        // row, whose word is trimmed to "". Type and word are set before the spies exist, so they
        // are not counted.
        attribute.setMatchWord("x");
        QSignalSpy wordSpy(&attribute, &KXEvaluationAttribute::matchWordChanged);
        QSignalSpy listSpy(&attribute, &KXEvaluationAttribute::matchListInHistoryChanged);
        attribute.setMatchWord(word);
        QCOMPARE(attribute.matchWord(), word.trimmed());
        QCOMPARE(wordSpy.count(), 1);
        // The signal carries the text as it was passed in, while matchWord() returns it trimmed.
        QCOMPARE(wordSpy.first().first().toString(), word);
        QCOMPARE(attribute.matchListInHistory(), matches);
        // The list is announced whenever the word changes, even if the result is the same: from
        // "x" to "grade 7" it goes from empty to empty.
        QCOMPARE(listSpy.count(), 1);
        QCOMPARE(listSpy.first().first().toStringList(), matches);

        // The stored word is the trimmed one: only that counts as the same word again.
        attribute.setMatchWord(word.trimmed());
        QCOMPARE(wordSpy.count(), 1);
        attribute.setMatchWord("");
        QCOMPARE(attribute.matchListInHistory(), attribute.classNameHistory());
    }

    // "No type yet" is kept as -1, which is a value of the enumeration only when its base type is
    // fixed (otherwise holding it is undefined); any other number from QML picks no history.
    void historyTypeOutsideTheNamedOnes()
    {
        // Checked at run time, so that a changed base type shows up as a failed test and not as a
        // build error.
        QVERIFY(holdsEveryInt<KXEvaluationAttribute::KXHistoryType>::value);
        QVERIFY(TestSupport::writeFile(historyFile("class_name_history"), "c1"));
        KXEvaluationAttribute attribute;
        attribute.LoadHistories();
        QCOMPARE(int(attribute.matchHistoryType()), -1);
        // Goes through the property system with a plain number, as an assignment from QML would.
        QVERIFY(attribute.setProperty("matchHistoryType", 7));
        QCOMPARE(int(attribute.matchHistoryType()), 7);
        QCOMPARE(attribute.matchListInHistory(), QStringList());
        attribute.setMatchHistoryType(KXEvaluationAttribute::ClassHistory);
        QCOMPARE(attribute.matchListInHistory(), QStringList { "c1" });
    }

    void historyTypeAndClear()
    {
        QVERIFY(TestSupport::writeFile(historyFile("class_name_history"), "c1;;;;c2"));
        QVERIFY(TestSupport::writeFile(historyFile("teacher_name_history"), "t1"));
        KXEvaluationAttribute attribute;
        attribute.LoadHistories();
        QSignalSpy type(&attribute, &KXEvaluationAttribute::matchHistoryTypeChanged);
        QSignalSpy list(&attribute, &KXEvaluationAttribute::matchListInHistoryChanged);
        // The first choice fills the suggestions, whichever type it is.
        attribute.setMatchHistoryType(KXEvaluationAttribute::SchoolHistory);
        QCOMPARE(type.count(), 1);
        QCOMPARE(list.count(), 1);
        attribute.setMatchHistoryType(KXEvaluationAttribute::ClassHistory);
        attribute.setMatchWord("c2");
        QCOMPARE(attribute.matchListInHistory(), QStringList { "c2" });
        attribute.setMatchHistoryType(KXEvaluationAttribute::TeacherHistory);
        // Changing the type drops the earlier filter: "c2" does not occur in "t1", yet the teacher
        // history is offered in full.
        QCOMPARE(attribute.matchListInHistory(), QStringList { "t1" });
        attribute.setMatchHistoryType(KXEvaluationAttribute::TeacherHistory);
        // School, class and teacher count once each; choosing teacher again adds nothing.
        QCOMPARE(type.count(), 3);

        list.clear();
        // Empties the given history while another type is selected: the teacher names stay, and
        // the list signal carries an empty list.
        attribute.clearHistory(KXEvaluationAttribute::ClassHistory);
        QCOMPARE(attribute.classNameHistory(), QStringList());
        QCOMPARE(attribute.teacherNameHistory(), QStringList { "t1" });
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.first().first().toStringList(), QStringList());
        // clearHistory() works in memory only; the file still holds both names.
        QCOMPARE(TestSupport::readFile(historyFile("class_name_history")), QByteArray("c1;;;;c2"));
    }

    void unwritableHistoryIsSkipped()
    {
        const QString path = historyFile("teacher_name_history");
        QFile::remove(path);
        // Opening a folder for writing fails for any user, whereas removed write permission would
        // not stop root. An earlier file had to go first, or mkpath() could not create it.
        QVERIFY(QDir().mkpath(path)); // a folder where the file belongs
        KXEvaluationAttribute attribute;
        attribute.setTeacherName("张");
        attribute.SaveHistories();
        QVERIFY(QFileInfo(path).isDir());
        // A history that cannot be written must not keep the others from being saved.
        QVERIFY(QFileInfo::exists(historyFile("shcool_name_history")));
        // Frees the name, so that a later save can create the file there.
        QVERIFY(QDir().rmdir(path));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include has to follow
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestKxEvaluationAttribute)
#include "tst_kxevaluationattribute.moc"
