/*
 * Checks how the marks on a time line turn into a sorted list of entries, one for each track end
 * point that counts. Time lines are written as short texts, which ReportFixture turns into
 * records; entries() collects them against a fixed seating chart and describe() flattens the
 * result into strings that are easy to compare. The middle tests load such entries into a
 * KXSeatsTrackStatisticalModel and watch its lookups, roles and row signals. The last two reach
 * the same code from outside, through KXEvaluationModel and through QML.
 */
#include "evaluation/kxseatstrackstatisticalmodel.h"

#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxnodefilter.h"

#include "reportfixture.h"
#include "templates/kxseatsmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Entries written as "number name tick type", name "-" for none.
QStringList describe(const QVector<KXSeatsStatisticalItem>& items)
{
    QStringList out;
    for (const KXSeatsStatisticalItem& item : items) {
        // An empty action type leaves a trailing blank in the text, so expected strings for
        // untyped marks must end with a space.
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(item.studentNumber)
                   .arg(item.studentName.isEmpty() ? QStringLiteral("-") : item.studentName)
                   .arg(item.timeTick)
                   .arg(item.actionType);
    }
    return out;
}

// Number 5 is given to two seats on purpose: the expected rows name 韩梅梅, so the first seat with a
// number supplies the name. No seat carries 42 or 7, which the tests use as unknown numbers.
void fillSeats(KXSeatsModel& seats)
{
    seats.fromJson(QJsonObject { { "seats",
        QJsonArray { QJsonObject { { "isBlank", false }, { "number", 3 }, { "name", "李雷" } },
            QJsonObject { { "isBlank", false }, { "number", 5 }, { "name", "韩梅梅" } },
            QJsonObject { { "isBlank", false }, { "number", 5 }, { "name", "second five" } },
            QJsonObject { { "isBlank", false }, { "number", 10 }, { "name", "张伟" } } } } });
}

// The chart and the fixture are destroyed on return, so the collected items must hold their own
// values and not refer back to either.
QVector<KXSeatsStatisticalItem> entries(const QString& timeLine)
{
    KXSeatsModel seats;
    fillSeats(seats);
    const ReportFixture fixture(timeLine);
    return KXSeatsTrackStatisticalModel::collect(fixture.records(), &seats);
}

} // namespace

class TestKxSeatsTrackStatisticalModel : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests; qmlReadsTheSpecialNumbers relies on the KXQMLEnums import being
    // known by then.
    void initTestCase() { KXSeatsTrackStatisticalModel::registerTypes(); }

    // In the texts M is a mark and S before the colon a segment, followed by tick, type and the
    // track as from-to. An end is S with a student number, T for the teacher, A for the whole
    // class (-10), G for a group (-9) or N for nobody.
    void collect_data()
    {
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<QStringList>("expected");
        // The two ends are counted separately and equal entries are not merged, so S5-S5 gives the
        // same row twice.
        QTest::newRow("student to the same student: two entries")
            << "M40:回答@S5-S5" << QStringList { "5 韩梅梅 40 回答", "5 韩梅梅 40 回答" };
        QTest::newRow("teacher to the whole class: one entry without name")
            << "M12:讲授@T-A" << QStringList { "-10 - 12 讲授" };
        // The segment S0 has students at both ends and still adds nothing, and M8 has no track at
        // all.
        QTest::newRow("segments and teacher or nobody at both ends give nothing")
            << "S0:导入#讲授@S3-S5 M5:讲授@T-T M6:讲授@N-N M7:讲授@T-N M8:讲授" << QStringList {};
        QTest::newRow("a number no seat carries keeps its entry, nameless")
            << "M9:回答@S42-N" << QStringList { "42 - 9 回答" };
        // The group's -9 comes before 3, and the two entries of student 3 are ordered 10, 30
        // although the time line names tick 30 first. The teacher end of M20 leaves no row.
        QTest::newRow("sorted by number, then by tick")
            << "M30:回答@S3-N M10:提问@N-S3 M20:讨论@G-T"
            << QStringList { "-9 - 20 讨论", "3 李雷 10 提问", "3 李雷 30 回答" };
        // A comparison as text would put "10" before "3", and an unsigned one would put -10 and -9
        // last; the expected order is -10, -10, -9, 3, 5, 10.
        QTest::newRow("numbers compare as signed integers")
            << "M1:a@S10-S3 M2:b@A-G M3:c@S5-A"
            << QStringList { "-10 - 2 b", "-10 - 3 c", "-9 - 2 b", "3 李雷 1 a", "5 韩梅梅 3 c",
                   "10 张伟 1 a" };
        QTest::newRow("an untyped mark still counts, with an empty action")
            << "M4:@S3-N" << QStringList { "3 李雷 4 " };
    }

    void collect()
    {
        QFETCH(QString, timeLine);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(entries(timeLine)), expected);
    }

    void lookups()
    {
        KXSeatsTrackStatisticalModel model;
        // Tick 0 is also the answer for a row that does not exist, so a caller cannot tell it from
        // an entry at tick 0. A missing number gives -1 instead.
        QCOMPARE(model.findTimeTickByIndex(0), 0);
        QCOMPARE(model.positionByNumber(3), -1);

        // The rows become -9 at tick 20, 3 at tick 10 and 3 at tick 30. Student 3 has two rows and
        // positionByNumber gives the first, row 1.
        model.setItems(entries("M30:回答@S3-N M10:提问@N-S3 M20:讨论@G-T"));
        QCOMPARE(model.positionByNumber(3), 1);
        QCOMPARE(model.positionByNumber(-9), 0);
        QCOMPARE(model.positionByNumber(7), -1);
        QCOMPARE(model.findTimeTickByIndex(0), 20);
        QCOMPARE(model.findTimeTickByIndex(2), 30);
        QCOMPARE(model.findTimeTickByIndex(3), 0);
        QCOMPARE(model.findTimeTickByIndex(-1), 0);
    }

    void rolesAndData()
    {
        KXSeatsTrackStatisticalModel model;
        // The tester follows the model's signals and checks them against its rows, so it has to
        // exist before setItems changes anything.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems(entries("M30:回答@S3-A"));
        // The role numbers are spelled out, starting at Qt::UserRole + 1 = 257, so that
        // renumbering or renaming a role fails here; QML delegates find the values by these names.
        QCOMPARE(model.roleNames(),
            (QHash<int, QByteArray> { { 257, "studentNumber" }, { 258, "studentName" }, { 259, "timeTick" },
                { 260, "actionType" } }));
        const QModelIndex first = model.index(0);
        QCOMPARE(model.data(first, 257), QVariant(-10));
        QCOMPARE(model.data(first, 258), QVariant(QString()));
        QCOMPARE(model.data(model.index(1), 257), QVariant(3));
        QCOMPARE(model.data(model.index(1), 258), QVariant(QString("李雷")));
        QCOMPARE(model.data(model.index(1), 259), QVariant(30));
        QCOMPARE(model.data(model.index(1), 260), QVariant(QString("回答")));
        // An unknown role on a good row and a good role past the last of the two rows both give an
        // invalid QVariant.
        QVERIFY(!model.data(first, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(model.index(2), 257).isValid());
    }

    // Each replacement is one removal of every old row, then one insertion of every new row; an
    // empty result empties the model instead of leaving stale statistics on screen.
    void replacing()
    {
        KXSeatsTrackStatisticalModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // The row signals carry parent, first and last; last is inclusive, so three new rows read
        // as (0, 2).
        const auto range = [](const QList<QVariant>& signal) {
            return qMakePair(signal.at(1).toInt(), signal.at(2).toInt());
        };

        // M1 gives two entries and M2 one, because its N end does not count. The model was empty,
        // so no removal may be announced.
        model.setItems(entries("M1:a@S3-S5 M2:b@A-N"));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(range(inserted.at(0)), qMakePair(0, 2));

        model.setItems(entries("M3:c@S10-N"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(range(removed.at(0)), qMakePair(0, 2));
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(range(inserted.at(1)), qMakePair(0, 0));
        QCOMPARE(model.rowCount(), 1);

        // Neither T nor N counts, so the old row is removed and no insertion follows: the
        // insertion count stays at 2.
        model.setItems(entries("M4:d@T-N"));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(inserted.count(), 2);

        // Nothing to remove and nothing to insert: no signal at all.
        model.setItems({});
        model.clear();
        QCOMPARE(removed.count(), 2);
        QCOMPARE(inserted.count(), 2);
    }

    // The evaluation model's rebuild reads every mark, whatever the filter shows, with the names
    // of its own seating chart; a later rebuild without any student end point empties the list.
    void rebuildThroughTheEvaluationModel()
    {
        // Node type 2 is a segment and 1 a mark. End type 4 is the student whose number follows, 1
        // the whole class, and 3 adds no entry.
        const auto record = [](int tick, int nodetype, int from, int a, int to, int b) {
            return QJsonObject { { "timeTick", tick }, { "nodetype", nodetype }, { "type", "回答" },
                { "role", 0 }, { "startingType", from }, { "studentNumberA", a }, { "endingType", to },
                { "studentNumberB", b } };
        };
        KXEvaluationModel model(QUuid::createUuid(), 7);
        QVERIFY(model.FromRecord(
            QJsonDocument(QJsonObject { { "seats",
                                            QJsonObject { { "seats",
                                                QJsonArray { QJsonObject { { "isBlank", false },
                                                    { "number", 4 }, { "name", "刘洋" } } } } } },
                { "evaluationRecord",
                    QJsonObject { { "tickCount", 100 },
                        { "records",
                            QJsonArray { record(10, 2, 4, 4, 4, 4), record(20, 1, 4, 4, 1, 0),
                                record(30, 1, 3, 0, 4, 4) } } } } })));
        QCOMPARE(model.rowCount(), 3);
        auto* statistics = model.seatsStatisticalModel();
        QCOMPARE(model.property("seatsStatisticalModel").value<QObject*>(), statistics);
        // The evaluation model is the parent and deletes the list with itself. The pointer is
        // fetched once and stays usable below, since a rebuild refills the same object.
        QCOMPARE(statistics->parent(), &model);
        QAbstractItemModelTester tester(statistics, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Show segments only: the statistics still count the marks.
        KXNodeFilter segmentsOnly;
        segmentsOnly.setTypefilter(2);
        model.setFilter(&segmentsOnly);
        model.reDealFilter();
        model.updateSeatsStatisticalModel();
        QCOMPARE(describe(statistics->items()),
            (QStringList { "-10 - 20 回答", "4 刘洋 20 回答", "4 刘洋 30 回答" }));

        // Rows 1 and 2 are the two marks, reachable although the filter shows segments. Row 0
        // keeps its student ends, so the empty list below also shows that segments stay uncounted.
        for (int row : { 1, 2 }) {
            auto* track = qobject_cast<KXSeatsTrack*>(model.recordAt(row)->activity().seatsTrack());
            track->setStartingType(KXSeatsTrack::Teacher);
            track->setEndingType(KXSeatsTrack::NoneType);
        }
        model.updateSeatsStatisticalModel();
        QCOMPARE(statistics->rowCount(), 0);
    }

    void qmlReadsTheSpecialNumbers()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import KXQMLEnums 1.0
            QtObject {
                property int all: SpecialStudentNumber.AllStudentsNumber
                property int group: SpecialStudentNumber.GroupNumber
                property int teacher: SpecialStudentNumber.TeacherNumber
            })",
            QUrl());
        // The caller owns what create() returns, and it returns null on a QML error. Being
        // declared after the engine, root is destroyed before it.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // These must match the numbers collect() writes into the entries, -10 for the class and -9
        // for a group.
        QCOMPARE(root->property("all").toInt(), -10);
        QCOMPARE(root->property("group").toInt(), -9);
        QCOMPARE(root->property("teacher").toInt(), -8);
        QVERIFY(QMetaType::type("KXSeatsTrackStatisticalModel*") != QMetaType::UnknownType);
    }
};

QTEST_GUILESS_MAIN(TestKxSeatsTrackStatisticalModel)
#include "tst_kxseatstrackstatisticalmodel.moc"
