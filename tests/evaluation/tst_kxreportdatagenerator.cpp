/*
 * Checks the figures a lesson report is built from: how long each segment and activity lasted, its
 * share of the lesson in percent, and who took part. Most tests write a time line as a short text,
 * let ReportFixture turn it into records, pass those to the generator's static functions and
 * compare the answer with literal JSON or numbers. Shares are tested for rounding, for adding up
 * to 100 and for staying in range with odd input. Two tests go through KXEvaluationModel instead,
 * one from C++ and one from QML, to check that the model's own generator sees the loaded record.
 * Each test builds its own fixtures, so no record passes from one to another.
 */
#include "evaluation/kxreportdatagenerator.h"

#include "evaluation/kxevaluationmodel.h"

#include "core/logreader.h"
#include "reportfixture.h"
#include "templates/kxseatsmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

namespace {

// Turns the expected answer of a test into an object. A typing error in the literal ends the whole
// run through qFatal; without that check fromJson would give an empty document, and the test would
// compare against an empty object and point at the generator instead of the literal.
QJsonObject parse(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad expected JSON in the test: %s", qPrintable(error.errorString()));
    return document.object();
}

// Objects are compared as text. QJsonObject keeps its keys sorted, so the order of keys in an
// expected literal does not matter, while arrays keep their order and so a list in the wrong order
// fails the comparison.
QByteArray text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray text(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// Seat 3 a good student, 5 a struggling one, 7 and 10 plain; sexes 1 and 2.
void fillSeats(KXSeatsModel& seats)
{
    // Level 1 leads to the remark "优生" and level 2 to "困生" in the participation answer; level 0
    // gives an empty remark. The blank seat between 3 and 5 has no number. Tests that use number
    // 99 rely on its absence here, so adding a seat 99 would break them.
    seats.fromJson(parse(R"({"lecternPosition": 1, "seats": [
        {"isBlank": false, "number": 3, "name": "李雷", "sex": 1, "level": 1},
        {"isBlank": true},
        {"isBlank": false, "number": 5, "name": "韩梅梅", "sex": 2, "level": 2},
        {"isBlank": false, "number": 7, "name": "王芳", "sex": 2, "level": 0},
        {"isBlank": false, "number": 10, "name": "张伟", "sex": 1, "level": 0}]})"));
}

// Every share of a structure answer, the two pie lists' included.
QList<int> allShares(const QJsonObject& structure)
{
    QList<int> shares;
    for (const QJsonValue& segment : structure.value("datalist").toArray()) {
        // A missing or non-numeric "tickper" becomes -1, which is outside 0 to 100 and also
        // differs from 0, so both tests that use this list fail on it instead of taking it for a
        // share of 0.
        shares.append(segment.toObject().value("tickper").toInt(-1));
        for (const QJsonValue& movement : segment.toObject().value("movementlist").toArray())
            shares.append(movement.toObject().value("tickper").toInt(-1));
    }
    // The pies come after the whole table, so a structure with two segments and two activities of
    // different names yields eight numbers: four from the table, two from each pie.
    for (const char* pie : { "segmentpielist", "movementpielist" }) {
        for (const QJsonValue& entry : structure.value(pie).toArray())
            shares.append(entry.toObject().value("tickper").toInt(-1));
    }
    return shares;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test itself: it
// fills the table for the slot of the same name, which then runs once per row and reads its
// columns with QFETCH by name and exact type.
class TestKxReportDataGenerator : public QObject {
    Q_OBJECT
private slots:
    // The report page's summary names what the record holds, and never an empty list of
    // activities nor 0 segments.
    void summary_data()
    {
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<int>("marks");
        QTest::addColumn<QString>("summary");
        QTest::newRow("no record") << "" << 0 << "标记 0 个, 活动: 没有活动";
        QTest::newRow("marks without a type") << "M10: M20:" << 2 << "标记 2 个, 活动: 没有活动";
        // The last number counts typed marks, not segments: here it is 3 without any segment, and
        // in the next row it is 3 although there are two segments. The types are listed in key
        // order, so 小组讨论 comes before 讲授 even though 讲授 was marked first.
        QTest::newRow("typed marks, no segment")
            << "M10:讲授 M20:讲授 M30:小组讨论" << 3 << "标记 3 个, 活动: 小组讨论 1, 讲授 2, 活动段 3";
        QTest::newRow("segments and marks")
            << "S0:A M60:x M300:y S400:B M500:z" << 3 << "标记 3 个, 活动: x 1, y 1, z 1, 活动段 3";
    }
    void summary()
    {
        QFETCH(QString, timeLine);
        QFETCH(int, marks);
        const ReportFixture records(timeLine);
        // The number of marks is handed in as an argument, so each row has to give a count that
        // fits its time line. QTEST compares the result with the row's "summary" column.
        QTEST(KXReportDataGenerator::summary(records.records(), 600, marks), "summary");
    }

    // Compares a complete answer, field by field, and the log written on the way. Segment A runs
    // from 0 to 400, which is 66.7 % and gives 67. Activity y starts at 300 inside A but lasts
    // until the next typed mark at 500, so its 200 seconds reach past the end of A; it is still
    // listed under A, where it began.
    void workedExample()
    {
        const ReportFixture timeLine("S0:A M60:x M300:y S400:B M500:z");
        // Has to exist before the generator is called, because log.since() below is expected to
        // hold exactly the messages of that one call.
        const LogReader::Mark log;
        const QVariant answer = KXReportDataGenerator::lessonStructure(timeLine.records(), 600);

        QCOMPARE(answer.userType(), int(QMetaType::QJsonObject));
        const QJsonObject expected = parse(R"({
            "datalist": [
                {"name": "A", "ticktime": 0, "ticklen": 400, "tickper": 67, "islink": true, "movementlist": [
                    {"name": "x", "ticktime": 60, "ticklen": 240, "tickper": 40},
                    {"name": "y", "ticktime": 300, "ticklen": 200, "tickper": 33}]},
                {"name": "B", "ticktime": 400, "ticklen": 200, "tickper": 33, "islink": true, "movementlist": [
                    {"name": "z", "ticktime": 500, "ticklen": 100, "tickper": 17}]}],
            "segmentpielist": [{"name": "A", "tickper": 67}, {"name": "B", "tickper": 33}],
            "movementpielist": [{"name": "x", "tickper": 40}, {"name": "y", "tickper": 33},
                                {"name": "z", "tickper": 17}],
            "movementcount": 3,
            "classpreparelen": 0,
            "classpreparepersent": 0})");
        // The activities leave the first 60 seconds uncovered, so their shares 40, 33 and 17 add
        // up to 90 and not to 100.
        QCOMPARE(text(answer.toJsonObject()), text(expected));

        // Two messages are expected per record, in record order, segments included; a segment
        // without a type logs an empty action. The texts are compared character for character, so
        // a change of wording in the generator has to be made here too.
        QStringList expectedLog;
        const QString tag = QStringLiteral("KXReportDataGenerator::lessonStructureData, ");
        for (const auto& [tick, type] :
            { std::pair<int, const char*> { 0, "" }, { 60, "x" }, { 300, "y" }, { 400, "" }, { 500, "z" } }) {
            expectedLog << tag + QStringLiteral("totol time_count = 600")
                        << tag + QStringLiteral("records time_tick = %1, action  = %2").arg(tick).arg(type);
        }
        QCOMPARE(log.since(), expectedLog);
    }

    // The share of a lesson rounds half up: a last mark x running `length` seconds of the lesson.
    void shareRounding_data()
    {
        QTest::addColumn<int>("tickCount");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("share");
        // With 8 seconds the mark stands at second 7 and x runs for 1 second, 12.5 %. The seconds
        // before it are 87.5 %, so both parts lose the same half point when cut down to 12 and 87;
        // the activity gets the point that is left and shows 13.
        QTest::newRow("12.5 rounds up") << 8 << 1 << 13;
        QTest::newRow("33.3 rounds down") << 3 << 1 << 33;
        QTest::newRow("66.7 rounds up") << 3 << 2 << 67;
        QTest::newRow("exactly 0.5") << 200 << 1 << 1;
        QTest::newRow("just below 0.5") << 201 << 1 << 0;
        QTest::newRow("6.25") << 16 << 1 << 6;
        QTest::newRow("whole lesson") << 7 << 7 << 100;
        // A mark at the very last second has length 0. It still has to appear in the pie, with
        // share 0, as the test expects exactly one entry there.
        QTest::newRow("no length") << 600 << 0 << 0;
        QTest::newRow("45-minute lesson") << 2700 << 1000 << 37;
    }

    void shareRounding()
    {
        QFETCH(int, tickCount);
        QFETCH(int, length);
        QFETCH(int, share);
        // The mark is placed `length` seconds before the end, and as the last mark it runs to the
        // end, which gives it exactly that length.
        const ReportFixture timeLine(QStringLiteral("S0:A M%1:x").arg(tickCount - length));
        const QJsonObject structure
            = KXReportDataGenerator::lessonStructure(timeLine.records(), tickCount).toJsonObject();
        const QJsonArray movements = structure.value("movementpielist").toArray();
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements.at(0).toObject().value("tickper").toInt(-1), share);
        // The same figure is asked for in two ways: as part of the whole structure, where the
        // shares are rounded together, and directly for a single length. With one activity both
        // have to agree.
        QCOMPARE(KXReportDataGenerator::shareOfLesson(length, tickCount), share);
    }

    // The time before the first segment and the segments' shares are parts of one lesson: rounded
    // together they add up to 100, and the parts that lose most to rounding get the points left.
    void segmentSharesAddUpToTheLesson_data()
    {
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<int>("tickCount");
        QTest::addColumn<int>("prepare");
        QTest::addColumn<QList<int>>("segments");
        // Each sixth is 16.67 %. Cut down to 16 they add up to 96, and the four points left go to
        // the first four segments, since all lose equally and the earlier ones come first.
        QTest::newRow("six equal segments")
            << "S0:A S1:B S2:C S3:D S4:E S5:F" << 6 << 0 << QList<int> { 17, 17, 17, 17, 16, 16 };
        QTest::newRow("three thirds") << "S0:A S100:B S200:C" << 300 << 0 << QList<int> { 34, 33, 33 };
        QTest::newRow("two thirds before the only segment") << "S2:A" << 3 << 67 << QList<int> { 33 };
        // The parts are 456, 970 and 974 of 2400 seconds: 19, 40.4 and 40.6 %. Cut down they give
        // 99, and the missing point goes to B, which lost the most.
        QTest::newRow("a 40-minute lesson whose first segment came late")
            << "S456:A M500:x S1426:B M1500:y" << 2400 << 19 << QList<int> { 40, 41 };
        // Shows the difference from rounding each part alone. The parts are 33.3, 44.4 and 22.2 %,
        // cut down 33 + 44 + 22 = 99. The unnamed leading segment from 30 to 70 lost the most, so
        // it shows 45, although 44.4 by itself would round to 44.
        QTest::newRow("a lesson that starts with a mark")
            << "M30:x S70:A" << 90 << 33 << QList<int> { 45, 22 };
    }

    void segmentSharesAddUpToTheLesson()
    {
        QFETCH(QString, timeLine);
        QFETCH(int, tickCount);
        QFETCH(QList<int>, segments);
        const ReportFixture fixture(timeLine);
        const QJsonObject structure
            = KXReportDataGenerator::lessonStructure(fixture.records(), tickCount).toJsonObject();
        QList<int> shares;
        // The time before the first segment starts the sum, because the segments alone reach 100
        // only when the first one begins at second 0.
        int sum = structure.value("classpreparepersent").toInt(-1);
        for (const QJsonValue& segment : structure.value("datalist").toArray()) {
            shares.append(segment.toObject().value("tickper").toInt(-1));
            sum += shares.last();
        }
        QTEST(structure.value("classpreparepersent").toInt(-1), "prepare");
        QCOMPARE(shares, segments);
        QCOMPARE(sum, 100);
        // The pie has to complete the lesson with the same preparation share as the table does. If
        // its shares were rounded separately, table and pie could differ by a point.
        int pie = 0;
        for (const QJsonValue& entry : structure.value("segmentpielist").toArray())
            pie += entry.toObject().value("tickper").toInt();
        QCOMPARE(pie + structure.value("classpreparepersent").toInt(), 100);
    }

    // The activities' shares are parts of the same lesson, with the time outside them as the
    // rest: rounded together, and the pie gives each type the sum of its activities' figures in
    // the table, so that both show the same numbers.
    void activitySharesAddUpToTheLesson_data()
    {
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<int>("tickCount");
        QTest::addColumn<QList<int>>("activities");
        QTest::addColumn<int>("rest");
        QTest::newRow("three thirds") << "M0:x M100:y M200:z" << 300 << QList<int> { 34, 33, 33 } << 0;
        // Both types run for half the lesson. The activities show 17, 17, 17, 17, 16, 16, so x
        // gets 17 + 17 + 16 = 50 and y the same.
        QTest::newRow("six sixths of two types")
            << "M0:x M1:y M2:x M3:y M4:x M5:y" << 6 << QList<int> { 17, 17, 17, 17, 16, 16 } << 0;
        // x and y last 30 of 70 seconds each, 42.9 %, and the first 10 seconds are 14.3 %. Cut
        // down they give 42 + 42 + 14 = 98; the two points left go to the activities, which lost
        // more than the rest did.
        QTest::newRow("time before the first activity") << "M10:x M40:y" << 70 << QList<int> { 43, 43 } << 14;
        // B begins after the last typed mark and so ends y at 200, leaving 100 seconds as the
        // rest. A segment that is followed by another typed mark does not cut an activity short,
        // as the worked example shows.
        QTest::newRow("a closing segment ends the last activity")
            << "S0:A M0:x M100:y S200:B" << 300 << QList<int> { 34, 33 } << 33;
    }

    void activitySharesAddUpToTheLesson()
    {
        QFETCH(QString, timeLine);
        QFETCH(int, tickCount);
        QFETCH(QList<int>, activities);
        QFETCH(int, rest);
        const ReportFixture fixture(timeLine);
        const QJsonObject structure
            = KXReportDataGenerator::lessonStructure(fixture.records(), tickCount).toJsonObject();
        QList<int> shares;
        QMap<QString, int> byType;
        for (const QJsonValue& segment : structure.value("datalist").toArray()) {
            for (const QJsonValue& movement : segment.toObject().value("movementlist").toArray()) {
                shares.append(movement.toObject().value("tickper").toInt(-1));
                // Adds up the rounded figures of the table per type. The pie is compared with
                // these sums and not with shares computed from the added seconds, which could
                // round differently.
                byType[movement.toObject().value("name").toString()] += shares.last();
            }
        }
        QCOMPARE(shares, activities);
        // The time outside the activities has no field of its own in the answer, so its share
        // comes from the row and completes the sum to 100.
        int sum = rest;
        for (int share : qAsConst(shares))
            sum += share;
        QCOMPARE(sum, 100);
        QMap<QString, int> pie;
        for (const QJsonValue& entry : structure.value("movementpielist").toArray())
            pie.insert(
                entry.toObject().value("name").toString(), entry.toObject().value("tickper").toInt(-1));
        QCOMPARE(pie, byType);
    }

    // Whatever a record file says of its seconds (marks and segments past the lesson's end,
    // before its start, out of order), every share stays within 0 and 100 %.
    void sharesStayWithinTheLesson_data()
    {
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<int>("tickCount");
        // The rows carry no expected figures, since only the range matters here: a second beyond
        // the lesson or before its start must not lead to a negative share or one above 100. On
        // failure the whole structure is printed.
        QTest::newRow("a mark past the end") << "S0:A M0:x M120:y" << 100;
        QTest::newRow("a segment past the end") << "S0:A M10:x S150:B" << 100;
        QTest::newRow("before the start") << "S-20:A M-10:x M50:y" << 100;
        QTest::newRow("out of order") << "S0:A M80:x M20:y S60:B M10:z" << 100;
        QTest::newRow("everything past the end") << "S200:A M300:x" << 100;
    }

    void sharesStayWithinTheLesson()
    {
        QFETCH(QString, timeLine);
        QFETCH(int, tickCount);
        const ReportFixture fixture(timeLine);
        const QJsonObject structure
            = KXReportDataGenerator::lessonStructure(fixture.records(), tickCount).toJsonObject();
        QList<int> shares = allShares(structure);
        // The preparation share stands outside the lists that allShares walks through, so it is
        // added by hand.
        shares.append(structure.value("classpreparepersent").toInt(-1));
        QVERIFY(!shares.isEmpty());
        for (int share : qAsConst(shares))
            QVERIFY2(share >= 0 && share <= 100, qPrintable(QJsonDocument(structure).toJson()));
    }

    // Without a lesson length nothing is divided by it: every share and percentage is 0.
    void noLessonLength_data()
    {
        QTest::addColumn<int>("tickCount");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }

    void noLessonLength()
    {
        QFETCH(int, tickCount);
        // The unnamed leading segment holds x and segment A holds y; the untyped mark at 60 adds
        // no activity. That makes two segments, two activities and two entries in each pie, the
        // eight zeros expected below.
        const ReportFixture timeLine("M30:x S40:A M50:y M60:");
        const QJsonObject structure
            = KXReportDataGenerator::lessonStructure(timeLine.records(), tickCount).toJsonObject();
        QCOMPARE(structure.value("datalist").toArray().size(), 2);
        QCOMPARE(allShares(structure), QList<int>({ 0, 0, 0, 0, 0, 0, 0, 0 }));
        // Only the shares depend on the lesson length. The 30 seconds before the first mark are
        // still reported as a length, while their share is 0.
        QCOMPARE(structure.value("classpreparelen").toInt(-1), 30);
        QCOMPARE(structure.value("classpreparepersent").toInt(-1), 0);
        QCOMPARE(structure.value("movementcount").toInt(-1), 2);
    }

    // Each row holds a complete expected answer, so a new field or a changed name in the
    // generator's output has to be carried into all of them.
    void structureCases_data()
    {
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<int>("tickCount");
        QTest::addColumn<QByteArray>("expected");

        // The leading segment has an empty name and "islink" false; it starts at the first typed
        // mark, not at 0, and ends where A begins. Its x runs from 30 to 80, so it lasts 50
        // seconds and outlives the 30-second segment that lists it.
        QTest::newRow("a lesson starting with a mark opens a leading segment")
            << "M30:x S60:A M80:y" << 100 << QByteArray(R"({"datalist": [
                {"name": "", "ticktime": 30, "ticklen": 30, "tickper": 30, "islink": false, "movementlist": [
                    {"name": "x", "ticktime": 30, "ticklen": 50, "tickper": 50}]},
                {"name": "A", "ticktime": 60, "ticklen": 40, "tickper": 40, "islink": true, "movementlist": [
                    {"name": "y", "ticktime": 80, "ticklen": 20, "tickper": 20}]}],
                "segmentpielist": [{"name": "", "tickper": 30}, {"name": "A", "tickper": 40}],
                "movementpielist": [{"name": "x", "tickper": 50}, {"name": "y", "tickper": 20}],
                "movementcount": 2, "classpreparelen": 30, "classpreparepersent": 30})");

        // Both segments start at 10, so only one entry of 90 seconds remains. The second name of B
        // follows after four spaces, behind the joined names, and the pie uses the same joined
        // text as its key.
        QTest::newRow("two segments at one second merge, the later name first")
            << "S10:A S10:B/s M40:x" << 100 << QByteArray(R"({"datalist": [
                {"name": "B , A    s", "ticktime": 10, "ticklen": 90, "tickper": 90, "islink": true,
                 "movementlist": [{"name": "x", "ticktime": 40, "ticklen": 60, "tickper": 60}]}],
                "segmentpielist": [{"name": "B , A    s", "tickper": 90}],
                "movementpielist": [{"name": "x", "tickper": 60}],
                "movementcount": 1, "classpreparelen": 10, "classpreparepersent": 10})");

        // x ends at y's second 20, but the untyped mark at 50 does not end y, which lasts to 100.
        // x shows its second name and the last activity does not, and the pie keys follow the same
        // rule.
        QTest::newRow("an untyped last mark lets the last activity run to the end, bare-named")
            << "S0:A M10:x/s1 M20:y/s2 M50:" << 100 << QByteArray(R"({"datalist": [
                {"name": "A", "ticktime": 0, "ticklen": 100, "tickper": 100, "islink": true, "movementlist": [
                    {"name": "x    s1", "ticktime": 10, "ticklen": 10, "tickper": 10},
                    {"name": "y", "ticktime": 20, "ticklen": 80, "tickper": 80}]}],
                "segmentpielist": [{"name": "A", "tickper": 100}],
                "movementpielist": [{"name": "x    s1", "tickper": 10}, {"name": "y", "tickper": 80}],
                "movementcount": 2, "classpreparelen": 0, "classpreparepersent": 0})");

        QTest::newRow("a single typed mark: leading segment with its share, one movement to the end")
            << "M40:x" << 100 << QByteArray(R"({"datalist": [
                {"name": "", "ticktime": 40, "ticklen": 60, "tickper": 60, "islink": false, "movementlist": [
                    {"name": "x", "ticktime": 40, "ticklen": 60, "tickper": 60}]}],
                "segmentpielist": [{"name": "", "tickper": 60}],
                "movementpielist": [{"name": "x", "tickper": 60}],
                "movementcount": 1, "classpreparelen": 40, "classpreparepersent": 40})");

        // Records that hold no type and no segment still give an object with all its fields, the
        // lists empty. The preparation length is 0 too, although the first mark is at 10. An empty
        // list of records gives an invalid variant instead, as emptyTimeLine checks.
        QTest::newRow("untyped marks only give nothing")
            << "M10: M20:" << 100
            << QByteArray(R"({"datalist": [], "segmentpielist": [], "movementpielist": [],
                "movementcount": 0, "classpreparelen": 0, "classpreparepersent": 0})");

        // The type q belongs to the segment itself. It becomes an activity that starts with the
        // segment at 10 and runs to the end, since the mark at 50 has no type.
        QTest::newRow("a typed segment found by the backward scan with no movement is appended")
            << "S10:A#q M50:" << 100 << QByteArray(R"({"datalist": [
                {"name": "A", "ticktime": 10, "ticklen": 90, "tickper": 90, "islink": true, "movementlist": [
                    {"name": "q", "ticktime": 10, "ticklen": 90, "tickper": 90}]}],
                "segmentpielist": [{"name": "A", "tickper": 90}],
                "movementpielist": [{"name": "q", "tickper": 90}],
                "movementcount": 1, "classpreparelen": 10, "classpreparepersent": 10})");

        // A record file's mark past the lesson's end counts at the end: no share past 100 %.
        QTest::newRow("a mark past the lesson's end counts at its end")
            << "M30:x M80:y" << 50 << QByteArray(R"({"datalist": [
                {"name": "", "ticktime": 30, "ticklen": 20, "tickper": 40, "islink": false, "movementlist": [
                    {"name": "x", "ticktime": 30, "ticklen": 20, "tickper": 40},
                    {"name": "y", "ticktime": 50, "ticklen": 0, "tickper": 0}]}],
                "segmentpielist": [{"name": "", "tickper": 40}],
                "movementpielist": [{"name": "x", "tickper": 40}, {"name": "y", "tickper": 0}],
                "movementcount": 2, "classpreparelen": 30, "classpreparepersent": 60})");

        // B occurs twice, 30 + 30 seconds, and has a single pie entry of 60; x lasts from 10 to 40
        // and from 40 to 80, which gives 30 + 40 = 70. The table keeps the three segments apart in
        // order of time, while the pie lists A before B by name.
        QTest::newRow("a movement lasts until the next typed mark; names add up in the pies")
            << "S0:B M10:x S30:A M40:x S70:B M80:y" << 100 << QByteArray(R"({"datalist": [
                {"name": "B", "ticktime": 0, "ticklen": 30, "tickper": 30, "islink": true, "movementlist": [
                    {"name": "x", "ticktime": 10, "ticklen": 30, "tickper": 30}]},
                {"name": "A", "ticktime": 30, "ticklen": 40, "tickper": 40, "islink": true, "movementlist": [
                    {"name": "x", "ticktime": 40, "ticklen": 40, "tickper": 40}]},
                {"name": "B", "ticktime": 70, "ticklen": 30, "tickper": 30, "islink": true, "movementlist": [
                    {"name": "y", "ticktime": 80, "ticklen": 20, "tickper": 20}]}],
                "segmentpielist": [{"name": "A", "tickper": 40}, {"name": "B", "tickper": 60}],
                "movementpielist": [{"name": "x", "tickper": 70}, {"name": "y", "tickper": 20}],
                "movementcount": 3, "classpreparelen": 0, "classpreparepersent": 0})");
    }

    void structureCases()
    {
        QFETCH(QString, timeLine);
        QFETCH(int, tickCount);
        QFETCH(QByteArray, expected);
        const ReportFixture fixture(timeLine);
        const QVariant answer = KXReportDataGenerator::lessonStructure(fixture.records(), tickCount);
        // The expected text is parsed and written again in the same format, so its line breaks and
        // indentation have no influence on the result.
        QCOMPARE(text(answer.toJsonObject()), text(parse(expected.constData())));
    }

    // The evaluation model's generator reads the model's own time line, lesson length and chart.
    void generatorOfTheEvaluationModel()
    {
        KXEvaluationModel model(QUuid::createUuid(), 7);
        KXReportDataGenerator* generator = model.reportDataGenerator();
        QCOMPARE(model.property("reportDataGenerator").value<QObject*>(), generator);
        // The model is the generator's QObject parent and so deletes it; the test must not.
        QCOMPARE(generator->parent(), &model);
        // Before a record is loaded the two kinds of answer differ: the structure is an invalid
        // variant, the statistics are the integer 0.
        QVERIFY(!generator->lessonStructureData().isValid());
        QCOMPARE(generator->tsData(), QVariant(0));

        // Builds one entry of a record file; nodetype 2 is used for the segments and 1 for the
        // marks. The five entries below repeat the time line of the worked example, so its figures
        // apply here as well.
        const auto record = [](int tick, int nodetype, const char* segment, const char* type) {
            return QJsonObject { { "timeTick", tick }, { "nodetype", nodetype }, { "segment", segment },
                { "type", type }, { "role", 0 }, { "startingType", 4 }, { "studentNumberA", 3 } };
        };
        QVERIFY(model.FromRecord(QJsonDocument(QJsonObject {
            { "seats",
                QJsonObject { { "seats",
                    QJsonArray { QJsonObject { { "isBlank", false }, { "number", 3 }, { "name", "李雷" },
                        { "sex", 2 }, { "level", 2 } } } } } },
            { "evaluationRecord",
                QJsonObject { { "tickCount", 600 },
                    { "records",
                        QJsonArray { record(0, 2, "A", ""), record(60, 1, "", "x"), record(300, 1, "", "y"),
                            record(400, 2, "B", ""), record(500, 1, "", "z") } } } } })));
        QCOMPARE(model.tickCount(), 600);

        // Asking the generator without arguments has to give the same as the static function with
        // the model's records and length. The checks after it make sure that the two are not
        // merely equal because both are empty.
        QCOMPARE(
            generator->lessonStructureData(), KXReportDataGenerator::lessonStructure(model.records(), 600));
        const QJsonArray datalist
            = generator->lessonStructureData().toJsonObject().value("datalist").toArray();
        QCOMPARE(datalist.size(), 2);
        QCOMPARE(datalist.at(0).toObject().value("tickper").toInt(), 67);

        const QVariantMap students = generator->tsData().toList().value(0).toMap();
        // The student is named in all five entries but counted 3 times: the two segments have no
        // type and do not count as activities. The remark comes from level 2 in the seating chart
        // that was loaded with the record.
        QCOMPARE(students.value("actorList").toList().value(0).toMap(),
            (QVariantMap { { "number", 3 }, { "name", "李雷" }, { "remarks", "困生" }, { "count", 3 } }));
        const QVariantList activities = generator->activityData().toMap().value("activityList").toList();
        QCOMPARE(activities.size(), 3);
        QCOMPARE(activities.at(0).toMap().value("sexList"), QVariant(QVariantList { 2 }));
    }

    // QML reaches the generator and the statistics through the model's constant properties and
    // reads the answers as plain script values.
    void qmlReadsTheReportData()
    {
        KXEvaluationModel::registerTypes();
        KXEvaluationModel model(QUuid::createUuid(), 7);
        // Unlike in the test above the role varies: with 1 for x and 0 for y the marks fall into
        // the teacher's and the student's group, and the teacher's group comes first in the
        // answer.
        const auto record = [](int tick, int nodetype, const char* segment, const char* type, int role) {
            return QJsonObject { { "timeTick", tick }, { "nodetype", nodetype }, { "segment", segment },
                { "type", type }, { "role", role }, { "startingType", 4 }, { "studentNumberA", 3 } };
        };
        QVERIFY(model.FromRecord(QJsonDocument(QJsonObject { { "evaluationRecord",
            QJsonObject { { "tickCount", 600 },
                { "records",
                    QJsonArray { record(0, 2, "A", "", -1), record(60, 1, "", "x", 1),
                        record(300, 1, "", "y", 0) } } } } })));
        QQmlEngine engine;
        // The name has to be known before the component is created, since the bindings read
        // evaluationModel while the root object is being set up. The model is declared before the
        // engine and so outlives it.
        engine.rootContext()->setContextProperty("evaluationModel", &model);
        QQmlComponent component(&engine);
        // The typed properties turn the answers into numbers and text that C++ can read back. The
        // binding for "row" updates the seat statistics itself before it looks up number 3, so
        // that lookup does not depend on the order in which the engine evaluates the bindings.
        component.setData(R"(
            import QtQml 2.15
            QtObject {
                property var structure: evaluationModel.reportDataGenerator.lessonStructureData()
                property var groups: evaluationModel.reportDataGenerator.tsData()
                property var types: evaluationModel.reportDataGenerator.activityData()
                property int firstShare: structure.datalist[0].movementlist[0].tickper
                property string firstGroup: groups[0].name
                property int answers: types.activityMap["y"]
                property int row: { evaluationModel.updateSeatsStatisticalModel();
                                    return evaluationModel.seatsStatisticalModel.positionByNumber(3) }
                property int tick: evaluationModel.seatsStatisticalModel.findTimeTickByIndex(1)
            })",
            QUrl());
        // create() returns null when the QML has an error, hence the check with the component's
        // message before any property is read. The pointer is declared after the engine, so the
        // object is deleted first.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Activity x runs from 60 to 300, 240 of 600 seconds, which is 40 %.
        QCOMPARE(root->property("firstShare").toInt(), 40);
        QCOMPARE(root->property("firstGroup").toString(), QString("教师活动"));
        QCOMPARE(root->property("answers").toInt(), 1);
        QCOMPARE(root->property("row").toInt(), 0);
        QCOMPARE(root->property("tick").toInt(), 300);
        // The engine never takes the model's sub-objects.
        QCOMPARE(QQmlEngine::objectOwnership(model.reportDataGenerator()), QQmlEngine::CppOwnership);
        QCOMPARE(QQmlEngine::objectOwnership(model.seatsStatisticalModel()), QQmlEngine::CppOwnership);
    }

    void emptyTimeLine()
    {
        const LogReader::Mark log;
        // No records at all: the variant is invalid, and one message is logged in place of the two
        // per record.
        QVERIFY(!KXReportDataGenerator::lessonStructure({}, 600).isValid());
        QCOMPARE(log.since(),
            QStringList {
                "KXReportDataGenerator::lessonStructureData, 统计数据时,  model_->totalCount() == 0." });

        KXSeatsModel seats;
        for (const QVariant& answer : { KXReportDataGenerator::participation({}, &seats),
                 KXReportDataGenerator::activityTypes({}, &seats) }) {
            // The type is checked besides the value because an invalid variant also gives 0 from
            // toInt(). Callers get the integer 0 here, not an empty list or map.
            QCOMPARE(answer.userType(), int(QMetaType::Int));
            QCOMPARE(answer.toInt(), 0);
        }

        // A generator without model has no records either.
        KXReportDataGenerator orphan(nullptr);
        QVERIFY(!orphan.lessonStructureData().isValid());
        QCOMPARE(orphan.tsData().userType(), int(QMetaType::Int));
        QCOMPARE(orphan.activityData().userType(), int(QMetaType::Int));
    }

    // Groups in the order teacher, student, both, other (only those with activities); actors
    // counted by number in numeric order with the teacher as -8; names and remarks from the chart.
    void participationGroupsAndActors()
    {
        KXSeatsModel seats;
        fillSeats(seats);
        // The number after "!" decides the group: 1 teacher, 0 student, 2 both; 5 or none at all
        // goes to the last group. The actors T, A and G are counted as -8, -10 and -9, and N adds
        // nobody. The typed segment at 0 and the untyped mark at 45 are not counted, so 讲授 appears
        // once and student 7 only through the mark at 60.
        const ReportFixture timeLine(
            "S0:导入#讲授 M5:讨论@S3-S3!0 M10:讲授@T-A!1 M20:提问@T-S3!2 M30:回答@S3-S5!0 M40:回答@G-S10!0 "
            "M45:@S7-S7!0 M50:讨论@N-N M60:板书@S7-S99!5 M70:回答@S5-S3!0");
        // Index 2 is the mark at second 10, because the segment at 0 and the mark at 5 come before
        // it. Adding an entry in front would move the scores to another activity.
        timeLine.at(2)->activity().setTeacherLeadScore(3);
        timeLine.at(2)->activity().setStudentEchoScore(4);
        // A student named on both sides of one activity is counted twice: number 3 reaches 4 in
        // the student group through 2 at second 5, 1 at 30 and 1 at 70. Number 99 has no seat in
        // the chart and is still listed, with an empty name and remark.
        const QVariant answer = KXReportDataGenerator::participation(timeLine.records(), &seats);
        QCOMPARE(answer.userType(), int(QMetaType::QVariantList));

        const QJsonArray expected = parse(R"({"groups": [
            {"name": "教师活动", "summary": {"讲授": 1},
             "activityList": [{"type": "讲授", "timeTick": 10, "teacherLeadScore": 3, "studentEchoScore": 4}],
             "actorList": [{"number": -10, "name": "", "remarks": "", "count": 1},
                           {"number": -8, "name": "", "remarks": "", "count": 1}]},
            {"name": "学生活动", "summary": {"回答": 3, "讨论": 1},
             "activityList": [{"type": "讨论", "timeTick": 5, "teacherLeadScore": 0, "studentEchoScore": 0},
                              {"type": "回答", "timeTick": 30, "teacherLeadScore": 0, "studentEchoScore": 0},
                              {"type": "回答", "timeTick": 40, "teacherLeadScore": 0, "studentEchoScore": 0},
                              {"type": "回答", "timeTick": 70, "teacherLeadScore": 0, "studentEchoScore": 0}],
             "actorList": [{"number": -9, "name": "", "remarks": "", "count": 1},
                           {"number": 3, "name": "李雷", "remarks": "优生", "count": 4},
                           {"number": 5, "name": "韩梅梅", "remarks": "困生", "count": 2},
                           {"number": 10, "name": "张伟", "remarks": "", "count": 1}]},
            {"name": "师生活动", "summary": {"提问": 1},
             "activityList": [{"type": "提问", "timeTick": 20, "teacherLeadScore": 0, "studentEchoScore": 0}],
             "actorList": [{"number": -8, "name": "", "remarks": "", "count": 1},
                           {"number": 3, "name": "李雷", "remarks": "优生", "count": 1}]},
            {"name": "其他", "summary": {"板书": 1, "讨论": 1},
             "activityList": [{"type": "讨论", "timeTick": 50, "teacherLeadScore": 0, "studentEchoScore": 0},
                              {"type": "板书", "timeTick": 60, "teacherLeadScore": 0, "studentEchoScore": 0}],
             "actorList": [{"number": 7, "name": "王芳", "remarks": "", "count": 1},
                           {"number": 99, "name": "", "remarks": "", "count": 1}]}]})")
                                        .value("groups")
                                        .toArray();
        // Lists keep their order in JSON, so this also checks the order of groups and actors.
        QCOMPARE(text(QJsonArray::fromVariantList(answer.toList())), text(expected));

        // Only the groups that hold an activity appear.
        const ReportFixture studentsOnly("M5:回答@S3-N!0");
        const QVariantList groups
            = KXReportDataGenerator::participation(studentsOnly.records(), &seats).toList();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).toMap().value("name").toString(), QString("学生活动"));
        // No typed mark at all: an empty list, not the integer 0.
        const ReportFixture untyped("S0:A M5:");
        // Records without a typed mark differ from no records: the caller gets a list that is
        // empty, while an empty time line gives the integer 0.
        QCOMPARE(KXReportDataGenerator::participation(untyped.records(), &seats).userType(),
            int(QMetaType::QVariantList));
        QVERIFY(KXReportDataGenerator::participation(untyped.records(), &seats).toList().isEmpty());
    }

    void activityTypesCountsAndLists()
    {
        KXSeatsModel seats;
        fillSeats(seats);
        // In this answer the teacher, T, is left out of "numberList": the mark at 10 keeps only
        // -10 and the one at 50 has an empty list, although participation counts the teacher as
        // -8. The typed segment and the untyped mark at 40 are not counted here either.
        ReportFixture timeLine(
            "S0:导入#讲授 M10:讲授@T-A!1 M20:回答@G-S3!0 M30:回答@S5-S99!0 M40:@S3-S3 M50:板书@N-T");
        // The indexes count the segment at 0 as well, so 1, 2 and 3 are the marks at 10, 20 and
        // 30. The mark at 50 gets no second type and is expected under "其他".
        timeLine.at(1)->activity().setTypeSecond("讲解");
        timeLine.at(1)->activity().setTeacherLeadScore(5);
        timeLine.at(2)->activity().setTypeSecond("齐答");
        timeLine.at(3)->activity().setTypeSecond("齐答");
        timeLine.at(3)->activity().setStudentEchoScore(2);
        // Negative numbers such as -9 add nothing to "sexList" and "levelList", so these can be
        // shorter than "numberList". A number without a seat, here 99, does add an entry, with 0
        // for both.
        const QVariant answer = KXReportDataGenerator::activityTypes(timeLine.records(), &seats);
        QCOMPARE(answer.userType(), int(QMetaType::QVariantMap));

        const QJsonObject expected = parse(R"({
            "activityMap": {"回答": 2, "板书": 1, "讲授": 1},
            "activitySecondMap": {"回答": {"齐答": 2}, "板书": {"其他": 1}, "讲授": {"讲解": 1}},
            "activityList": [
                {"type": "讲授", "secondType": "讲解", "teacherLeadScore": 5, "studentEchoScore": 0,
                 "numberList": [-10], "sexList": [], "levelList": []},
                {"type": "回答", "secondType": "齐答", "teacherLeadScore": 0, "studentEchoScore": 0,
                 "numberList": [-9, 3], "sexList": [1], "levelList": [1]},
                {"type": "回答", "secondType": "齐答", "teacherLeadScore": 0, "studentEchoScore": 2,
                 "numberList": [5, 99], "sexList": [2, 0], "levelList": [2, 0]},
                {"type": "板书", "secondType": "其他", "teacherLeadScore": 0, "studentEchoScore": 0,
                 "numberList": [], "sexList": [], "levelList": []}]})");
        QCOMPARE(text(QJsonObject::fromVariantMap(answer.toMap())), text(expected));
    }

    // Every map and pie list is in plain code-unit order of its keys: not by pinyin, not by
    // insertion, and a character outside the basic plane (a surrogate pair) before U+FF58.
    void chineseKeyOrder()
    {
        const QStringList names { "讲授", "板书", "提问", "ｘ", "𠀀" };
        // By code unit 𠀀 starts with the surrogate D840 and so sorts before ｘ at FF58; by code
        // point, U+20000 would come after it. The three common words follow as 63D0, 677F and
        // 8BB2.
        const QStringList ordered { "提问", "板书", "讲授", "𠀀", "ｘ" };
        ReportFixture timeLine;
        int tick = 0;
        for (const QString& name : names) {
            timeLine.add(QStringLiteral("S%1:%2").arg(tick).arg(name));
            timeLine.add(QStringLiteral("M%1:%2!1").arg(tick + 5).arg(name));
            // Sets the second type on the mark just added, which is the last record. Each name
            // thus serves as segment name, type and second type, and one list of names checks
            // every map.
            timeLine.at(timeLine.records().size() - 1)->activity().setTypeSecond(name);
            tick += 10;
        }
        const auto records = timeLine.records();

        // After the loop `tick` is 50, ten seconds for each name, and serves as the lesson length.
        const QJsonObject structure = KXReportDataGenerator::lessonStructure(records, tick).toJsonObject();
        for (const char* pie : { "segmentpielist", "movementpielist" }) {
            QStringList keys;
            for (const QJsonValue& entry : structure.value(pie).toArray())
                keys << entry.toObject().value("name").toString();
            QCOMPARE(keys, ordered);
        }
        // All marks have role 1, so the first group holds all five types. Both statistics are
        // called without a seating chart, which they have to accept.
        const QVariantMap teacher
            = KXReportDataGenerator::participation(records, nullptr).toList().value(0).toMap();
        QCOMPARE(teacher.value("summary").toMap().keys(), ordered);
        const QVariantMap types = KXReportDataGenerator::activityTypes(records, nullptr).toMap();
        QCOMPARE(types.value("activityMap").toMap().keys(), ordered);
        QCOMPARE(types.value("activitySecondMap").toMap().keys(), ordered);
        // The order has to survive the conversion to JSON as well, since QJsonObject sorts its
        // keys itself.
        QCOMPARE(QJsonObject::fromVariantMap(types.value("activityMap").toMap()).keys(), ordered);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class, because a Q_OBJECT class defined in a .cpp file gets its meta-object
// code from there.
QTEST_GUILESS_MAIN(TestKxReportDataGenerator)
#include "tst_kxreportdatagenerator.moc"
