/*
 * Checks how an activity indicator set and the tree below it (first-level items, their suits and
 * second-level items) are read from JSON, written back, edited, handed from one owner to another
 * and freed. Most of the checks start from the sample kFilled and compare the text written
 * afterwards. To tell a freed object from one merely taken off a list, the tests hold QPointers to
 * the tree, run the deferred deletions and look at which pointers have turned null.
 */
#include "support/testsupport.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxfirstlevelactivityindicatoritem.h"
#include "templates/kxsecondlevelactivityindicatoritem.h"
#include "templates/kxsecondlevelactivityindicatorsuit.h"
#include "templatetestutil.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace TemplateTest;

namespace {
// Compact and with its keys in alphabetical order, just as QJsonDocument writes them, so the same
// bytes serve as input and as expected output. It makes five objects: two first-level items, one
// suit and two second-level items.
const QByteArray kFilled
    = R"([{"isMarked":true,"name":"讲授","secondClassIndicatorSuit":{"indicators":[{"name":"板书"},)"
      R"({"name":"演示"}],"name":"方式"},"type":1},{"isMarked":false,"name":"讨论","type":0}])";

// Null when the index is out of range, because value() then gives a null pointer and the cast
// keeps it.
KxFirstLevelActivityIndicatorItem* itemAt(const KxActivityIndicator& set, int index)
{
    return qobject_cast<KxFirstLevelActivityIndicatorItem*>(set.firstClassIndicatorSuit().value(index));
}

// Null when the item holds no suit; treeOf() relies on that to skip the second level.
KxSecondLevelActivityIndicatorSuit* suitOf(KxFirstLevelActivityIndicatorItem* item)
{
    return qobject_cast<KxSecondLevelActivityIndicatorSuit*>(item->secondLevelIndicatorSuit());
}

// Every object the set's tree is made of: first-level items, suits and second-level items.
QList<QPointer<QObject>> treeOf(const KxActivityIndicator& set)
{
    // QPointers do not keep the objects alive, they turn null on destruction. For kFilled the
    // order is first item, its suit, the suit's two items, second item.
    QList<QPointer<QObject>> objects;
    for (QObject* object : set.firstClassIndicatorSuit()) {
        objects.append(object);
        if (auto* suit = suitOf(qobject_cast<KxFirstLevelActivityIndicatorItem*>(object))) {
            objects.append(suit);
            for (QObject* second : suit->secondLevelIndicatorSuit())
                objects.append(second);
        }
    }
    return objects;
}
} // namespace

class TestKxActivityIndicator : public TemplateTest::TestCase {
    Q_OBJECT
private slots:
    // Each row gives a document, what the set should hold after reading it and the text it should
    // write back. The first* columns describe the first item and are not compared when count is 0.
    // In the written text isMarked, name and type are there for every item, while the suit appears
    // only when the item holds one.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<bool>("firstMarked");
        QTest::addColumn<int>("firstType");
        QTest::addColumn<bool>("firstHasSuit");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("complete items") << kFilled << 2 << "讲授" << true << 1 << true << kFilled;
        QTest::newRow("missing keys") << QByteArray("[{}]") << 1 << "" << false << 0 << false
                                      << QByteArray(R"([{"isMarked":false,"name":"","type":0}])");
        // Values of the wrong type fall back to the defaults: 5 gives an empty name, "yes" gives
        // false and "3" gives 0. For the suit the presence of the key decides, so even [1] makes
        // an empty suit.
        QTest::newRow("wrong types")
            << QByteArray(R"([{"name":5,"isMarked":"yes","type":"3","secondClassIndicatorSuit":[1]}])") << 1
            << "" << false << 0 << true
            << QByteArray(
                   R"([{"isMarked":false,"name":"","secondClassIndicatorSuit":{"indicators":[],"name":""},"type":0}])");
        // A number that is not whole falls back to 0; it is neither rounded nor cut to 2.
        QTest::newRow("fractional type") << QByteArray(R"([{"type":2.5}])") << 1 << "" << false << 0 << false
                                         << QByteArray(R"([{"isMarked":false,"name":"","type":0}])");
        // Negative types are kept as read, -1 included, which is also the type of a new item.
        QTest::newRow("negative type") << QByteArray(R"([{"type":-1}])") << 1 << "" << false << -1 << false
                                       << QByteArray(R"([{"isMarked":false,"name":"","type":-1}])");
        QTest::newRow("suit without indicators")
            << QByteArray(R"([{"name":"a","secondClassIndicatorSuit":{"name":"s"}}])") << 1 << "a" << false
            << 0 << true
            << QByteArray(
                   R"([{"isMarked":false,"name":"a","secondClassIndicatorSuit":{"indicators":[],"name":"s"},"type":0}])");
        // All three elements, 1, {"x":1} and "n", become items with an empty name; none is
        // dropped.
        QTest::newRow("indicators not objects")
            << QByteArray(R"([{"secondClassIndicatorSuit":{"indicators":[1,{"x":1},"n"]}}])") << 1 << ""
            << false << 0 << true
            << QByteArray(
                   R"([{"isMarked":false,"name":"","secondClassIndicatorSuit":{"indicators":[{"name":""},)"
                   R"({"name":""},{"name":""}],"name":""},"type":0}])");
        // The same holds on the first level: three elements that are not objects give three
        // default items.
        QTest::newRow("elements not objects")
            << QByteArray(R"([3,"x",null])") << 3 << "" << false << 0 << false
            << QByteArray(R"([{"isMarked":false,"name":"","type":0},{"isMarked":false,"name":"","type":0},)"
                          R"({"isMarked":false,"name":"","type":0}])");
        // A document that is not an array empties the set instead of leaving the old items in
        // place.
        QTest::newRow("object document")
            << QByteArray(R"({"name":"x"})") << 0 << "" << false << 0 << false << QByteArray("[]");
        QTest::newRow("empty array") << QByteArray("[]") << 0 << "" << false << 0 << false
                                     << QByteArray("[]");
        QTest::newRow("no document") << QByteArray() << 0 << "" << false << 0 << false << QByteArray("[]");
    }

    void reading()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, count);
        KxActivityIndicator set;
        set.FromJson(parse(kFilled)); // whatever was held goes
        QSignalSpy changed(&set, &KxActivityIndicator::firstClassIndicatorSuitChanged);
        set.FromJson(parse(document));
        // One signal for the whole reading, not one for each item dropped or added.
        QCOMPARE(changed.count(), 1);
        // The signal carries the new list itself, so a receiver need not ask the set for it.
        QCOMPARE(changed.at(0).at(0).value<QList<QObject*>>(), set.firstClassIndicatorSuit());
        QCOMPARE(set.firstClassIndicatorSuit().size(), count);
        if (count > 0) {
            KxFirstLevelActivityIndicatorItem* first = itemAt(set, 0);
            QTEST(first->name(), "firstName");
            QTEST(first->isMarked(), "firstMarked");
            QTEST(first->type(), "firstType");
            QTEST(first->secondLevelIndicatorSuit() != nullptr, "firstHasSuit");
        }
        QTEST(compact(set.ToJson()), "written");
    }

    void readingAnItemAnnouncesWhatItReads()
    {
        KxFirstLevelActivityIndicatorItem item;
        QSignalSpy marked(&item, &KxFirstLevelActivityIndicatorItem::isMarkedChanged);
        QSignalSpy types(&item, &KxFirstLevelActivityIndicatorItem::typeChanged);
        QSignalSpy suits(&item, &KxFirstLevelActivityIndicatorItem::secondLevelIndicatorSuitChanged);
        // There is no "type" key here, which reads as 0 and so counts as a change from the -1 of a
        // new item.
        item.FromJson(QJsonObject { { "isMarked", true }, { "secondClassIndicatorSuit", QJsonObject() } });
        QCOMPARE(marked.count(), 1);
        QCOMPARE(marked.at(0).at(0).toBool(), true);
        QCOMPARE(types.count(), 1); // -1 of a new item becomes 0
        QCOMPARE(item.type(), 0);
        QCOMPARE(suits.count(), 1);
        QPointer<QObject> firstSuit = item.secondLevelIndicatorSuit();
        QCOMPARE(suits.at(0).at(0).value<QObject*>(), firstSuit.data());

        // A suit in the object always replaces the held one, announced; the old one goes later.
        item.FromJson(QJsonObject { { "isMarked", true }, { "secondClassIndicatorSuit", QJsonObject() } });
        // The mark was true already, so reading true again is not announced, unlike the suit.
        QCOMPARE(marked.count(), 1);
        QCOMPARE(suits.count(), 2);
        QVERIFY(item.secondLevelIndicatorSuit() != firstSuit);
        // Still alive here, since the replaced suit is only scheduled for deletion; code that
        // holds it in the current event can finish with it.
        QVERIFY(firstSuit);
        runDeferredDeletes();
        QVERIFY(!firstSuit);

        // Without the keys the mark and the suit stay.
        item.FromJson(QJsonObject { { "name", "n" } });
        QVERIFY(item.isMarked());
        QVERIFY(item.secondLevelIndicatorSuit());
        QCOMPARE(suits.count(), 2);
    }

    void roundTripGivesTheSameTextAndNewObjects()
    {
        KxActivityIndicator source;
        source.FromJson(parse(kFilled));
        const QByteArray text = compact(source.ToJson());
        KxActivityIndicator copy;
        // The copy is made through JSON alone, so no pointer passes from one set to the other.
        copy.FromJson(source.ToJson());
        QCOMPARE(compact(copy.ToJson()), text);
        QCOMPARE(text, kFilled);

        const QList<QPointer<QObject>> mine = treeOf(source);
        const QList<QPointer<QObject>> theirs = treeOf(copy);
        QCOMPARE(mine.size(), 5);
        QCOMPARE(theirs.size(), 5);
        for (const QPointer<QObject>& object : theirs)
            QVERIFY(!mine.contains(object));
        // Editing the copy leaves the source alone.
        itemAt(copy, 0)->setName("改");
        // Edited on both levels: a suit shared between the sets would not show by renaming the
        // first-level item alone.
        suitOf(itemAt(copy, 0))->setName("改");
        QCOMPARE(compact(source.ToJson()), kFilled);
    }

    void addMakesAnUnkindedItemOwnedByTheProgram()
    {
        KxActivityIndicator set;
        QSignalSpy changed(&set, &KxActivityIndicator::firstClassIndicatorSuitChanged);
        set.add();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QList<QObject*>>().size(), 1);
        KxFirstLevelActivityIndicatorItem* item = itemAt(set, 0);
        // An added item keeps the -1 of a new one, whereas an item read from JSON without a type
        // gets 0.
        QCOMPARE(item->type(), -1);
        QCOMPARE(item->isMarked(), false);
        QCOMPARE(item->name(), QString());
        QVERIFY(!item->secondLevelIndicatorSuit());
        // With no QObject parent to free it, the item depends on the set for its deletion, which
        // destroyingTheSetFreesTheWholeTree() checks.
        QVERIFY(!item->parent());
        QCOMPARE(compact(set.ToJson()), QByteArray(R"([{"isMarked":false,"name":"","type":-1}])"));
    }

    void remove_data()
    {
        // kFilled has two items, so 0 and 1 are the valid indexes, and -1 and 2 lie just outside
        // on either side.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("removes");
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("count") << 2 << false;
        QTest::newRow("first") << 0 << true;
        QTest::newRow("last") << 1 << true;
    }

    void remove()
    {
        QFETCH(int, index);
        QFETCH(bool, removes);
        KxActivityIndicator set;
        set.FromJson(parse(kFilled));
        const QList<QPointer<QObject>> tree = treeOf(set);
        // Null for the rows -1 and 2; it is used only after the early return for rows that remove
        // nothing.
        QPointer<QObject> target = set.firstClassIndicatorSuit().value(index);
        QSignalSpy changed(&set, &KxActivityIndicator::firstClassIndicatorSuitChanged);
        set.remove(index);
        QCOMPARE(changed.count(), removes ? 1 : 0);
        QCOMPARE(set.firstClassIndicatorSuit().size(), removes ? 1 : 2);
        if (!removes)
            return;
        QVERIFY(!set.firstClassIndicatorSuit().contains(target));
        // Freed, but only once the current event is over.
        QVERIFY(target);
        runDeferredDeletes();
        QVERIFY(!target);
        // Removing index 0 frees the item, its suit and the two second-level items, which leaves 1
        // of 5. Removing index 1 frees a single item without a suit, which leaves 4.
        QCOMPARE(countAlive(tree), index == 0 ? 1 : 4);
    }

    void destroyingTheSetFreesTheWholeTree()
    {
        auto* set = new KxActivityIndicator;
        set->FromJson(parse(kFilled));
        set->add();
        const QList<QPointer<QObject>> tree = treeOf(*set);
        // The five objects of kFilled and the added item, which has no suit.
        QCOMPARE(tree.size(), 6);
        delete set;
        // Needed because parts of the tree may be freed through deleteLater, so they can outlive
        // the set until these events run.
        runDeferredDeletes();
        QCOMPARE(countAlive(tree), 0);
    }

    void listSetterTakesOverItemsFromAnotherSet()
    {
        // On the heap, so that it can be destroyed halfway while b still holds the items.
        auto* a = new KxActivityIndicator;
        a->FromJson(parse(kFilled));
        KxActivityIndicator b;
        b.add();
        QPointer<QObject> bOld = b.firstClassIndicatorSuit().first();
        // Taken before the transfer, since afterwards the list of a is empty and treeOf() would
        // find nothing.
        const QList<QPointer<QObject>> aTree = treeOf(*a);
        QSignalSpy aChanged(a, &KxActivityIndicator::firstClassIndicatorSuitChanged);
        QSignalSpy bChanged(&b, &KxActivityIndicator::firstClassIndicatorSuitChanged);

        QObject stranger;
        const QList<QObject*> aItems = a->firstClassIndicatorSuit();
        QList<QObject*> given = aItems;
        // The list becomes item 0, item 1, item 0 again, the stranger and null; only the first two
        // entries should remain.
        given << given.first() << &stranger << nullptr;
        b.setFirstClassIndicatorSuit(given);

        QCOMPARE(bChanged.count(), 1);
        // Each once, in order; the stranger and null are left out.
        QCOMPARE(b.firstClassIndicatorSuit(), aItems);
        QVERIFY(a->firstClassIndicatorSuit().isEmpty()); // the first set let them go
        // The number of signals from the losing set is left open, but the last one must carry the
        // empty list.
        QVERIFY(aChanged.count() >= 1);
        QCOMPARE(aChanged.last().at(0).value<QList<QObject*>>(), QList<QObject*>());

        delete a;
        runDeferredDeletes();
        // All five objects survive the deletion of a, which shows that ownership moved along with
        // the list entries.
        QCOMPARE(countAlive(aTree), aTree.size()); // owned by b now
        QVERIFY(!bOld); // b's own item left its list and was freed
        QCOMPARE(compact(b.ToJson()), kFilled);

        // The same list again is no change.
        b.setFirstClassIndicatorSuit(b.firstClassIndicatorSuit());
        QCOMPARE(bChanged.count(), 1);
        // An emptied list frees the items.
        b.setFirstClassIndicatorSuit({});
        runDeferredDeletes();
        QCOMPARE(countAlive(aTree), 0);
    }

    void suitSetterTakesOverTheSuitOfAnotherItem()
    {
        KxActivityIndicator set;
        // Two items with one suit each, so that the receiving item has a suit of its own to give
        // up.
        set.FromJson(parse(
            R"([{"secondClassIndicatorSuit":{"name":"a"}},{"secondClassIndicatorSuit":{"name":"b"}}])"));
        KxFirstLevelActivityIndicatorItem* first = itemAt(set, 0);
        KxFirstLevelActivityIndicatorItem* second = itemAt(set, 1);
        QPointer<QObject> suitA = first->secondLevelIndicatorSuit();
        QPointer<QObject> suitB = second->secondLevelIndicatorSuit();
        QSignalSpy firstChanged(first, &KxFirstLevelActivityIndicatorItem::secondLevelIndicatorSuitChanged);
        QSignalSpy secondChanged(second, &KxFirstLevelActivityIndicatorItem::secondLevelIndicatorSuitChanged);

        second->setSecondLevelIndicatorSuit(suitA);
        QCOMPARE(secondChanged.count(), 1);
        QCOMPARE(firstChanged.count(), 1);
        // The item that loses its suit announces null, so a receiver does not go on using a suit
        // that now belongs to another item.
        QCOMPARE(firstChanged.at(0).at(0).value<QObject*>(), nullptr);
        QCOMPARE(second->secondLevelIndicatorSuit(), suitA.data());
        QVERIFY(!first->secondLevelIndicatorSuit());
        runDeferredDeletes();
        QVERIFY(!suitB);
        // Checked after the deferred deletions: had the first item scheduled its former suit for
        // deletion, the second would now hold a freed object.
        QVERIFY(suitA);

        // Only a suit is taken.
        QObject stranger;
        // A plain QObject is refused silently: the held suit stays and no signal is sent.
        second->setSecondLevelIndicatorSuit(&stranger);
        QCOMPARE(second->secondLevelIndicatorSuit(), suitA.data());
        QCOMPARE(secondChanged.count(), 1);
    }

    void secondLevelListSetterTakesOverItems()
    {
        KxSecondLevelActivityIndicatorSuit a;
        a.FromJson(QJsonObject { { "indicators", QJsonArray { QJsonObject { { "name", "x" } } } } });
        KxSecondLevelActivityIndicatorSuit b;
        QSignalSpy aChanged(&a, &KxSecondLevelActivityIndicatorSuit::secondLevelIndicatorSuitChanged);
        QPointer<QObject> x = a.secondLevelIndicatorSuit().first();
        b.setSecondLevelIndicatorSuit(a.secondLevelIndicatorSuit());
        // The second level follows the same rule as the first: the suit that gives up its items
        // empties its own list and announces it.
        QCOMPARE(aChanged.count(), 1);
        QVERIFY(a.secondLevelIndicatorSuit().isEmpty());
        QCOMPARE(b.secondLevelIndicatorSuit(), QList<QObject*> { x.data() });
        // Emptying the list of b frees the item, so b had become its owner.
        b.setSecondLevelIndicatorSuit({});
        runDeferredDeletes();
        QVERIFY(!x);
    }

    void loadFromFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("activity.json");
        QVERIFY(TestSupport::writeFile(path, R"([{"name":"读"}])"));
        KxActivityIndicator set;
        // The log collects the lines of the whole process, so only the difference counts; a
        // successful load must add none.
        const int before = logLines().size();
        set.LoadFromFile(path);
        QCOMPARE(compact(set.ToJson()), QByteArray(R"([{"isMarked":false,"name":"读","type":0}])"));
        QCOMPARE(logLines().size(), before);
    }

    void loadFromFileFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing") << "none.json" << QByteArray() << "活动指标文件不存在:";
        // The path exists, so the load gets past the check for a missing file and fails on
        // opening.
        QTest::newRow("unreadable (a folder)") << "folder" << QByteArray() << "打开文件失败";
        QTest::newRow("broken JSON") << "broken.json" << QByteArray("[{\"name\":") << "json指标文件解析出错";
        // This is valid JSON, but LoadFromFile() takes only an array at the top and reports an
        // error, whereas FromJson() given the same object empties the set.
        QTest::newRow("object") << "object.json" << QByteArray(R"({"name":"x"})") << "json指标文件解析出错";
    }

    void loadFromFileFailures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = makeInput(dir, file, content);
        KxActivityIndicator set;
        // Filled first, so that a failed load has something it could lose.
        set.FromJson(parse(kFilled));
        const QList<QPointer<QObject>> tree = treeOf(set);
        QSignalSpy changed(&set, &KxActivityIndicator::firstClassIndicatorSuitChanged);
        const int before = logLines().size();

        set.LoadFromFile(path);

        // A failed load leaves the set as it was: no signal, the same objects and the same text.
        QCOMPARE(changed.count(), 0);
        runDeferredDeletes();
        // Counted after the deferred deletions, because an object only scheduled for deletion
        // would still look alive before them.
        QCOMPARE(countAlive(tree), tree.size());
        QCOMPARE(compact(set.ToJson()), kFilled);
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.size(), 1);
        // Only the message about a missing file ends with the path. The temporary folder differs
        // from run to run, so the path is added here and not in the data row.
        if (file == "none.json")
            logged += path;
        QCOMPARE(lines.first(), "KxActivityIndicator::LoadFromFile, " + logged);
    }
};

// Runs with a QCoreApplication and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestKxActivityIndicator)
#include "tst_kxactivityindicator.moc"
