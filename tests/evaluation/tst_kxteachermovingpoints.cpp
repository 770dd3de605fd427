/*
 * Checks a list of points, each a tick with x and y, that is asked for the position at a given
 * time. The lookup is driven by a table of point lists; the other tests cover appending, with the
 * row signals and roles, and loading from and saving to JSON.
 */
#include "evaluation/kxteachermovingpointsmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QtTest>

using Points = QVector<QVector<int>>;
// Lets a whole point list serve as a test data column; each inner vector is tick, x, y.
Q_DECLARE_METATYPE(Points)

class TestKxTeacherMovingPoints : public QObject {
    Q_OBJECT
private slots:
    void lookup_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<int>("time");
        QTest::addColumn<QVariant>("answer");
        const Points three { { 10, 1, 2 }, { 20, 3, 4 }, { 40, 5, 6 } };
        const auto at = [](int x, int y) { return QVariant(QVariantMap { { "x", x }, { "y", y } }); };
        QTest::newRow("exact tick") << three << 20 << at(3, 4);
        QTest::newRow("between two") << three << 30 << at(3, 4);
        QTest::newRow("after the last") << three << 100 << at(5, 6);
        // A time before the first tick gets the first point, not an empty answer.
        QTest::newRow("before the first") << three << 5 << at(1, 2);
        QTest::newRow("duplicate tick gives the first")
            << Points { { 10, 1, 1 }, { 10, 2, 2 } } << 10 << at(1, 1);
        // The search stops at the first tick later than 30, which is 50, and answers with the
        // point before it. The point at 20 behind it is not reached, though it is nearer.
        QTest::newRow("unsorted: first later tick decides")
            << Points { { 10, 1, 1 }, { 50, 2, 2 }, { 20, 3, 3 } } << 30 << at(1, 1);
        // With no points the answer is the integer 0 instead of a map with x and y, so callers
        // must be ready for both types.
        QTest::newRow("empty list") << Points {} << 10 << QVariant(0);
    }

    void lookup()
    {
        QFETCH(Points, points);
        QFETCH(int, time);
        QFETCH(QVariant, answer);
        KXTeacherMovingPointsModel model;
        for (const QVector<int>& p : points)
            model.add(p[0], p[1], p[2]);
        const QVariant got = model.getPointByTimeTick(time);
        // Comparing QVariants can convert between types, so the type is checked on its own first.
        QCOMPARE(got.userType(), answer.userType());
        QCOMPARE(got, answer);
    }

    void addAppendsWhateverTheTick()
    {
        KXTeacherMovingPointsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.add(30, 1, 1);
        // The smaller tick still goes to the end, as row 1; the list is not kept sorted.
        model.add(10, 2, 2);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model.index(1).data(KXTeacherMovingPointsModel::TimeTickRole).toInt(), 10);
        QCOMPARE(model.index(1).data(KXTeacherMovingPointsModel::XRole).toInt(), 2);
        QCOMPARE(model.index(1).data(KXTeacherMovingPointsModel::YRole).toInt(), 2);
        QVERIFY(!model.index(2).data(KXTeacherMovingPointsModel::TimeTickRole).isValid());
        QCOMPARE(model.roleNames().value(258), QByteArray("tx"));
    }

    void jsonRoundTrip()
    {
        KXTeacherMovingPointsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.add(1, 2, 3);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // The first object lacks x and the second element is no object. Both still become rows,
        // with 0 for what is missing, so three elements give three rows in one insertion.
        model.fromJson(QJsonArray { QJsonObject { { "timeTick", 5 }, { "y", 7 } }, QJsonValue("no object"),
            QJsonObject { { "timeTick", 9 }, { "x", 4 }, { "y", 8 } } });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.toJson(),
            QJsonArray({ QJsonObject { { "timeTick", 5 }, { "x", 0 }, { "y", 7 } },
                QJsonObject { { "timeTick", 0 }, { "x", 0 }, { "y", 0 } },
                QJsonObject { { "timeTick", 9 }, { "x", 4 }, { "y", 8 } } }));

        // An empty array removes the old rows and announces no insertion; clear() on the emptied
        // model then stays silent, leaving the removal count at 2.
        model.fromJson(QJsonArray {});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(inserted.count(), 1);
        model.clear();
        QCOMPARE(removed.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestKxTeacherMovingPoints)
#include "tst_kxteachermovingpoints.moc"
