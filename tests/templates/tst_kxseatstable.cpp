/*
 * Checks the seating chart template, which wraps a seats model: its JSON text, when it signals a
 * change of model, and who frees the model. A new template has no model until it is read, reset or
 * given one. Reading again refills the same model, a reset makes a new one, and the setter takes
 * one over. Replaced models are deleted through the event loop, so the tests watch them with
 * QPointer and run the deferred deletes before checking that they are gone.
 */
#include "support/testsupport.h"
#include "templates/kxseatsmodel.h"
#include "templates/kxseatstable.h"
#include "templatetestutil.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace TemplateTest;

namespace {
// Already numbered 1 to n with sorted keys, so reading and writing it must give back the same
// bytes.
const QByteArray kTwoStudents
    = R"({"lecternPosition":0,"seats":[)"
      R"({"actionCount":0,"isBlank":false,"level":0,"name":"甲","number":1,"sex":1},)"
      R"({"actionCount":0,"isBlank":false,"level":0,"name":"乙","number":2,"sex":2}]})";
} // namespace

class TestKxSeatsTable : public TemplateTest::TestCase {
    Q_OBJECT
private slots:
    // Lets the signal spies record the model pointer that seatsTableModelChanged carries.
    void initTestCase() { qRegisterMetaType<KXSeatsModel*>("KXSeatsModel*"); }
    void reading_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("seats");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("chart") << kTwoStudents << 2 << kTwoStudents;
        // 8 and 3 become 1 and 2 by position, and the blank seat between them uses up no number.
        QTest::newRow("numbers out of order, written 1 to n")
            << QByteArray(R"({"lecternPosition":1,"seats":[{"name":"a","number":8},{"isBlank":true},)"
                          R"({"name":"b","number":3}]})")
            << 3
            << QByteArray(
                   R"({"lecternPosition":1,"seats":[{"actionCount":0,"isBlank":false,"level":0,"name":"a",)"
                   R"("number":1,"sex":0},{"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0},)"
                   R"({"actionCount":0,"isBlank":false,"level":0,"name":"b","number":2,"sex":0}]})");
        // An array holds no chart object, so it reads as an empty chart, but the template still
        // gets a model.
        QTest::newRow("array document")
            << QByteArray(R"([{"isBlank":true}])") << 0 << QByteArray(R"({"lecternPosition":0,"seats":[]})");
        QTest::newRow("no document") << QByteArray() << 0
                                     << QByteArray(R"({"lecternPosition":0,"seats":[]})");
    }

    void reading()
    {
        QFETCH(QByteArray, document);
        KxSeatsTable table;
        QSignalSpy modelChanged(&table, &KxSeatsTable::seatsTableModelChanged);
        table.FromJson(parse(document));
        // Creating the model while reading is not announced.
        QCOMPARE(modelChanged.count(), 0);
        QVERIFY(table.seatsTableModel());
        QTEST(table.seatsTableModel()->rowCount(), "seats");
        QTEST(compact(table.ToJson()), "written");
        // and back again gives the same text
        KxSeatsTable copy;
        copy.FromJson(table.ToJson());
        QCOMPARE(compact(copy.ToJson()), compact(table.ToJson()));
        // A copy made through JSON has a model of its own, so editing one chart can't change the
        // other.
        QVERIFY(copy.seatsTableModel() != table.seatsTableModel());
    }

    // Looks the seats up before anything is written, while the stored numbers 8 and 3 still apply.
    void readingNumbersAsStored()
    {
        KxSeatsTable table;
        table.FromJson(parse(R"({"seats":[{"number":8},{"number":3}]})"));
        KXSeatsModel* model = table.seatsTableModel();
        QCOMPARE(model->getIndexByNumber(8), 0);
        QCOMPARE(model->getIndexByNumber(3), 1);
    }

    // Keeping the same model object means that a pointer taken before the second reading stays
    // valid, and its holder learns of the new seats from the row signals.
    void readingTwiceKeepsTheModel()
    {
        KxSeatsTable table;
        table.FromJson(parse(kTwoStudents));
        KXSeatsModel* model = table.seatsTableModel();
        // The model has no QObject parent, so the template itself has to free it.
        QVERIFY(!model->parent());
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy modelChanged(&table, &KxSeatsTable::seatsTableModelChanged);
        table.FromJson(parse(R"({"lecternPosition":2,"seats":[{"name":"丙"}]})"));
        QCOMPARE(table.seatsTableModel(), model);
        QCOMPARE(modelChanged.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model->rowCount(), 1);
        // The new seat has no number in the document, so it is found under 0.
        QCOMPARE(model->studentNameByNumber(0), QStringLiteral("丙"));
        QCOMPARE(model->lecternPos(), KXSeatsModel::LecternRight);
    }

    // Each reset puts a new model in place without sending seatsTableModelChanged, so a caller has
    // to fetch the pointer again.
    void resetToDefault()
    {
        KxSeatsTable table;
        QVERIFY(!table.seatsTableModel());
        QSignalSpy modelChanged(&table, &KxSeatsTable::seatsTableModelChanged);
        table.ResetToDefault();
        QCOMPARE(modelChanged.count(), 0);
        QPointer<KXSeatsModel> first = table.seatsTableModel();
        QVERIFY(first);
        const QJsonObject document = table.ToJson().object();
        QCOMPARE(document.value("lecternPosition").toInt(), 1);
        const QJsonArray seats = document.value("seats").toArray();
        QCOMPARE(seats.size(), 88);
        for (const QJsonValue& seat : seats)
            QCOMPARE(seat.toObject().value("isBlank"), QJsonValue(true));

        // A second reset makes a new model; the old one goes once the current event is over.
        table.ResetToDefault();
        QVERIFY(table.seatsTableModel() != first);
        QVERIFY(first);
        runDeferredDeletes();
        QVERIFY(!first);
        QCOMPARE(modelChanged.count(), 0);
    }

    // A template without a model writes the same text as an empty chart.
    void writingWithoutAModel()
    {
        KxSeatsTable table;
        QCOMPARE(compact(table.ToJson()), QByteArray(R"({"lecternPosition":0,"seats":[]})"));
    }

    // Moving a model changes both templates: the new owner frees the model it had, and the old
    // owner ends up with none. Each signals once.
    void modelSetterTakesOverFromAnotherTemplate()
    {
        auto a = std::make_unique<KxSeatsTable>();
        a->FromJson(parse(kTwoStudents));
        KxSeatsTable b;
        b.ResetToDefault();
        QPointer<KXSeatsModel> moved = a->seatsTableModel();
        QPointer<KXSeatsModel> bOld = b.seatsTableModel();
        QSignalSpy aChanged(a.get(), &KxSeatsTable::seatsTableModelChanged);
        QSignalSpy bChanged(&b, &KxSeatsTable::seatsTableModelChanged);

        b.setSeatsTableModel(moved);
        QCOMPARE(bChanged.count(), 1);
        QCOMPARE(bChanged.at(0).at(0).value<KXSeatsModel*>(), moved.data());
        QCOMPARE(aChanged.count(), 1);
        QVERIFY(!a->seatsTableModel());
        // The old owner is destroyed while the model lives on in b. If it still counted the model
        // as its own, the deferred deletes would take it away.
        a.reset();
        runDeferredDeletes();
        QVERIFY(moved);
        QVERIFY(!bOld);
        QCOMPARE(compact(b.ToJson()), kTwoStudents);

        // Setting the model that is already there does nothing and sends no signal.
        b.setSeatsTableModel(moved);
        QCOMPARE(bChanged.count(), 1);

        // An evaluation's chart belongs to the evaluation; a template does not take it.
        QObject evaluation;
        // This model has a parent that frees it. Taking it over would give it two owners, so b
        // keeps its own model and stays silent.
        auto* evaluationChart = new KXSeatsModel(&evaluation);
        b.setSeatsTableModel(evaluationChart);
        QCOMPARE(b.seatsTableModel(), moved.data());
        QCOMPARE(bChanged.count(), 1);

        // Setting null gives up the model, which is then freed, since no other template has taken
        // it.
        b.setSeatsTableModel(nullptr);
        QCOMPARE(bChanged.count(), 2);
        runDeferredDeletes();
        QVERIFY(!moved);
    }

    void destroyingTheTemplateFreesItsModel()
    {
        auto table = std::make_unique<KxSeatsTable>();
        table->ResetToDefault();
        QPointer<KXSeatsModel> model = table->seatsTableModel();
        table.reset();
        runDeferredDeletes();
        QVERIFY(!model);
    }
};

// The deferred deletes need an application object but no display, so the variant without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestKxSeatsTable)
#include "tst_kxseatstable.moc"
