/*
 * Feeds JSON documents to a KxSegmentIndicatorSuit and checks the rows it then lists. Each test
 * builds its own suit, loads it through FromJson and reads it back with namesOf or with data()
 * under role 257, which yields the row's item as a QObject pointer. Signal spies pin down how
 * changes are announced: one insertion per row, but a single removal for a whole range. Where
 * lifetime matters, items are held in a QPointer and the deferred deletions are run before the
 * pointer is read.
 */
#include "support/testsupport.h"
#include "templates/kxsegmentindicatoritem.h"
#include "templates/kxsegmentindicatorsuit.h"
#include "templatetestutil.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace TemplateTest;

namespace {
// Reads through the property system, so it works without the item's type. The result of data() is
// dereferenced unchecked, so every row has to yield an object.
QStringList namesOf(const KxSegmentIndicatorSuit& suit)
{
    QStringList names;
    for (int row = 0; row < suit.rowCount(); ++row)
        names << suit.data(suit.index(row, 0), 257).value<QObject*>()->property("name").toString();
    return names;
}
} // namespace

class TestKxSegmentIndicatorSuit : public TemplateTest::TestCase {
    Q_OBJECT
private slots:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("names in order") << QByteArray(R"([{"name":"导入"},{"name":"新授"},{"name":"小结"}])")
                                        << QStringList { "导入", "新授", "小结" };
        QTest::newRow("other keys ignored")
            << QByteArray(R"([{"name":"导入","id":3,"x":{}}])") << QStringList { "导入" };
        QTest::newRow("missing or mistyped name")
            << QByteArray(R"([{},{"name":5}])") << QStringList { "", "" };
        // A number, a string and a null still take a row each, with an empty name: the row count
        // follows the array's length, not the usable elements.
        QTest::newRow("elements not objects")
            << QByteArray(R"([1,"练习",null])") << QStringList { "", "", "" };
        QTest::newRow("empty array") << QByteArray("[]") << QStringList();
    }

    void reading()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, names);
        KxSegmentIndicatorSuit suit;
        // Has to be attached before the rows arrive, since it checks the model's signals as they
        // are emitted.
        QAbstractItemModelTester tester(&suit, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&suit, &QAbstractItemModel::rowsInserted);
        suit.FromJson(parse(document));
        QCOMPARE(namesOf(suit), names);
        QCOMPARE(inserted.count(), names.size()); // one per row, none for an empty array
        for (int row = 0; row < suit.rowCount(); ++row) {
            QObject* item = suit.data(suit.index(row, 0), 257).value<QObject*>();
            QVERIFY(qobject_cast<KxSegmentIndicatorItem*>(item));
        }
    }

    void aSecondDocumentReplacesTheRows()
    {
        KxSegmentIndicatorSuit suit;
        QAbstractItemModelTester tester(&suit, QAbstractItemModelTester::FailureReportingMode::QtTest);
        suit.FromJson(parse(R"([{"name":"a"},{"name":"b"}])"));
        QPointer<QObject> old = suit.data(suit.index(0, 0), 257).value<QObject*>();
        QSignalSpy removed(&suit, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&suit, &QAbstractItemModel::rowsInserted);
        suit.FromJson(parse(R"([{"name":"c"}])"));
        QCOMPARE(removed.count(), 1);
        // rowsRemoved carries parent, first and last. Two old rows therefore give 0 and 1 in one
        // signal, not one signal per row.
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(removed.at(0).at(2).toInt(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(namesOf(suit), QStringList { "c" });
        // The old item may be waiting for its deferred deletion, so it is only required to be gone
        // after this call.
        runDeferredDeletes();
        QVERIFY(!old);
    }

    void aDocumentThatIsNoArrayChangesNothing()
    {
        KxSegmentIndicatorSuit suit;
        suit.FromJson(parse(R"([{"name":"a"}])"));
        QSignalSpy removed(&suit, &QAbstractItemModel::rowsRemoved);
        suit.FromJson(parse(R"({"name":"b"})"));
        suit.FromJson(QJsonDocument());
        QCOMPARE(removed.count(), 0);
        QCOMPARE(namesOf(suit), QStringList { "a" });
    }

    void clear()
    {
        KxSegmentIndicatorSuit suit;
        QSignalSpy removed(&suit, &QAbstractItemModel::rowsRemoved);
        // An empty suit has no range to remove: rows 0 to -1 would be invalid, so no signal is
        // expected.
        suit.Clear();
        QCOMPARE(removed.count(), 0);
        suit.FromJson(parse(R"([{"name":"a"},{"name":"b"},{"name":"c"}])"));
        suit.Clear();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
        QCOMPARE(suit.rowCount(), 0);
    }

    void dataOutsideTheRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::newRow("row -1") << -1 << 257;
        // One row is loaded, so 1 is the first row past the end.
        QTest::newRow("row count") << 1 << 257;
        QTest::newRow("display role") << 0 << int(Qt::DisplayRole);
    }

    void dataOutsideTheRows()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        KxSegmentIndicatorSuit suit;
        suit.FromJson(parse(R"([{"name":"a"}])"));
        QCOMPARE(suit.roleNames(), (QHash<int, QByteArray> { { 257, "segmentIndicatorItem" } }));
        QVERIFY(!suit.data(suit.index(row, 0), role).isValid());
    }

    void destroyingTheSuitFreesItsItems()
    {
        QObject owner;
        auto* suit = new KxSegmentIndicatorSuit(&owner);
        suit->FromJson(parse(R"([{"name":"a"},{"name":"b"}])"));
        QPointer<QObject> a = suit->data(suit->index(0, 0), 257).value<QObject*>();
        QPointer<QObject> b = suit->data(suit->index(1, 0), 257).value<QObject*>();
        // A deleted child leaves its parent's list, so the owner does not delete the suit a second
        // time.
        delete suit;
        runDeferredDeletes();
        QVERIFY(!a);
        QVERIFY(!b);
    }
};

QTEST_GUILESS_MAIN(TestKxSegmentIndicatorSuit)
#include "tst_kxsegmentindicatorsuit.moc"
