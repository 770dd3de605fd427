/*
 * Tests the plain properties and base JSON behaviour of the template classes. One table-driven
 * test builds an object from a kind string and then reads, writes and spies on a property by name
 * through Qt's meta-object system, so the same steps serve every row. Other tests call typed
 * setters and signals directly, or check what the base FromJson and ToJson do. Objects are created
 * inside each test run, so no state passes between rows.
 */
#include "templates/kxfirstlevelactivityindicatoritem.h"
#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxseatsmodel.h"
#include "templates/kxsecondlevelactivityindicatoritem.h"
#include "templates/kxsecondlevelactivityindicatorsuit.h"
#include "templates/kxsecondlevelevaluationindicatoritem.h"
#include "templates/kxsegmentindicatoritem.h"
#include "templatetestutil.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TemplateTest::compact;

namespace {
// Returns the base type because the caller works only through the meta-object. An unknown kind
// gives null, and the caller uses the result at once, so each kind in the table must match one of
// these strings exactly.
std::unique_ptr<QObject> make(const QString& kind)
{
    if (kind == "attribute")
        return std::make_unique<KxIndicatorGeneralAttribute>();
    if (kind == "item")
        return std::make_unique<KxIndicatorGeneralItem>();
    if (kind == "activity item")
        return std::make_unique<KxFirstLevelActivityIndicatorItem>();
    if (kind == "activity suit")
        return std::make_unique<KxSecondLevelActivityIndicatorSuit>();
    if (kind == "evaluation criterion")
        return std::make_unique<KxSecondLevelEvaluationIndicatorItem>();
    if (kind == "seating chart")
        return std::make_unique<KXSeatsModel>();
    return nullptr;
}
} // namespace

// The plain properties of the template classes: values of a new object, and change signals that
// come once per change, carrying the new value, and never for an unchanged value.
class TestTemplateAttributes : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs setterEmitsOnlyOnChange once per row. "initial" must equal the value of a new
    // object and differ from "changed", or the write that should emit would be no change at all.
    void setterEmitsOnlyOnChange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("changed");
        const QUuid id = QUuid::createUuid();
        const QDateTime when(QDate(2024, 3, 1), QTime(8, 30));
        QTest::newRow("id") << "attribute" << QByteArray("id") << QVariant(QUuid()) << QVariant(id);
        QTest::newRow("creatorName") << "attribute" << QByteArray("creatorName") << QVariant(QString())
                                     << QVariant(QStringLiteral("王老师"));
        QTest::newRow("name") << "attribute" << QByteArray("name") << QVariant(QString())
                              << QVariant("座次表");
        QTest::newRow("createDateTime")
            << "attribute" << QByteArray("createDateTime") << QVariant(QDateTime()) << QVariant(when);
        QTest::newRow("updateDateTime")
            << "attribute" << QByteArray("updateDateTime") << QVariant(QDateTime()) << QVariant(when);
        QTest::newRow("isDefault") << "attribute" << QByteArray("isDefault") << QVariant(false)
                                   << QVariant(true);
        // Traced through the test: writing 3 leaves the signal count at 0, writing 1 raises it to
        // 1, and writing 1 again keeps it at 1.
        QTest::newRow("level") << "attribute" << QByteArray("level") << QVariant(3) << QVariant(1);
        QTest::newRow("item name") << "item" << QByteArray("name") << QVariant(QString()) << QVariant("讲授");
        QTest::newRow("activity isMarked")
            << "activity item" << QByteArray("isMarked") << QVariant(false) << QVariant(true);
        // The initial value is -1, so 0 counts as a real change here.
        QTest::newRow("activity type")
            << "activity item" << QByteArray("type") << QVariant(-1) << QVariant(0);
        QTest::newRow("suit name") << "activity suit" << QByteArray("name") << QVariant(QString())
                                   << QVariant("提问方式");
        QTest::newRow("score") << "evaluation criterion" << QByteArray("score") << QVariant(10)
                               << QVariant(0);
        // fromValue stores the enum under its own type, so it can be compared with what the
        // property read returns.
        QTest::newRow("lecternPos") << "seating chart" << QByteArray("lecternPos")
                                    << QVariant::fromValue(KXSeatsModel::LecternLeft)
                                    << QVariant::fromValue(KXSeatsModel::LecternRight);
    }

    void setterEmitsOnlyOnChange()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, changed);
        const std::unique_ptr<QObject> object = make(kind);
        const QMetaObject* meta = object->metaObject();
        // An unknown name gives index -1 and so an invalid property, which the next check reports.
        const QMetaProperty prop = meta->property(meta->indexOfProperty(property));
        QVERIFY(prop.isValid());
        QVERIFY(prop.hasNotifySignal());
        // Ties the signal name to the property name: "isDefault" must notify through
        // "isDefaultChanged".
        QCOMPARE(QString::fromLatin1(prop.notifySignal().name()), QString::fromLatin1(property + "Changed"));
        QCOMPARE(prop.read(object.get()), initial);

        // Declared after the object, so the spy is destroyed first.
        QSignalSpy spy(object.get(), prop.notifySignal());
        QVERIFY(prop.write(object.get(), initial));
        QCOMPARE(spy.count(), 0);
        QVERIFY(prop.write(object.get(), changed));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0), changed);
        QCOMPARE(prop.read(object.get()), changed);
        // Repeats the value just written, showing that the setter compares with the current value
        // and not only with the initial one.
        QVERIFY(prop.write(object.get(), changed));
        QCOMPARE(spy.count(), 1);
    }

    void changeSignalsCarryTheNewValue()
    {
        KxIndicatorGeneralAttribute attribute;
        QSignalSpy defaults(&attribute, &KxIndicatorGeneralAttribute::isDefaultChanged);
        QSignalSpy names(&attribute, &KxGeneralAttribute::nameChanged);
        attribute.setIsDefault(true);
        attribute.setName("评价表");
        QCOMPARE(defaults.count(), 1);
        QCOMPARE(defaults.at(0).at(0).toBool(), true);
        QCOMPARE(names.at(0).at(0).toString(), QStringLiteral("评价表"));
    }

    // The input is a valid, non-empty array, so a null result shows that the base class neither
    // keeps it nor writes a document of its own.
    void baseDocumentsAreEmpty()
    {
        KxIndicatorGeneralAttribute attribute;
        attribute.FromJson(QJsonDocument::fromJson("[1]"));
        QVERIFY(attribute.ToJson().isNull());
    }

    // An empty name must still produce the "name" key, not an empty object.
    void baseItemsWriteTheirNameOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("second-level activity, empty") << "activity"
                                                      << "" << QByteArray(R"({"name":""})");
        QTest::newRow("segment, empty") << "segment"
                                        << "" << QByteArray(R"({"name":""})");
        QTest::newRow("segment, named") << "segment"
                                        << "导入" << QByteArray(R"({"name":"导入"})");
    }

    void baseItemsWriteTheirNameOnly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        std::unique_ptr<KxIndicatorGeneralItem> item;
        if (kind == "activity")
            item = std::make_unique<KxSecondLevelActivityIndicatorItem>();
        else
            item = std::make_unique<KxSegmentIndicatorItem>();
        // Set before FromJson, so that "other" would show up in both checks below if the base
        // reading took effect.
        item->setName(name);
        // The base reading ignores the object.
        item->FromJson(QJsonObject { { "name", "other" } });
        QCOMPARE(item->name(), name);
        // QTEST compares with the current row's "written" column, which is why that column is not
        // fetched above.
        QTEST(compact(QJsonDocument(item->ToJson())), "written");
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTemplateAttributes)
#include "tst_templateattributes.moc"
