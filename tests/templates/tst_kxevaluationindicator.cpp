/*
 * Exercises a two-level tree of evaluation criteria: a set holds a first-level model, each of its
 * items holds a second-level model, and each item there has a name and a score. Cases build a set
 * with makeSet, change it through the models, and compare the JSON it writes byte for byte with
 * the expected text. Signal spies and QAbstractItemModelTester watch the row announcements.
 * Lifetime is checked with QPointers, which turn null once deferred deletions have run, so
 * runDeferredDeletes has to come before an object is expected to be gone.
 */
#include "support/testsupport.h"
#include "templates/kxevaluationindicator.h"
#include "templates/kxfirstlevelevaluationindicatoritem.h"
#include "templates/kxfirstlevelevaluationindicatormodel.h"
#include "templates/kxsecondlevelevaluationindicatoritem.h"
#include "templates/kxsecondlevelevaluationindicatormodel.h"
#include "templatetestutil.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace TemplateTest;

namespace {
// The text has no whitespace and keeps each object's keys in alphabetical order, as QJsonObject
// writes them, because it serves both as input and as the exact expected output. It gives two
// first-level rows: the first with two criteria (scores 5 and 7), the second with none.
const QByteArray kFilled
    = R"([{"name":"教学目标","secondClassIndicatorSuit":[{"name":"明确","score":5},)"
      R"({"name":"具体","score":7}]},{"name":"教学过程","secondClassIndicatorSuit":[]}])";

// Goes through data() with role 257 (Qt::UserRole is 256), the way a view would, instead of
// through get(). The result is null if the variant holds no QObject pointer.
QObject* itemOf(const QAbstractItemModel* model, int row)
{
    return model->data(model->index(row, 0), Qt::UserRole + 1).value<QObject*>();
}

// The set's models and items, first level and second level.
QList<QPointer<QObject>> treeOf(const KxEvaluationIndicator& set)
{
    // The set must already have its first-level model, since the loop below uses it unchecked. The
    // list holds one entry for that model, two per first-level item (the item and its own model)
    // and one per criterion, so kFilled gives 1 + 2 * 2 + 2 = 7.
    QList<QPointer<QObject>> objects { set.firstLevelIndicatorModel() };
    KxFirstLevelEvaluationIndicatorModel* first = set.firstLevelIndicatorModel();
    for (int i = 0; i < first->count(); ++i) {
        KxFirstLevelEvaluationIndicatorItem* item = first->get(i);
        objects << item << item->secondLevelIndicatorModel();
        for (int j = 0; j < item->secondLevelIndicatorModel()->count(); ++j)
            objects << itemOf(item->secondLevelIndicatorModel(), j);
    }
    return objects;
}

// The default argument is a null array, which leaves the set with an empty model. The test is
// isNull and not isEmpty, so an empty but non-null text would still be parsed and read.
std::unique_ptr<KxEvaluationIndicator> makeSet(const QByteArray& text = QByteArray())
{
    auto set = std::make_unique<KxEvaluationIndicator>();
    set->CreateFirstLevelModel();
    if (!text.isNull())
        set->FromJson(parse(text));
    return set;
}
} // namespace

// Slots ending in _data supply the rows for the slot of the same name without the suffix; Qt Test
// pairs them by name, so both must be renamed together.
class TestKxEvaluationIndicator : public TemplateTest::TestCase {
    Q_OBJECT
private slots:
    void initTestCase() { KxEvaluationIndicator::registerTypes(); }
    // A firstScore of -1 marks rows that have no first criterion; reading() skips the score check
    // when secondCount is 0, so that value is never compared. The last column is the normalized
    // text, with each missing key filled in.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<int>("secondCount");
        QTest::addColumn<int>("firstScore");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("complete") << kFilled << 2 << "教学目标" << 2 << 5 << kFilled;
        // An empty object still makes a row, and writing it back adds both keys with empty values.
        QTest::newRow("missing keys") << QByteArray("[{}]") << 1 << "" << 0 << -1
                                      << QByteArray(R"([{"name":"","secondClassIndicatorSuit":[]}])");
        // A score absent from the JSON reads as 0, whereas a criterion created by add() starts at
        // 10.
        QTest::newRow("criterion without score")
            << QByteArray(R"([{"name":"a","secondClassIndicatorSuit":[{"name":"x"}]}])") << 1 << "a" << 1 << 0
            << QByteArray(R"([{"name":"a","secondClassIndicatorSuit":[{"name":"x","score":0}]}])");
        // Values are not converted between JSON types: the string "9" gives score 0, and the
        // number 1 gives an empty name.
        QTest::newRow("wrong types")
            << QByteArray(R"([{"name":1,"secondClassIndicatorSuit":[{"name":[],"score":"9"}]}])") << 1 << ""
            << 1 << 0 << QByteArray(R"([{"name":"","secondClassIndicatorSuit":[{"name":"","score":0}]}])");
        // Only an array counts as a list of criteria. The object is dropped, although its keys
        // look like those of a single criterion.
        QTest::newRow("suit is an object")
            << QByteArray(R"([{"name":"a","secondClassIndicatorSuit":{"name":"x","score":3}}])") << 1 << "a"
            << 0 << -1 << QByteArray(R"([{"name":"a","secondClassIndicatorSuit":[]}])");
        // Elements that are not objects keep their place as blank entries: 7 becomes a nameless
        // first-level row and true a nameless criterion with score 0. The secondCount of 0 belongs
        // to the row made from 7.
        QTest::newRow("elements not objects")
            << QByteArray(R"([7,{"secondClassIndicatorSuit":[true]}])") << 2 << "" << 0 << -1
            << QByteArray(R"([{"name":"","secondClassIndicatorSuit":[]},)"
                          R"({"name":"","secondClassIndicatorSuit":[{"name":"","score":0}]}])");
        // Scores below zero are neither clamped nor rejected.
        QTest::newRow("negative score")
            << QByteArray(R"([{"secondClassIndicatorSuit":[{"score":-2}]}])") << 1 << "" << 1 << -2
            << QByteArray(R"([{"name":"","secondClassIndicatorSuit":[{"name":"","score":-2}]}])");
        QTest::newRow("object document")
            << QByteArray(R"({"name":"x"})") << 0 << "" << 0 << -1 << QByteArray("[]");
        QTest::newRow("empty array") << QByteArray("[]") << 0 << "" << 0 << -1 << QByteArray("[]");
    }

    void reading()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, count);
        QFETCH(int, secondCount);
        const auto set = makeSet();
        KxFirstLevelEvaluationIndicatorModel* model = set->firstLevelIndicatorModel();
        // Attached while the model is still empty, so that it checks each insertion made by
        // FromJson and reports an inconsistency as a test failure.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        set->FromJson(parse(document));
        QCOMPARE(model->count(), count);
        QCOMPARE(inserted.count(), count); // one announcement per row
        if (count > 0) {
            KxFirstLevelEvaluationIndicatorItem* first = model->get(0);
            QTEST(first->name(), "firstName");
            QCOMPARE(first->secondLevelIndicatorModel()->count(), secondCount);
            if (secondCount > 0)
                QTEST(qobject_cast<KxSecondLevelEvaluationIndicatorItem*>(
                          itemOf(first->secondLevelIndicatorModel(), 0))
                          ->score(),
                    "firstScore");
        }
        QTEST(compact(set->ToJson()), "written");
    }

    // Equal text alone would not show that the copy is independent, so the objects are compared by
    // identity, and then a criterion is removed from the copy while the source must keep its text.
    void roundTripGivesTheSameTextAndNewObjects()
    {
        const auto source = makeSet(kFilled);
        const auto copy = makeSet();
        copy->FromJson(source->ToJson());
        QCOMPARE(compact(copy->ToJson()), kFilled);
        const QList<QPointer<QObject>> mine = treeOf(*source);
        const QList<QPointer<QObject>> theirs = treeOf(*copy);
        QCOMPARE(theirs.size(), 7);
        for (const QPointer<QObject>& object : theirs)
            QVERIFY(!mine.contains(object));
        copy->firstLevelIndicatorModel()->get(0)->secondLevelIndicatorModel()->remove(0);
        QCOMPARE(compact(source->ToJson()), kFilled);
    }

    // A new set has no model and writes an empty array. The first call creates the model and emits
    // the change signal with it; a second call must neither replace the model nor emit again, or
    // anything holding the first pointer would be left behind.
    void createFirstLevelModelOnce()
    {
        KxEvaluationIndicator set;
        QVERIFY(!set.firstLevelIndicatorModel());
        QCOMPARE(compact(set.ToJson()), QByteArray("[]"));
        QSignalSpy changed(&set, &KxEvaluationIndicator::firstLevelIndicatorModelChanged);
        set.CreateFirstLevelModel();
        QCOMPARE(changed.count(), 1);
        KxFirstLevelEvaluationIndicatorModel* model = set.firstLevelIndicatorModel();
        QCOMPARE(changed.at(0).at(0).value<KxFirstLevelEvaluationIndicatorModel*>(), model);
        // The set holds the model without becoming its QObject parent, which leaves the model free
        // to be handed to another set later.
        QVERIFY(!model->parent());
        set.CreateFirstLevelModel();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(set.firstLevelIndicatorModel(), model);
    }

    // CreateFirstLevelModel is left out on purpose: FromJson must not lose the content when no
    // model exists yet.
    void readingWithoutAModelKeepsTheContent()
    {
        KxEvaluationIndicator set;
        set.FromJson(parse(kFilled));
        QCOMPARE(compact(set.ToJson()), kFilled);
    }

    void firstLevelEditing()
    {
        const auto set = makeSet(kFilled);
        KxFirstLevelEvaluationIndicatorModel* model = set->firstLevelIndicatorModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

        model->add();
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries (parent, first, last), so argument 1 is the first new row: 2,
        // directly after the two rows of kFilled.
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        KxFirstLevelEvaluationIndicatorItem* added = model->get(2);
        QCOMPARE(added->name(), QString());
        QVERIFY(added->secondLevelIndicatorModel());
        QCOMPARE(added->secondLevelIndicatorModel()->count(), 0);

        // Indexes just outside both ends: get() answers null and remove() does nothing, without
        // announcing a removal.
        QVERIFY(!model->get(-1));
        QVERIFY(!model->get(model->count()));
        model->remove(model->count());
        model->remove(-1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model->count(), 3);

        // Both the item and its nested model are tracked, because removing a row has to free the
        // whole branch, not just the item.
        QPointer<QObject> first = model->get(0);
        QPointer<QObject> firstModel = model->get(0)->secondLevelIndicatorModel();
        model->remove(0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->count(), 2);
        QCOMPARE(model->get(0)->name(), QStringLiteral("教学过程"));
        QVERIFY(first); // a delegate may still hold it during this event
        runDeferredDeletes();
        QVERIFY(!first);
        QVERIFY(!firstModel);
    }

    void secondLevelEditing()
    {
        // The second entry of kFilled has no criteria, so the one added here lands in row 0.
        const auto set = makeSet(kFilled);
        KxSecondLevelEvaluationIndicatorModel* model
            = set->firstLevelIndicatorModel()->get(1)->secondLevelIndicatorModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        model->add();
        QCOMPARE(inserted.count(), 1);
        auto* added = qobject_cast<KxSecondLevelEvaluationIndicatorItem*>(itemOf(model, 0));
        QCOMPARE(added->score(), 10);
        QCOMPARE(added->name(), QString());
        // Row 1 is one past the only row, so nothing may be removed or announced.
        model->remove(1);
        QCOMPARE(removed.count(), 0);
        QPointer<QObject> gone = added;
        model->remove(0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->count(), 0);
        runDeferredDeletes();
        QVERIFY(!gone);
    }

    // Row 2 is one past the end for both models, since kFilled has two first-level rows and two
    // criteria under the first. The role cases use row 0, which exists, so only the role can make
    // the result invalid.
    void dataOutsideTheRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::newRow("row -1") << -1 << Qt::UserRole + 1;
        QTest::newRow("row count") << 2 << Qt::UserRole + 1;
        QTest::newRow("display role") << 0 << int(Qt::DisplayRole);
        QTest::newRow("role 258") << 0 << Qt::UserRole + 2;
    }

    void dataOutsideTheRows()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        const auto set = makeSet(kFilled);
        KxFirstLevelEvaluationIndicatorModel* first = set->firstLevelIndicatorModel();
        KxSecondLevelEvaluationIndicatorModel* second = first->get(0)->secondLevelIndicatorModel();
        QVERIFY(!first->data(first->index(row, 0), role).isValid());
        QVERIFY(!second->data(second->index(row, 0), role).isValid());
    }

    void roleNames()
    {
        const auto set = makeSet(kFilled);
        KxFirstLevelEvaluationIndicatorModel* first = set->firstLevelIndicatorModel();
        // The whole hash is compared, so Qt's default role names must not appear beside the single
        // role 257. QML delegates reach the item by this name, so changing it breaks them.
        QCOMPARE(first->roleNames(), (QHash<int, QByteArray> { { 257, "firstLevelIndicatorItem" } }));
        QCOMPARE(first->get(0)->secondLevelIndicatorModel()->roleNames(),
            (QHash<int, QByteArray> { { 257, "secondLevelIndicatorItem" } }));
        QCOMPARE(itemOf(first, 1), first->get(1));
    }

    // The pointers are collected before the set goes away, as the tree can no longer be walked
    // afterwards.
    void destroyingTheSetFreesTheWholeTree()
    {
        auto set = makeSet(kFilled);
        set->firstLevelIndicatorModel()->add();
        const QList<QPointer<QObject>> tree = treeOf(*set);
        // The 7 objects of kFilled plus the added item and its empty second-level model.
        QCOMPARE(tree.size(), 9);
        set.reset();
        runDeferredDeletes();
        QCOMPARE(countAlive(tree), 0);
    }

    // A model has one holder at a time. Setting it elsewhere clears it from the old holder, which
    // signals the change, and the model the new holder had before is deleted.
    void modelSettersTakeOverFromTheirHolder()
    {
        auto a = makeSet(kFilled);
        const auto b = makeSet();
        QPointer<QObject> bModel = b->firstLevelIndicatorModel();
        QSignalSpy aChanged(a.get(), &KxEvaluationIndicator::firstLevelIndicatorModelChanged);
        b->setFirstLevelIndicatorModel(a->firstLevelIndicatorModel());
        QCOMPARE(aChanged.count(), 1);
        QVERIFY(!a->firstLevelIndicatorModel());
        // Destroying the former holder must not take the moved model with it; b still writes the
        // full content below.
        a.reset();
        runDeferredDeletes();
        QVERIFY(!bModel);
        QCOMPARE(compact(b->ToJson()), kFilled);

        // The second level as well.
        KxFirstLevelEvaluationIndicatorItem* from = b->firstLevelIndicatorModel()->get(0);
        KxFirstLevelEvaluationIndicatorItem* to = b->firstLevelIndicatorModel()->get(1);
        QSignalSpy fromChanged(from, &KxFirstLevelEvaluationIndicatorItem::secondLevelIndicatorModelChanged);
        to->setSecondLevelIndicatorModel(from->secondLevelIndicatorModel());
        QCOMPARE(fromChanged.count(), 1);
        QVERIFY(!from->secondLevelIndicatorModel());
        // The source item now has no second-level model at all, yet it is still written with an
        // empty array, not without the key.
        QCOMPARE(compact(b->ToJson()),
            QByteArray(
                R"([{"name":"教学目标","secondClassIndicatorSuit":[]},{"name":"教学过程",)"
                R"("secondClassIndicatorSuit":[{"name":"明确","score":5},{"name":"具体","score":7}]}])"));

        // A model that a QObject parent owns is refused.
        KxSecondLevelEvaluationIndicatorModel parented(this);
        // The refused model lives on the stack and has this test object as its parent, so a holder
        // that took it over and deleted it would destroy something it does not own. The model held
        // before must stay in place.
        KxSecondLevelEvaluationIndicatorModel* held = to->secondLevelIndicatorModel();
        to->setSecondLevelIndicatorModel(&parented);
        QCOMPARE(to->secondLevelIndicatorModel(), held);
    }

    void registerTypes()
    {
        // This is the second call after initTestCase, so registering twice has to be harmless. The
        // last check makes sure the name resolves to the same id as the C++ type, not to a
        // separate registration.
        KxEvaluationIndicator::registerTypes();
        for (const char* name : { "KxEvaluationIndicator*", "KxFirstLevelEvaluationIndicatorModel*",
                 "KxFirstLevelEvaluationIndicatorItem*", "KxSecondLevelEvaluationIndicatorModel*",
                 "KxSecondLevelEvaluationIndicatorItem*" })
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
        QCOMPARE(QMetaType::type("KxEvaluationIndicator*"), qMetaTypeId<KxEvaluationIndicator*>());
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below for its
// Q_OBJECT code to be compiled.
QTEST_GUILESS_MAIN(TestKxEvaluationIndicator)
#include "tst_kxevaluationindicator.moc"
