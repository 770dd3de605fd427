/*
 * Checks that template objects owned by C++ can be used from QML and survive its garbage
 * collector, and that the template types are registered under the names QML needs.
 * TemplateProvider holds a seating chart and an evaluation template read from JSON and returns
 * them through invokables, the route by which an engine may claim an object. The tests load small
 * QML documents against it, drop the QML root, force a collection, run deferred deletions and then
 * look whether the objects are still there. Type registration is process-wide and happens once,
 * before the other cases.
 */
#include "app/registerqmltypes.h"
#include "support/testsupport.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxevaluationindicator.h"
#include "templates/kxfirstlevelactivityindicatoritem.h"
#include "templates/kxfirstlevelevaluationindicatoritem.h"
#include "templates/kxfirstlevelevaluationindicatormodel.h"
#include "templates/kxseatsmodel.h"
#include "templates/kxseatstable.h"
#include "templates/kxsecondlevelactivityindicatorsuit.h"
#include "templates/kxsecondlevelevaluationindicatormodel.h"
#include "templates/kxsegmentindicatorsuit.h"
#include "templates/templatetestutil.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

// Hands QML template objects through invokables, as the stores do.
class TemplateProvider : public QObject {
    Q_OBJECT
public:
    TemplateProvider()
    {
        m_table.setName(QStringLiteral("初二(3)班"));
        m_table.setLevel(1);
        // The later checks rest on this data: lectern position 2, two seats, the first named and
        // with sex 2, the second blank until QML fills it.
        m_table.FromJson(
            TemplateTest::parse(R"({"lecternPosition":2,"seats":[{"name":"甲","sex":2},{"isBlank":true}]})"));
        m_evaluation.CreateFirstLevelModel();
        m_evaluation.FromJson(TemplateTest::parse(R"([{"name":"教学目标","secondClassIndicatorSuit":[]}])"));
        // The stores keep what they hand out; QML must never collect it.
        QQmlEngine::setObjectOwnership(&m_table, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(&m_evaluation, QQmlEngine::CppOwnership);
    }

    Q_INVOKABLE KxSeatsTable* seatsTable() { return &m_table; }
    // Hands an object back as an invokable's result, which gives the QML engine every object not
    // marked as the program's.
    Q_INVOKABLE QObject* handBack(QObject* object) { return object; }
    Q_INVOKABLE KxEvaluationIndicator* evaluation() { return &m_evaluation; }

    // Plain members, not heap objects, so a deletion by the engine would be invalid and not merely
    // early.
    KxSeatsTable m_table;
    KxEvaluationIndicator m_evaluation;
};

class TestTemplatesQml : public QObject {
    Q_OBJECT
private slots:
    void objectsHandedToQmlStayThePrograms()
    {
        KxActivityIndicator activity;
        activity.FromJson(
            TemplateTest::parse(R"([{"secondClassIndicatorSuit":{"indicators":[{"name":"a"}]}}])"));
        // Puts an added item beside the one read from JSON, so that both ways of making an item
        // are covered. The two tables below do the same with ResetToDefault and FromJson.
        activity.add();
        KxSeatsTable table;
        table.ResetToDefault();
        KxSeatsTable readTable;
        readTable.FromJson(TemplateTest::parse("{}"));
        KxEvaluationIndicator evaluation;
        evaluation.FromJson(TemplateTest::parse(R"([{"secondClassIndicatorSuit":[{"name":"x"}]}])"));
        KxSegmentIndicatorSuit segments;
        segments.FromJson(TemplateTest::parse(R"([{"name":"导入"}])"));

        // Fetches the object behind a model's first row through the role Qt::UserRole + 1, as a
        // view would get it.
        const auto first = [](const QAbstractItemModel* model) {
            return model->data(model->index(0, 0), Qt::UserRole + 1).value<QObject*>();
        };
        auto* read
            = qobject_cast<KxFirstLevelActivityIndicatorItem*>(activity.firstClassIndicatorSuit().at(0));
        auto* suit = qobject_cast<KxSecondLevelActivityIndicatorSuit*>(read->secondLevelIndicatorSuit());
        KxFirstLevelEvaluationIndicatorItem* criterion = evaluation.firstLevelIndicatorModel()->get(0);
        const QList<QObject*> handed { read, activity.firstClassIndicatorSuit().at(1), suit,
            suit->secondLevelIndicatorSuit().at(0), table.seatsTableModel(), readTable.seatsTableModel(),
            evaluation.firstLevelIndicatorModel(), criterion, criterion->secondLevelIndicatorModel(),
            first(criterion->secondLevelIndicatorModel()), first(&segments) };
        // A QPointer turns null when its object is deleted, so a lost object can be detected
        // without touching freed memory. On failure the index printed is the position in the list
        // above.
        QList<QPointer<QObject>> kept;
        for (QObject* object : handed)
            kept << object;

        // Declared before the engine and so destroyed after it; the engine never outlives the
        // object its context refers to.
        TemplateProvider provider;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("provider", &provider);
        engine.rootContext()->setContextProperty("handed", QVariant::fromValue(handed));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml 2.15
QtObject {
    property int count: 0
    Component.onCompleted: { for (var i = 0; i < handed.length; ++i) { provider.handBack(handed[i]); ++count } }
}
)",
            QUrl("qrc:/handback.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Shows that the loop reached its end for all 11 objects; a script error part way would
        // leave a smaller count.
        QCOMPARE(root->property("count").toInt(), handed.size());
        root.reset();
        engine.collectGarbage();
        // The engine deletes collected objects with deleteLater, so without this step the pointers
        // could still look valid.
        TemplateTest::runDeferredDeletes();
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(kept.at(i), qPrintable(QString::number(i)));
    }

    // Qt Test runs this before the other cases, wherever it stands in the class.
    void initTestCase()
    {
        registerQmlTypes();
        // What the evaluation and seating-chart stores add to the start-up registration.
        KxEvaluationIndicator::registerTypes();
        qRegisterMetaType<KxSeatsTable*>("KxSeatsTable*");
    }

    void registeringTwiceKeepsTheType()
    {
        const int id = QMetaType::type("KxIndicatorGeneralAttribute*");
        QVERIFY(id != QMetaType::UnknownType);
        // A repeated registration must return to the same id, so several stores may each register
        // the types they need.
        KxIndicatorGeneralAttribute::registerTypes();
        QCOMPARE(QMetaType::type("KxIndicatorGeneralAttribute*"), id);
        // The id found by name must equal the id of the C++ type; a name bound to some other type
        // would differ here.
        QCOMPARE(QMetaType::type("KxGeneralAttribute*"), qMetaTypeId<KxGeneralAttribute*>());
        QCOMPARE(QMetaType::type("KXSeatsModel*"), qMetaTypeId<KXSeatsModel*>());
        QCOMPARE(QMetaType::type("KxActivityIndicator*"), qMetaTypeId<KxActivityIndicator*>());
    }

    void qmlReadsTheEnumerationAndTheTemplate()
    {
        TemplateProvider provider;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("provider", &provider);
        QQmlComponent component(&engine);
        // The bindings read the chart as the JSON left it. Seat 1 is changed only on completion,
        // and that change is checked from C++ afterwards.
        component.setData(R"(
import QtQml 2.15
import KXQMLEnums 1.0
QtObject {
    property int right: KXLecternPosition.LecternRight
    property int left: KXLecternPosition.LecternLeft
    property var table: provider.seatsTable()
    property string tableName: table.name
    property int level: table.level
    property bool isDefault: table.isDefault
    property int lectern: table.seatsTableModel.lecternPos
    property bool lecternIsRight: table.seatsTableModel.lecternPos === KXLecternPosition.LecternRight
    property int seats: table.seatsTableModel.rowCount()
    property string firstName: table.seatsTableModel.get(0).name
    property int firstSex: table.seatsTableModel.get(0).sex
    property var criterion: provider.evaluation().firstLevelIndicatorModel.get(0)
    property string criterionName: criterion.name
    property QtObject ownChart: KXLecternPosition {}
    Component.onCompleted: table.seatsTableModel.setSeats(1)
}
)",
            QUrl("qrc:/templates.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("right").toInt(), 2);
        QCOMPARE(root->property("left").toInt(), 0);
        QCOMPARE(root->property("tableName").toString(), QStringLiteral("初二(3)班"));
        QCOMPARE(root->property("level").toInt(), 1);
        QCOMPARE(root->property("isDefault").toBool(), false);
        QCOMPARE(root->property("lectern").toInt(), 2);
        // The strict comparison in QML holds only if the position arrives as a number equal to the
        // enumeration value, here 2.
        QVERIFY(root->property("lecternIsRight").toBool());
        QCOMPARE(root->property("seats").toInt(), 2);
        QCOMPARE(root->property("firstName").toString(), QStringLiteral("甲"));
        QCOMPARE(root->property("firstSex").toInt(), 2);
        QCOMPARE(root->property("criterionName").toString(), QStringLiteral("教学目标"));
        // The QML name that carries the enumeration also creates objects: KXLecternPosition {}
        // yields a KXSeatsModel.
        QVERIFY(qobject_cast<KXSeatsModel*>(root->property("ownChart").value<QObject*>()));
        // QML's call went through to the chart.
        QCOMPARE(provider.m_table.seatsTableModel()->get(1).value("isBlank").toBool(), false);

        // Items that came out of invokables stay the program's after a collection.
        QPointer<QObject> criterion = root->property("criterion").value<QObject*>();
        // Makes sure the pointer was set at all before the collection; otherwise the second check
        // would not tell a deletion from a failed read.
        QVERIFY(criterion);
        // The root's "criterion" property refers to the item, and while it lives the collector
        // would spare the item anyway.
        root.reset();
        engine.collectGarbage();
        TemplateTest::runDeferredDeletes();
        QVERIFY(criterion);
        // The model must still hand out the very same object, not a replacement made after a
        // deletion.
        QCOMPARE(criterion.data(), provider.m_evaluation.firstLevelIndicatorModel()->get(0));
    }
};

QTEST_GUILESS_MAIN(TestTemplatesQml)
#include "tst_templatesqml.moc"
