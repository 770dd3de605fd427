/*
 * Checks the seating model through its JSON text, its roles and the signals it sends. Numbers stay
 * in memory as they were read and edits leave them alone, while writing numbers the non-blank
 * seats from 1 in list order and leaves the number out of blank ones. Most expected values follow
 * from that difference between memory and text. Each test and data row gets a new model, watched
 * by Qt's model tester, which reports row changes that break the rules for item models.
 */
#include "support/testsupport.h"
#include "templates/kxseatsmodel.h"
#include "templatetestutil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace TemplateTest;

namespace {
// Numbers 5, 9 and 2 on the non-blank seats, blanks between them.
const QByteArray kOutOfOrder
    = R"({"lecternPosition":2,"seats":[)"
      R"({"actionCount":1,"isBlank":false,"level":2,"name":"甲","number":5,"sex":1},)"
      R"({"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0},)"
      R"({"actionCount":0,"isBlank":false,"level":0,"name":"乙","number":9,"sex":2},)"
      R"({"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0},)"
      R"({"actionCount":3,"isBlank":false,"level":1,"name":"丙","number":2,"sex":1}]})";
// The chart above as it is written: 5, 9 and 2 become 1, 2 and 3 by position, and everything else
// stays the same.
const QByteArray kRenumbered
    = R"({"lecternPosition":2,"seats":[)"
      R"({"actionCount":1,"isBlank":false,"level":2,"name":"甲","number":1,"sex":1},)"
      R"({"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0},)"
      R"({"actionCount":0,"isBlank":false,"level":0,"name":"乙","number":2,"sex":2},)"
      R"({"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0},)"
      R"({"actionCount":3,"isBlank":false,"level":1,"name":"丙","number":3,"sex":1}]})";

QVariant value(const KXSeatsModel& model, int row, int role)
{
    return model.data(model.index(row, 0), role);
}

// The numbers held in memory, in row order, with 0 for a seat that has none.
QList<int> numbers(const KXSeatsModel& model)
{
    QList<int> found;
    for (int row = 0; row < model.rowCount(); ++row)
        found << value(model, row, KXSeatsModel::NumberRole).toInt();
    return found;
}

// The first row of each dataChanged signal, in the order sent. A signal for a range of rows would
// show only its first, so the lists compared with this expect one signal per changed seat.
QList<int> changedRows(const QSignalSpy& spy)
{
    QList<int> rows;
    for (const QList<QVariant>& call : spy)
        rows << call.at(0).toModelIndex().row();
    return rows;
}

void read(KXSeatsModel& model, const QByteArray& text)
{
    model.fromJson(parse(text).object());
}

// QJsonObject keeps its keys sorted, so the exact text can be compared as long as the expected
// constants list their keys in that order too.
QByteArray written(const KXSeatsModel& model)
{
    return compact(QJsonDocument(model.toJson()));
}
} // namespace

class TestKXSeatsModel : public TemplateTest::TestCase {
    Q_OBJECT
private slots:
    void initTestCase() { KXSeatsModel::registerTypes(); }
    void init()
    {
        startTest();
        m_model = std::make_unique<KXSeatsModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        // The tester watches the model, so it goes first.
        m_tester.reset();
        m_model.reset();
        finishTest();
    }

    // Each row gives a document, the first seat as held in memory and the text written afterwards.
    // The two may differ in the number: the first row reads 5 and writes 1.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("lectern");
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariantMap>("firstSeat");
        QTest::addColumn<QByteArray>("written");
        // Builds a map with the same six keys that get() returns, so the two can be compared
        // whole.
        const auto seat = [](bool blank, int number, const QString& name, int sex, int level, int actions) {
            return QVariantMap { { "isBlank", blank }, { "number", number }, { "name", name }, { "sex", sex },
                { "level", level }, { "actionCount", actions } };
        };
        QTest::newRow("numbers kept on reading")
            << kOutOfOrder << 2 << 5 << seat(false, 5, "甲", 1, 2, 1) << kRenumbered;
        QTest::newRow("missing keys") << QByteArray("{}") << 0 << 0 << QVariantMap()
                                      << QByteArray(R"({"lecternPosition":0,"seats":[]})");
        // A seat without keys is read as occupied, not blank, with number 0. Being occupied, it is
        // then written with number 1.
        QTest::newRow("seat without keys")
            << QByteArray(R"({"lecternPosition":1,"seats":[{}]})") << 1 << 1 << seat(false, 0, "", 0, 0, 0)
            << QByteArray(
                   R"({"lecternPosition":1,"seats":[{"actionCount":0,"isBlank":false,"level":0,"name":"",)"
                   R"("number":1,"sex":0}]})");
        // Values of the wrong type are not converted: the strings "2", "true" and "3" and the name
        // 4 all fall back to the defaults.
        QTest::newRow("wrong types")
            << QByteArray(
                   R"({"lecternPosition":"2","seats":[{"isBlank":"true","number":"3","name":4,"sex":"1",)"
                   R"("level":null,"actionCount":true}]})")
            << 0 << 1 << seat(false, 0, "", 0, 0, 0)
            << QByteArray(
                   R"({"lecternPosition":0,"seats":[{"actionCount":0,"isBlank":false,"level":0,"name":"",)"
                   R"("number":1,"sex":0}]})");
        // The lectern position is read even when the seats can't be.
        QTest::newRow("seats not an array")
            << QByteArray(R"({"lecternPosition":2,"seats":{"isBlank":true}})") << 2 << 0 << QVariantMap()
            << QByteArray(R"({"lecternPosition":2,"seats":[]})");
        // The element 7 becomes a default seat instead of being dropped, so the seats after it
        // keep their positions.
        QTest::newRow("element not an object")
            << QByteArray(R"({"seats":[7,{"isBlank":true,"number":4}]})") << 0 << 2
            << seat(false, 0, "", 0, 0, 0)
            << QByteArray(
                   R"({"lecternPosition":0,"seats":[{"actionCount":0,"isBlank":false,"level":0,"name":"",)"
                   R"("number":1,"sex":0},{"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0}]})");
        // The number 4 stays in memory but is left out of the text, because the seat is blank.
        QTest::newRow("blank seat keeps the number it was read with")
            << QByteArray(R"({"seats":[{"isBlank":true,"number":4}]})") << 0 << 1
            << seat(true, 4, "", 0, 0, 0)
            << QByteArray(
                   R"({"lecternPosition":0,"seats":[{"actionCount":0,"isBlank":true,"level":0,"name":"","sex":0}]})");
    }

    // Reading replaces the whole list in one removal and at most one insertion.
    void reading()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, count);
        QFETCH(QVariantMap, firstSeat);
        // Starting from the full default chart guarantees that there are rows to remove. The spies
        // come after it so that its own signals are not counted.
        m_model->resetToDefault();
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        read(*m_model, document);
        QCOMPARE(removed.count(), 1);
        // An empty chart must not announce an insertion, as there is no valid row range for one.
        QCOMPARE(inserted.count(), count > 0 ? 1 : 0);
        if (count > 0) {
            // All seats arrive in one batch, for example rows 0 to 4 for a chart of five.
            QCOMPARE(inserted.at(0).at(1).toInt(), 0);
            QCOMPARE(inserted.at(0).at(2).toInt(), count - 1);
        }
        QTEST(int(m_model->lecternPos()), "lectern");
        QCOMPARE(m_model->rowCount(), count);
        // Skipped for an empty chart, where get(0) would return its six keys with invalid values,
        // not an empty map.
        if (count > 0)
            QCOMPARE(m_model->get(0), firstSeat);
        QTEST(written(*m_model), "written");
    }

    // The first writing renumbers. After that, reading and writing must change nothing, so a chart
    // that is saved repeatedly keeps the same text.
    void roundTripGivesTheSameText()
    {
        read(*m_model, kOutOfOrder);
        KXSeatsModel copy;
        copy.fromJson(m_model->toJson());
        QCOMPARE(written(copy), kRenumbered);
        read(*m_model, kRenumbered);
        QCOMPARE(written(*m_model), kRenumbered);
    }

    void resetToDefault()
    {
        // This chart has its lectern at position 2, so the reset to the centre is a real change
        // and must be signalled once.
        read(*m_model, kOutOfOrder);
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy lectern(m_model.get(), &KXSeatsModel::lecternPosChanged);
        m_model->resetToDefault();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        // Rows 0 to 87, the 88 seats of the default chart.
        QCOMPARE(inserted.at(0).at(2).toInt(), 87);
        QCOMPARE(lectern.count(), 1);
        QCOMPARE(lectern.at(0).at(0).value<KXSeatsModel::KXLecternPosition>(), KXSeatsModel::LecternCenter);
        QCOMPARE(m_model->rowCount(), 88);
        for (int row = 0; row < 88; ++row) {
            QCOMPARE(value(*m_model, row, KXSeatsModel::IsBlankRole).toBool(), true);
            QCOMPARE(value(*m_model, row, KXSeatsModel::NumberRole).toInt(), 0);
        }
        const QJsonObject document = m_model->toJson();
        QCOMPARE(document.value("lecternPosition").toInt(), 1);
        const QJsonArray seats = document.value("seats").toArray();
        QCOMPARE(seats.size(), 88);
        // Blank seats are written without the key "number".
        for (const QJsonValue& seat : seats)
            QCOMPARE(
                seat.toObject().keys(), (QStringList { "actionCount", "isBlank", "level", "name", "sex" }));
    }

    // Each setter sends one signal for its seat, and none of them gives the seat a number, even
    // when it stops being blank.
    void editingNeverRenumbers()
    {
        m_model->resetToDefault();
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->setIsBlank(3, false);
        m_model->setStudentName(3, "丁");
        m_model->setSex(3, 2);
        m_model->setLevel(3, 1);
        m_model->setIsBlank(4, true); // unchanged, still announced
        QCOMPARE(changedRows(changed), (QList<int> { 3, 3, 3, 3, 4 }));
        QCOMPARE(m_model->get(3),
            (QVariantMap { { "isBlank", false }, { "number", 0 }, { "name", "丁" }, { "sex", 2 },
                { "level", 1 }, { "actionCount", 0 } }));
        // Numbers come with writing and reading again.
        QCOMPARE(m_model->getIndexByNumber(1), -1);
        // Seat 3 is the only occupied one, so writing gives it number 1 and reading brings that
        // number into memory.
        read(*m_model, written(*m_model));
        QCOMPARE(m_model->getIndexByNumber(1), 3);
        QCOMPARE(m_model->getIndexByNumber(0), 0); // the first blank seat

        // Rows just before and just after the 88 seats are ignored without a signal, so the count
        // stays at the five from above.
        for (int outside : { -1, 88 }) {
            m_model->setIsBlank(outside, false);
            m_model->setSex(outside, 1);
            m_model->setLevel(outside, 1);
            m_model->setStudentName(outside, "x");
        }
        QCOMPARE(changed.count(), 5);
    }

    // The chart has rows of eight. Filling starts at the given seat and goes back to the start of
    // its row, so 13 fills 13 down to 8. The lists give the order of the signals, not just the set
    // of seats.
    void setSeats_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("filled");
        QTest::newRow("middle of the second row") << 13 << QList<int> { 13, 12, 11, 10, 9, 8 };
        QTest::newRow("start of a row") << 16 << QList<int> { 16 };
        QTest::newRow("end of the first row") << 7 << QList<int> { 7, 6, 5, 4, 3, 2, 1, 0 };
        // The row of seat 21 starts at 16. Seats 19 and 17 are occupied beforehand by the test, so
        // 21, 20, 18 and 16 remain.
        QTest::newRow("already filled seats left alone") << 21 << QList<int> { 21, 20, 18, 16 };
        QTest::newRow("last seat") << 87 << QList<int> { 87, 86, 85, 84, 83, 82, 81, 80 };
        QTest::newRow("-1") << -1 << QList<int>();
        QTest::newRow("seat count") << 88 << QList<int>();
    }

    void setSeats()
    {
        QFETCH(int, index);
        QFETCH(QList<int>, filled);
        m_model->resetToDefault();
        // Two occupied seats with different sex values, 2 for seat 19 and the default 0 for seat
        // 17, show whether setSeats overwrites seats that are already taken.
        m_model->setIsBlank(19, false);
        m_model->setSex(19, 2);
        m_model->setIsBlank(17, false);
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->setSeats(index);
        QCOMPARE(changedRows(changed), filled);
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const bool wasFilled = row == 19 || row == 17;
            const bool nowFilled = filled.contains(row);
            QCOMPARE(value(*m_model, row, KXSeatsModel::IsBlankRole).toBool(), !(wasFilled || nowFilled));
            // A newly filled seat gets sex 1, while the two occupied before keep 2 and 0.
            QCOMPARE(value(*m_model, row, KXSeatsModel::SexRole).toInt(), row == 19 ? 2 : nowFilled ? 1 : 0);
            QCOMPARE(value(*m_model, row, KXSeatsModel::NumberRole).toInt(), 0);
        }
    }

    // Number 7 occurs twice, in rows 1 and 2. Every search by number stops at the first match, so
    // row 2 is never reached.
    void actionsAndLookupsTakeTheFirstSeatOfANumber()
    {
        read(*m_model,
            R"({"seats":[{"number":3,"name":"a"},{"number":7,"name":"b","sex":2},{"number":7,"name":"c"}]})");
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->addActionOnSeat(7);
        QCOMPARE(changedRows(changed), QList<int> { 1 });
        // The signal names all six roles, not only the action count.
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>().size(), 6);
        QCOMPARE(value(*m_model, 1, KXSeatsModel::ActionCountRole).toInt(), 1);
        QCOMPARE(value(*m_model, 2, KXSeatsModel::ActionCountRole).toInt(), 0);
        // No seat has number 8, so nothing changes and no signal is sent.
        m_model->addActionOnSeat(8);
        QCOMPARE(changed.count(), 1);

        m_model->removeActionOnSeat(3);
        m_model->removeActionOnSeat(8);
        // Row 1 comes from the action added earlier and row 0 from the removal. The removal for
        // number 8 adds nothing.
        QCOMPARE(changedRows(changed), (QList<int> { 1, 0 }));
        // The count has no lower bound at zero: one removal from a seat without actions gives -1.
        QCOMPARE(value(*m_model, 0, KXSeatsModel::ActionCountRole).toInt(), -1);

        QCOMPARE(m_model->getIndexByNumber(7), 1);
        QCOMPARE(m_model->getIndexByNumber(8), -1);
        QCOMPARE(m_model->studentNameByNumber(7), QStringLiteral("b"));
        QCOMPARE(m_model->studentNameByNumber(8), QString());
        QCOMPARE(m_model->seatByNumber(7).sex, 2);
        // An unknown number gives a blank seat with default values, so callers can tell it from an
        // occupied one by isBlank.
        const KXSeat none = m_model->seatByNumber(8);
        QVERIFY(none.isBlank);
        QCOMPARE(none.number, 0);
        QCOMPARE(none.name, QString());
        QCOMPARE(none.actionCount, 0);
    }

    void getOutsideTheList_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("-1") << -1;
        QTest::newRow("count") << 3;
    }

    // Outside the list, get() still returns all six keys but with invalid values, so code that
    // looks up a key finds it there. Unknown roles give an invalid value as well.
    void getOutsideTheList()
    {
        QFETCH(int, row);
        read(*m_model, R"({"seats":[{},{},{}]})");
        const QVariantMap values = m_model->get(row);
        QCOMPARE(values.keys(), (QStringList { "actionCount", "isBlank", "level", "name", "number", "sex" }));
        for (const QVariant& v : values)
            QVERIFY(!v.isValid());
        QVERIFY(!value(*m_model, 0, Qt::DisplayRole).isValid());
        QVERIFY(!value(*m_model, 0, KXSeatsModel::ActionCountRole + 1).isValid());
    }

    void roleNames()
    {
        // The roles start at Qt::UserRole + 1, which is 257. Views that bind to these names depend
        // on the spelling.
        QCOMPARE(m_model->roleNames(),
            (QHash<int, QByteArray> { { 257, "isBlank" }, { 258, "number" }, { 259, "name" }, { 260, "sex" },
                { 261, "level" }, { 262, "actionCount" } }));
    }

    // Clearing an empty model sends nothing, since there is no row range to announce. Clearing
    // five seats removes rows 0 to 4 at once and leaves the lectern where the chart had put it.
    void clearKeepsTheLectern()
    {
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        m_model->clear();
        QCOMPARE(removed.count(), 0);
        read(*m_model, kOutOfOrder);
        m_model->clear();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 4);
        QCOMPARE(m_model->lecternPos(), KXSeatsModel::LecternRight);
    }

    void load()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("seats.json");
        QVERIFY(TestSupport::writeFile(path, kOutOfOrder));
        const int before = logLines().size();
        m_model->load(path);
        QCOMPARE(written(*m_model), kRenumbered);
        // Read after the text was written, so this also shows that writing leaves the numbers in
        // memory alone.
        QCOMPARE(numbers(*m_model), (QList<int> { 5, 0, 9, 0, 2 }));
        QCOMPARE(logLines().size(), before);
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing") << "none.json" << QByteArray() << "座次文件不存在:";
        // A folder passes the check for existence and fails only on opening, which leads to a
        // different message than a missing file.
        QTest::newRow("unreadable (a folder)") << "folder" << QByteArray() << "打开文件失败";
        QTest::newRow("broken JSON") << "broken.json" << QByteArray(R"({"seats":[)")
                                     << "json指标文件解析出错";
        // Valid JSON that is not an object is reported in the same way as text that can't be
        // parsed.
        QTest::newRow("array") << "array.json" << QByteArray(R"([{"isBlank":true}])")
                               << "json指标文件解析出错";
    }

    // A failed load leaves no seats behind, not even the earlier ones, but keeps the lectern
    // position and sends no signal for it. It logs exactly one line.
    void loadFailures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = makeInput(dir, file, content);
        read(*m_model, kOutOfOrder);
        QSignalSpy lectern(m_model.get(), &KXSeatsModel::lecternPosChanged);
        const int before = logLines().size();

        m_model->load(path);

        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(m_model->lecternPos(), KXSeatsModel::LecternRight);
        QCOMPARE(lectern.count(), 0);
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.size(), 1);
        // Only the message for a missing file ends with the path.
        if (file == "none.json")
            logged += path;
        QCOMPARE(lines.first(), "KXSeatsModel::load, " + logged);
    }

private:
    // The tester is declared after the model, so it is also destroyed first if cleanup() did not
    // run.
    std::unique_ptr<KXSeatsModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QTEST_GUILESS_MAIN(TestKXSeatsModel)
#include "tst_kxseatsmodel.moc"
