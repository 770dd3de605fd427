/*
 * Drives an evaluation time line model through edits, filtering and lookups, and checks the rows,
 * the current index and the return codes that result. The fixture's build() turns a compact text
 * such as "M10 S20" into rows at a given lesson time, describe() turns the rows back into text,
 * and brokenInvariant() gives an empty string while the model is consistent. Table-driven tests
 * take their input from a matching _data slot, apply one operation or filter, and compare the
 * outcome. Each run of a test builds its own model, so no state passes between tests or table
 * rows.
 */
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxnodefilter.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "lessons/kxevaluationattribute.h"
#include "templates/kxseatsmodel.h"
#include "timelinefixture.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace TimelineFixture;

namespace {
// Selects the model call that edits() makes for a table row. The columns a and b carry its
// arguments: Insert and InsertSegmentAt read a as a second, Update reads a as a row and b as the
// target second, Remove hands a over unchanged, and the rest use neither.
enum Op { Add, Insert, Update, Remove, InsertSegment, InsertSegmentAt, MoveNext, MovePrevious };
}
// Makes the enum storable in a QVariant, which the test table needs for its Op column and QFETCH
// needs to read it back. The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Op)

class TestTimeline : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots through the meta-object and runs them in the order declared. A
    // slot ending in _data fills the table for the slot of the same name, which then runs once per
    // table row, so the two names must stay in step.
    void newModel();
    void propertySignals();
    void edits_data();
    void edits();
    void randomEditsKeepInvariants();
    void removeKeepsRecordUntilAnnounced();
    void removeLowersSeatActions();
    void filter_data();
    void filter();
    void newMarkIsFilteredAlone_data();
    void newMarkIsFilteredAlone();
    void checkRecordMutiData_data();
    void checkRecordMutiData();
    void lookups();
    void setRecordMutiData();
};

void TestTimeline::newModel()
{
    const QUuid id = QUuid::createUuid();
    KXEvaluationModel model(id, 42);
    // The tester listens to the model's signals and turns a breach of the item model contract,
    // such as a row count that disagrees with the announced rows, into a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.property("tickCount").toInt(), 0);
    QCOMPARE(model.property("currentIndex").toInt(), -1);
    // The constructor's 42 does not reach the model's own creatorId, which starts at -1; it goes
    // to the evaluation attribute, as checked at the end.
    QCOMPARE(model.property("creatorId").toInt(), -1);
    QCOMPARE(model.property("currentRecord").value<QObject*>(), nullptr);
    QCOMPARE(model.property("courseId").toUuid(), id);
    // 257 is Qt::UserRole + 1, that is 256 + 1. The whole hash is compared, so adding a role or
    // dropping the default ones shows up here.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray> { { 257, "record" } }));
    for (const char* name :
        { "seatsModel", "teacherMovingPointsModel", "coursewareModel", "overallEvaluationModel",
            "evaluationAttribute", "memoirModel", "activityIndicator", "imagemodel", "filter" }) {
        QObject* sub = model.property(name).value<QObject*>();
        QVERIFY2(sub, name);
        // Under CppOwnership the QML garbage collector leaves these objects alone; under
        // JavaScriptOwnership it could delete them while the model still uses them.
        QCOMPARE(QQmlEngine::objectOwnership(sub), QQmlEngine::CppOwnership);
    }
    QCOMPARE(model.property("filter").value<QObject*>(), model.filter());
    QCOMPARE(model.evaluationAttribute()->property("creatorId").toInt(), 42);
    QCOMPARE(model.evaluationAttribute()->property("id").toUuid(), id);
}

void TestTimeline::propertySignals()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    QSignalSpy current(&model, &KXEvaluationModel::currentRecordChanged);
    QSignalSpy total(&model, &KXEvaluationModel::totalCountChanged);
    QSignalSpy filterSpy(&model, &KXEvaluationModel::filterChanged);
    QSignalSpy course(&model, &KXEvaluationModel::courseIdChanged);
    KXRecord record;
    model.setCurrentRecord(&record);
    model.setCurrentRecord(&record);
    // Setting the record that is already current announces it again, so two calls give two
    // signals.
    QCOMPARE(current.count(), 2);
    model.setTotalCount(0);
    // Unlike the current record, an unchanged total is silent: a new model already holds 0.
    QCOMPARE(total.count(), 0);
    model.setCourseId(model.courseId());
    // The course id is announced even when the value set is the one it already had.
    QCOMPARE(course.count(), 1);

    // The values are copied without the filter's own signals; filterChanged carries the argument.
    KXNodeFilter other;
    other.setTypefilter(1);
    other.setMarkfilter(1);
    other.setRolefilter(3);
    // The model keeps this object and copies values into it, so the pointer and the spy on it stay
    // valid across setFilter().
    auto* own = static_cast<KXNodeFilter*>(model.filter());
    QSignalSpy ownType(own, &KXNodeFilter::typefilterChanged);
    model.setFilter(&other);
    model.setFilter(&other);
    QCOMPARE(filterSpy.count(), 2);
    QCOMPARE(filterSpy.at(0).at(0).value<QObject*>(), &other);
    QCOMPARE(ownType.count(), 0);
    QCOMPARE(own->typefilter(), 1);
    QCOMPARE(own->markfilter(), 1);
    QCOMPARE(own->rolefilter(), 3);
    // A QML-held record that goes away leaves no dangling current record.
    {
        KXRecord gone;
        model.setCurrentRecord(&gone);
    }
    QCOMPARE(model.currentRecord(), nullptr);
}

void TestTimeline::edits_data()
{
    // Tokens are M for a mark or S for a segment, followed by the second. In the expected text
    // marks are numbered in row order and segments are not. Both current columns are row indexes,
    // counted over marks and segments alike, with -1 for no current record.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("current");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<qlonglong>("result");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCurrent");

    // Expected result of operations without a return value, for which edits() leaves its result at
    // 0.
    const qlonglong none = 0;
    QTest::newRow("add appends at the lesson time")
        << "M5 M9" << 12 << 1 << Add << QVariant() << 0 << none << "5:M1 9:M2 12:M3" << 2;
    // add() accepts a second that already holds a mark, whereas insertRecord() refuses one with
    // -1.
    QTest::newRow("add twice in one second")
        << "M5" << 5 << 0 << Add << QVariant() << 0 << none << "5:M1 5:M2" << 1;
    QTest::newRow("add on an empty line") << "" << 3 << -1 << Add << QVariant() << 0 << none << "3:M1" << 0;
    // A successful insert returns 1 and makes the new mark current. Here it lands at row 2, and
    // the mark at 30 is renumbered from 3 to 4.
    QTest::newRow("insert between marks")
        << "M10 M20 M30" << 40 << 0 << Insert << QVariant(25) << 0 << 1LL << "10:M1 20:M2 25:M3 30:M4" << 2;
    // A refused insert leaves both the rows and the current index as they were. The lesson time
    // itself is still allowed: 40 passes below, 50 gives -2.
    QTest::newRow("insert beyond the lesson time")
        << "M10 M20 M30" << 40 << 0 << Insert << QVariant(50) << 0 << -2LL << "10:M1 20:M2 30:M3" << 0;
    QTest::newRow("insert onto a mark")
        << "M10 M20 M30" << 40 << 0 << Insert << QVariant(20) << 0 << -1LL << "10:M1 20:M2 30:M3" << 0;
    QTest::newRow("insert after the last")
        << "M10 M20 M30" << 40 << 0 << Insert << QVariant(35) << 0 << 1LL << "10:M1 20:M2 30:M3 35:M4" << 3;
    QTest::newRow("insert at the lesson time")
        << "M10" << 40 << 0 << Insert << QVariant(40) << 0 << 1LL << "10:M1 40:M2" << 1;
    QTest::newRow("insert before everything")
        << "M10 M20" << 40 << 1 << Insert << QVariant(-5) << 0 << 1LL << "-5:M1 10:M2 20:M3" << 0;
    // Only a mark occupies a second for insertRecord(). With the segment alone, as in the next
    // case, the insert succeeds and the mark goes behind the segment.
    QTest::newRow("insert onto segment and mark")
        << "S20 M20" << 40 << 1 << Insert << QVariant(20) << 0 << -1LL << "20:S 20:M1" << 1;
    QTest::newRow("insert after a lone segment")
        << "S20" << 40 << 0 << Insert << QVariant(20) << 0 << 1LL << "20:S 20:M1" << 1;
    QTest::newRow("insert into an empty line")
        << "" << 40 << -1 << Insert << QVariant(7) << 0 << 1LL << "7:M1" << 0;
    QTest::newRow("move a mark earlier")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(2) << 15 << 1LL << "10:M1 15:M2 20:M3" << 1;
    // updateTickTime() has codes of its own: 1 moved, 0 same second, -1 beyond the lesson time, -2
    // no such row, -3 second taken by another mark. They do not line up with those of
    // insertRecord(), where beyond the lesson time is -2.
    QTest::newRow("move a mark onto a mark")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(2) << 10 << -3LL << "10:M1 20:M2 30:M3" << 2;
    QTest::newRow("move to its own second")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(2) << 30 << 0LL << "10:M1 20:M2 30:M3" << 2;
    QTest::newRow("move beyond the lesson time")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(2) << 41 << -1LL << "10:M1 20:M2 30:M3" << 2;
    QTest::newRow("move a missing row")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(5) << 15 << -2LL << "10:M1 20:M2 30:M3" << 2;
    QTest::newRow("move a negative row")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(-1) << 15 << -2LL << "10:M1 20:M2 30:M3" << 2;
    QTest::newRow("move a mark later")
        << "M10 M20 M30" << 40 << 2 << Update << QVariant(0) << 25 << 1LL << "20:M1 25:M2 30:M3" << 2;
    // The current record is kept by identity, not by row. The mark at 20 is current at row 1; once
    // the mark at 10 moves behind it, the same record sits at row 0.
    QTest::newRow("current follows a later move")
        << "M10 M20 M30" << 40 << 1 << Update << QVariant(0) << 25 << 1LL << "20:M1 25:M2 30:M3" << 0;
    QTest::newRow("current follows an earlier move")
        << "M10 M20 M30" << 40 << 1 << Update << QVariant(2) << 15 << 1LL << "10:M1 15:M2 20:M3" << 2;
    QTest::newRow("moved current stays current")
        << "M10 M20 M30" << 40 << 0 << Update << QVariant(0) << 35 << 1LL << "20:M1 30:M2 35:M3" << 2;
    QTest::newRow("move past the end")
        << "M10 M20" << 40 << 1 << Update << QVariant(0) << 40 << 1LL << "20:M1 40:M2" << 0;
    // A segment may share a second with a mark and is placed before it, whichever direction it
    // comes from. Moving row 1 from 15 to 20 therefore leaves it at row 1, ahead of the mark.
    QTest::newRow("segment onto a mark's second, later")
        << "M10 S15 M20" << 40 << 2 << Update << QVariant(1) << 20 << 1LL << "10:M1 20:S 20:M2" << 2;
    QTest::newRow("segment onto a mark's second, earlier")
        << "M10 M20 S30" << 40 << 2 << Update << QVariant(2) << 10 << 1LL << "10:S 10:M1 20:M2" << 0;
    QTest::newRow("mark later past a segment")
        << "M10 S20 M30" << 40 << 0 << Update << QVariant(0) << 25 << 1LL << "20:S 25:M1 30:M2" << 1;
    QTest::newRow("mark earlier past a segment")
        << "M10 S20 M30" << 40 << 2 << Update << QVariant(2) << 15 << 1LL << "10:M1 15:M2 20:S" << 1;
    // When the current mark is removed, the next mark takes over and segments are passed by: after
    // the mark at 20 goes, row 1 is the segment at 30, so row 2 becomes current.
    QTest::newRow("remove the current: next mark")
        << "M10 M20 S30 M40" << 40 << 1 << Remove << QVariant(1) << 0 << none << "10:M1 30:S 40:M2" << 2;
    // A segment is not taken as a replacement, so with no mark left the current index falls to -1.
    QTest::newRow("remove the only mark")
        << "S10 M20" << 40 << 1 << Remove << QVariant(1) << 0 << none << "10:S" << -1;
    // With no mark behind the removed one, the search turns back: the segment at 20 is skipped and
    // the mark at row 0 becomes current.
    QTest::newRow("remove the last current: mark before")
        << "M10 S20 M30" << 40 << 2 << Remove << QVariant(2) << 0 << none << "10:M1 20:S" << 0;
    QTest::newRow("remove before the current")
        << "M10 M20 M30" << 40 << 2 << Remove << QVariant(0) << 0 << none << "20:M1 30:M2" << 1;
    QTest::newRow("remove after the current")
        << "M10 M20 M30" << 40 << 0 << Remove << QVariant(2) << 0 << none << "10:M1 20:M2" << 0;
    QTest::newRow("remove a segment")
        << "M10 S20 M30" << 40 << 2 << Remove << QVariant(1) << 0 << none << "10:M1 30:M2" << 1;
    QTest::newRow("remove a missing row")
        << "M10 M20" << 40 << 1 << Remove << QVariant(2) << 0 << none << "10:M1 20:M2" << 1;
    // The row arrives as a QVariant, and text that is not a number converts to 0, so the first row
    // is removed and the current index drops from 1 to 0.
    QTest::newRow("remove a text row: row 0")
        << "M10 M20" << 40 << 1 << Remove << QVariant(QStringLiteral("x")) << 0 << none << "20:M1" << 0;
    // insertSegment() takes its second from the current record, so without one it does nothing.
    QTest::newRow("segment without current")
        << "M10 M20" << 40 << -1 << InsertSegment << QVariant() << 0 << none << "10:M1 20:M2" << -1;
    // The segment gets second 30 from the current mark and goes directly before it. The mark stays
    // current, which moves the index from 2 to 3.
    QTest::newRow("segment before the current") << "M10 M20 M30" << 40 << 2 << InsertSegment << QVariant()
                                                << 0 << none << "10:M1 20:M2 30:S 30:M3" << 3;
    QTest::newRow("segment before the first")
        << "M10" << 40 << 0 << InsertSegment << QVariant() << 0 << none << "10:S 10:M1" << 1;
    // 插入环节 puts the segment at the clock's second, or at the one typed beside it.
    QTest::newRow("segment at now") << "M10 M20" << 40 << 0 << InsertSegmentAt << QVariant(40) << 0 << 1LL
                                    << "10:M1 20:M2 40:S" << 0;
    // Inserting a segment does not make it current, unlike inserting a mark. The index changes
    // here only because the current mark is pushed from row 1 to row 2.
    QTest::newRow("segment at a typed second")
        << "M10 M30" << 40 << 1 << InsertSegmentAt << QVariant(20) << 0 << 1LL << "10:M1 20:S 30:M2" << 2;
    QTest::newRow("segment at a mark's second")
        << "M10 M20" << 40 << 0 << InsertSegmentAt << QVariant(20) << 0 << 1LL << "10:M1 20:S 20:M2" << 0;
    // Segments may share a second with each other. Both stay ahead of the mark, which moves from
    // row 1 to row 2.
    QTest::newRow("segment after a segment of its second")
        << "S20 M20" << 40 << 1 << InsertSegmentAt << QVariant(20) << 0 << 1LL << "20:S 20:S 20:M1" << 2;
    QTest::newRow("segment on an empty line")
        << "" << 5 << -1 << InsertSegmentAt << QVariant(5) << 0 << 1LL << "5:S" << -1;
    // insertSegmentAt() checks both ends: past the lesson time gives -2, and before second 0, in
    // the next case, gives -1.
    QTest::newRow("segment beyond the lesson time")
        << "M10" << 40 << 0 << InsertSegmentAt << QVariant(41) << 0 << -2LL << "10:M1" << 0;
    QTest::newRow("segment before the lesson")
        << "M10" << 40 << 0 << InsertSegmentAt << QVariant(-1) << 0 << -1LL << "10:M1" << 0;
    // From -1 the forward search starts at row 0, passes the segment at 5 and stops at row 1.
    // Going back from -1 finds nothing and stays there.
    QTest::newRow("next from none") << "S5 M10 M20" << 40 << -1 << MoveNext << QVariant() << 0 << none
                                    << "5:S 10:M1 20:M2" << 1;
    QTest::newRow("previous from none")
        << "M10 M20" << 40 << -1 << MovePrevious << QVariant() << 0 << none << "10:M1 20:M2" << -1;
    QTest::newRow("next skips segments")
        << "M10 S15 M20" << 40 << 0 << MoveNext << QVariant() << 0 << none << "10:M1 15:S 20:M2" << 2;
    // There is no wrapping: at the last mark the index stays put.
    QTest::newRow("next at the end") << "M10 M20" << 40 << 1 << MoveNext << QVariant() << 0 << none
                                     << "10:M1 20:M2" << 1;
    QTest::newRow("previous skips segments")
        << "M10 S15 M20" << 40 << 2 << MovePrevious << QVariant() << 0 << none << "10:M1 15:S 20:M2" << 0;
}

void TestTimeline::edits()
{
    QFETCH(QString, line);
    QFETCH(int, tick);
    QFETCH(int, current);
    QFETCH(Op, op);
    QFETCH(QVariant, a);
    QFETCH(int, b);
    QFETCH(qlonglong, result);
    QFETCH(QString, expected);
    QFETCH(int, expectedCurrent);

    KXEvaluationModel model(QUuid::createUuid(), 1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    build(model, line, tick, current);
    // Checks the starting rows first, so that a failure after the operation can be put down to the
    // operation and not to the fixture.
    QCOMPARE(brokenInvariant(model), QString());
    const QString before = describe(model);
    // Created after build(), so the rows the fixture inserts are not counted.
    QSignalSpy rowsInserted(&model, &QAbstractItemModel::rowsInserted);

    qlonglong got = 0;
    switch (op) {
    case Add:
        model.add();
        break;
    case Insert:
        got = model.insertRecord(a.toInt());
        break;
    case Update:
        got = model.updateTickTime(a.toInt(), b);
        break;
    case Remove:
        // Passed without conversion, so that the model's own handling of a non-numeric row is
        // exercised.
        model.remove(a);
        break;
    case InsertSegment:
        model.insertSegment(QStringLiteral("导入"));
        break;
    case InsertSegmentAt:
        got = model.insertSegmentAt(QStringLiteral("导入"), a.toInt());
        break;
    case MoveNext:
        model.moveToNextRecord(true);
        break;
    case MovePrevious:
        model.moveToNextRecord(false);
        break;
    }
    QCOMPARE(got, result);
    QCOMPARE(describe(model), expected);
    QCOMPARE(model.currentIndex(), expectedCurrent);
    QCOMPARE(brokenInvariant(model), QString());
    // An operation that changed nothing must also announce nothing; a refused insert may not add a
    // row and take it out again, since attached views would see it.
    if (describe(model) == before)
        QCOMPARE(rowsInserted.count(), 0);
}

void TestTimeline::randomEditsKeepInvariants()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The fixed seed repeats the same sequence of steps on every run, so a reported step number
    // can be reproduced.
    QRandomGenerator random(20261215);
    QStringList trail;
    for (int step = 0; step < 1500; ++step) {
        // Adds 0 to 2 seconds per step, so the lesson time never runs backwards.
        model.setTickCount(model.tickCount() + random.bounded(3));
        const int rows = model.rowCount();
        // The upper bound is exclusive. With 3 rows this yields -1 to 4, which mixes the valid
        // rows 0 to 2 with ones just outside; the tick below likewise reaches two seconds past
        // either end.
        const int row = random.bounded(-1, rows + 2);
        const int tick = random.bounded(-2, model.tickCount() + 3);
        // The bound has to match the number of cases: a case 8 would not be reached until this is
        // raised to 9.
        switch (random.bounded(8)) {
        case 0:
            model.add();
            trail << QStringLiteral("add");
            break;
        case 1:
            model.insertRecord(tick);
            trail << QStringLiteral("insert %1").arg(tick);
            break;
        case 2:
            model.updateTickTime(row, tick);
            trail << QStringLiteral("update %1 %2").arg(row).arg(tick);
            break;
        case 3:
            model.remove(row);
            trail << QStringLiteral("remove %1").arg(row);
            break;
        case 4:
            model.insertSegment(QStringLiteral("s"));
            trail << QStringLiteral("segment");
            break;
        case 5:
            model.moveTo(row);
            trail << QStringLiteral("moveTo %1").arg(row);
            break;
        case 6:
            model.insertSegmentAt(QStringLiteral("s"), tick);
            trail << QStringLiteral("segment at %1").arg(tick);
            break;
        case 7: {
            // The filter the page sets, without running it: the operations count by it.
            auto* filter = static_cast<KXNodeFilter*>(model.filter());
            filter->setTypefilter(random.bounded(3));
            model.reDealFilter();
            trail << QStringLiteral("filter %1").arg(filter->typefilter());
            break;
        }
        }
        // Checked after every step, so the step named in the failure is the one that broke the
        // model.
        const QString broken = brokenInvariant(model);
        if (!broken.isEmpty())
            QFAIL(qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(trail.last(), broken)));
    }
    // Guards the test itself: if removals kept the line nearly empty, the steps above would prove
    // little.
    QVERIFY(model.rowCount() > 20);
}

void TestTimeline::removeKeepsRecordUntilAnnounced()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    build(model, "M10 M20 M30", 40, 1);
    // QPointer turns null when the object is destroyed, so the handlers can tell a live record
    // from a deleted one without touching freed memory.
    QPointer<KXRecord> removed = model.recordAt(1);
    QStringList seen;
    // A handler that reads the removed record while the removal is still being announced.
    connect(&model, &QAbstractItemModel::rowsRemoved, this,
        [&] { seen << (removed ? QString::number(removed->timeTick()) : QStringLiteral("gone")); });
    connect(&model, &KXEvaluationModel::currentRecordChanged, this,
        [&] { seen << (removed ? QString::number(removed->recordNum()) : QStringLiteral("gone")); });
    model.remove(1);
    // rowsRemoved comes first and still reads second 20; currentRecordChanged follows and still
    // reads number 2. The record must therefore outlive both signals with its values untouched.
    QCOMPARE(seen, (QStringList { "20", "2" }));
    // No event loop runs in between, so the record has been deleted by the time remove() returns
    // and not left to a deferred deletion.
    QVERIFY(removed.isNull());
    QCOMPARE(describe(model), QStringLiteral("10:M1 30:M2"));
}

void TestTimeline::removeLowersSeatActions()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    QJsonArray seats;
    // Every seat starts with three actions, so a count of 2 later means exactly one was taken off.
    for (int n = 1; n <= 6; ++n)
        seats.append(QJsonObject { { "isBlank", false }, { "number", n }, { "actionCount", 3 } });
    model.seatsModel()->fromJson(QJsonObject { { "lecternPosition", 1 }, { "seats", seats } });
    build(model, "M10 M20", 40, 1);
    auto* trackA = static_cast<KXSeatsTrack*>(model.recordAt(0)->activity().seatsTrack());
    trackA->setStudentNumberA(5);
    auto* trackB = static_cast<KXSeatsTrack*>(model.recordAt(1)->activity().seatsTrack());
    trackB->setStudentNumberA(2);
    trackB->setStudentNumberB(4);
    // This track has a starting type of NoneType, yet removing its record below still lowers both
    // of its seats.
    trackB->setStartingType(KXSeatsTrack::NoneType);

    model.remove(0);
    QCOMPARE(model.seatsModel()->seatByNumber(5).actionCount, 2);
    QCOMPARE(model.seatsModel()->seatByNumber(2).actionCount, 3);
    // Row 0 is now the record that was at row 1. Seats 2 and 4 drop from 3 to 2, while seat 5
    // keeps the 2 left by the first removal.
    model.remove(0);
    QCOMPARE(model.seatsModel()->seatByNumber(2).actionCount, 2);
    QCOMPARE(model.seatsModel()->seatByNumber(4).actionCount, 2);
    QCOMPARE(model.seatsModel()->seatByNumber(5).actionCount, 2);
}

void TestTimeline::filter_data()
{
    // passing holds one digit per row, filterNums one number per mark, and count covers the
    // passing rows, segments included. A filter value of 0 switches that condition off, and the
    // conditions combine, so a row has to meet them all.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("passing");
    QTest::addColumn<QString>("filterNums");
    QTest::addColumn<int>("count");

    // Rows: S, M student*, M teacher, M both*, S*, M teacher*, M none. Marks that fail keep the
    // numbers of the first run (1..5 with everything passing).
    QTest::newRow("everything") << 0 << 0 << 0 << "1111111"
                                << "1 2 3 4 5" << 7;
    QTest::newRow("marks") << 1 << 0 << 0 << "0111011"
                           << "1 2 3 4 5" << 5;
    QTest::newRow("segments") << 2 << 0 << 0 << "1000100"
                              << "1 2 3 4 5" << 2;
    // The flagged marks are the 1st, 3rd and 4th and are renumbered 1, 2, 3. The 2nd and 5th fail
    // and keep 2 and 5, giving "1 2 2 3 5". The flagged segment passes without a number, so the
    // count is 4.
    QTest::newRow("flagged") << 0 << 1 << 0 << "0101110"
                             << "1 2 2 3 5" << 4;
    QTest::newRow("any mark value flags") << 0 << 7 << 0 << "0101110"
                                          << "1 2 2 3 5" << 4;
    // The role filter is one above the r value in the fixture text: 1 selects r0, 2 selects r1, 3
    // selects r2. Segments and the mark without a role fail as soon as any role is asked for.
    QTest::newRow("students") << 0 << 0 << 1 << "0100000"
                              << "1 2 3 4 5" << 1;
    QTest::newRow("teacher") << 0 << 0 << 2 << "0010010"
                             << "1 1 3 2 5" << 2;
    QTest::newRow("teacher marks") << 1 << 0 << 2 << "0010010"
                                   << "1 1 3 2 5" << 2;
    QTest::newRow("both, flagged") << 0 << 1 << 3 << "0001000"
                                   << "1 2 1 4 5" << 1;
    QTest::newRow("teacher, flagged marks") << 1 << 1 << 2 << "0000010"
                                            << "1 2 3 1 5" << 1;
    QTest::newRow("no role matches") << 0 << 0 << 4 << "0000000"
                                     << "1 2 3 4 5" << 0;
    QTest::newRow("flagged segments") << 2 << 1 << 0 << "0000100"
                                      << "1 2 3 4 5" << 1;
}

void TestTimeline::filter()
{
    QFETCH(int, type);
    QFETCH(int, mark);
    QFETCH(int, role);
    QFETCH(QString, passing);
    QFETCH(QString, filterNums);
    QFETCH(int, count);

    KXEvaluationModel model(QUuid::createUuid(), 1);
    // A star flags a row and r with a digit sets its role; the last mark has neither.
    build(model, "S1 M2r0* M3r1 M4r2* S5* M6r1* M7", 10, 0);
    QSignalSpy filterCount(&model, &KXEvaluationModel::filterCountChanged);
    KXNodeFilter wanted;
    wanted.setTypefilter(type);
    wanted.setMarkfilter(mark);
    wanted.setRolefilter(role);
    model.setFilter(&wanted);
    QCOMPARE(model.filterCount(), 7); // setFilter alone runs nothing
    model.reDealFilter();

    QString gotPassing;
    QStringList gotNums;
    for (const auto& record : model.records()) {
        gotPassing += record->nodefilter() ? QLatin1Char('1') : QLatin1Char('0');
        if (record->nodetype() == KXRecord::Record)
            gotNums << QString::number(record->filterNum());
    }
    QCOMPARE(gotPassing, passing);
    QCOMPARE(gotNums.join(' '), filterNums);
    QCOMPARE(model.filterCount(), count);
    QCOMPARE(model.filter()->property("typefilter").toInt(), type);
    // The number of signals is left open; what counts is that the last one carries the final
    // count.
    QVERIFY(filterCount.count() >= 1);
    QCOMPARE(filterCount.last().at(0).toInt(), count);
}

void TestTimeline::newMarkIsFilteredAlone_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("role");
    QTest::newRow("everything") << 0 << 0 << 0;
    QTest::newRow("marks") << 1 << 0 << 0;
    QTest::newRow("segments") << 2 << 0 << 0;
    QTest::newRow("flagged") << 0 << 1 << 0;
    // A mark from add() passes this filter but fails the teacher one, so the two rows cover both
    // outcomes for a new mark.
    QTest::newRow("students, as a new mark is") << 0 << 0 << 1;
    QTest::newRow("teacher") << 0 << 0 << 2;
}

// 打点 filters the new mark alone, and a removal renumbers what follows it: after each step the
// rows pass, carry the numbers and are counted as a pass over the whole time line says.
void TestTimeline::newMarkIsFilteredAlone()
{
    QFETCH(int, type);
    QFETCH(int, mark);
    QFETCH(int, role);
    KXEvaluationModel model(QUuid::createUuid(), 1);
    build(model, "S1 M2r0* M3r1 M4r2* S5* M6r1* M7", 10, 0);
    auto* filter = static_cast<KXNodeFilter*>(model.filter());
    filter->setTypefilter(type);
    filter->setMarkfilter(mark);
    filter->setRolefilter(role);
    model.reDealFilter();
    // Puts the filter state into one string. Under the flagged filter the starting rows read "0
    // 1#1 0 1#2 1 1#3 0 = 4". Numbers of failing marks are left out because those keep whatever an
    // earlier run gave them.
    const auto state = [&model] {
        QStringList rows;
        for (const auto& record : model.records()) {
            const bool numbered = record->nodefilter() && record->nodetype() == KXRecord::Record;
            rows << (record->nodefilter() ? QStringLiteral("1") : QStringLiteral("0"))
                    + (numbered ? QStringLiteral("#%1").arg(record->filterNum()) : QString());
        }
        return QStringLiteral("%1 = %2").arg(rows.join(QLatin1Char(' '))).arg(model.filterCount());
    };
    // The order matters, as each step works on the rows left by the one before. The removals take
    // a row from the middle, the mark just added at the end, and the leading segment.
    const std::function<void()> steps[] = {
        [&] { model.add(); },
        [&] { model.remove(2); },
        [&] { model.add(); },
        [&] { model.remove(model.rowCount() - 1); },
        [&] { model.remove(0); },
        [&] { model.add(); },
    };
    for (const auto& step : steps) {
        step();
        // Has to be taken before the full pass, which overwrites the numbers and flags being
        // compared. That pass also gives the next step a clean start.
        const QString stepwise = state();
        model.reDealFilter();
        QCOMPARE(stepwise, state());
    }
    // Three additions and three removals bring the line back to its 7 rows, which shows that each
    // step took effect.
    QCOMPARE(model.rowCount(), 7);
}

void TestTimeline::checkRecordMutiData_data()
{
    QTest::addColumn<QString>("mutidata");
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("audio");
    QTest::addColumn<bool>("media");

    // Only this form, without any clip, clears the media flag. The last two rows also hold a zero
    // count but stay media, so the outcomes are those of matching the text "count":0 with its
    // comma, not of reading the JSON value.
    const QString empty = QStringLiteral("{\"count\":0,\"lines\":[]}");
    QTest::newRow("no board data, no clips") << QString() << 0 << 0 << true;
    QTest::newRow("empty board, no clips") << empty << 0 << 0 << false;
    QTest::newRow("empty board, audio clip") << empty << 0 << 1 << true;
    QTest::newRow("empty board, video clip") << empty << 1 << 0 << true;
    QTest::newRow("board with content") << QStringLiteral("{\"count\":3,\"lines\":[]}") << 0 << 0 << true;
    QTest::newRow("zero count last, no comma") << QStringLiteral("{\"count\":0}") << 0 << 0 << true;
    QTest::newRow("spaced zero count") << QStringLiteral("{\"count\": 0,\"x\":1}") << 0 << 0 << true;
}

void TestTimeline::checkRecordMutiData()
{
    QFETCH(QString, mutidata);
    QFETCH(int, video);
    QFETCH(int, audio);
    QFETCH(bool, media);

    KXEvaluationModel model(QUuid::createUuid(), 1);
    build(model, "M1", 5, 0);
    KXRecord* record = model.recordAt(0);
    // Starts from the opposite of the expected value, so the test fails if the check leaves the
    // flag alone.
    record->setIsMedia(!media);
    record->setMutidata(mutidata);
    auto clips = [](int n) {
        QJsonArray array;
        for (int i = 0; i < n; ++i)
            array.append(QJsonObject { { "url", QStringLiteral("c%1.mp4").arg(i) } });
        return array;
    };
    record->videoRecord()->FromJson(clips(video));
    record->audioRecord()->FromJson(clips(audio));
    model.checkRecordMutiData();
    QCOMPARE(record->isMedia(), media);
}

void TestTimeline::lookups()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    // Rows 0 to 7. Second 5 fills rows 3 to 6 as segment, mark, mark, segment, which lets the
    // lookups differ by kind and by first or last match.
    build(model, "M1 M3 S3 S5 M5 M5 S5 M8", 10, 0);
    model.recordAt(4)->activity().setType(QStringLiteral("讲授"));
    model.recordAt(5)->activity().setType(QStringLiteral("提问"));

    // Last mark of the second; last record of any kind; the argument is a second, not a row.
    QCOMPARE(model.getRecordByTimetick(5), model.recordAt(5));
    QCOMPARE(model.getRecordByTimetick(4), nullptr);
    QCOMPARE(model.getRecordByIndex(3), model.recordAt(2));
    QCOMPARE(model.getRecordByIndex(5), model.recordAt(6));
    // Row 7 exists, but no record lies at second 7.
    QCOMPARE(model.getRecordByIndex(7), nullptr);
    QCOMPARE(QQmlEngine::objectOwnership(model.getRecordByIndex(5)), QQmlEngine::CppOwnership);

    // The second argument picks the kind, 2 for segments and 1 for marks. Here the first match
    // counts: row 3 and row 4, whereas the record lookups above return the last.
    QCOMPARE(model.getItemIndexByTimetick(5, 2), 3);
    QCOMPARE(model.getItemIndexByTimetick(5, 1), 4);
    QCOMPARE(model.getItemIndexByTimetick(2, 1), -1);

    // This argument is a row. Row 4 is a mark at second 5, so the types of both marks of that
    // second come back as plain strings; row 3 is a segment, so both segments of that second come
    // back as objects with a name.
    QCOMPARE(model.getRecordNames(4).toJsonArray(), (QJsonArray { "讲授", "提问" }));
    QCOMPARE(model.getRecordNames(3).toJsonArray(),
        (QJsonArray { QJsonObject { { "name", "环节5" } }, QJsonObject { { "name", "环节5" } } }));
    QCOMPARE(model.getRecordNames(8).toJsonArray(), QJsonArray());
    QCOMPARE(model.getRecordNames(-1).toJsonArray(), QJsonArray());

    model.updateSegment(0, QStringLiteral("改名"));
    QCOMPARE(model.recordAt(0)->segment(), QStringLiteral("改名"));
    // Row 8 is one past the end. Nothing is compared afterwards; the call just has to return
    // without touching a record.
    model.updateSegment(8, QStringLiteral("不在"));
}

void TestTimeline::setRecordMutiData()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    build(model, "M1 M2", 5, 0);
    KXRecord* second = model.recordAt(1);
    // The flag is matched with regard to case, so the upper-case form finds no record and nothing
    // is stored.
    model.setRecordMutiData(second->guidFlag().toUpper(), QStringLiteral("upper"));
    QCOMPARE(second->mutidata(), QString());
    model.setRecordMutiData(second->guidFlag(), QStringLiteral("{\"count\":1,}"));
    // The text is stored as given, even though its trailing comma makes it invalid JSON.
    QCOMPARE(second->mutidata(), QStringLiteral("{\"count\":1,}"));
    QCOMPARE(model.recordAt(0)->mutidata(), QString());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_kxevaluationtimeline.moc"
