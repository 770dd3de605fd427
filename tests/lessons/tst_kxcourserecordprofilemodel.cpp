/*
 * Feeds hand-made records to the model's Reload and checks both what it announces and what it
 * hands out: the order and ranges of its row signals, and the profiles reached through
 * firstProfile() and the roles 257 and 258. Records travel as shared pointers, so the tests can
 * compare them by identity and see a value written through a profile arrive in the record itself.
 * Each test builds its own model, so no state passes from one to the next.
 */
#include "lessons/kxcourserecordprofilemodel.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {
using RecordPtr = QSharedPointer<KxCourseRecordInfo>;

// The time is fixed and the course id null unless given, so records differ only in what a test
// asks for. The finished flag decides whether Reload keeps the record.
RecordPtr record(const QString& name, bool finished, bool isPrivate = true, QUuid course = QUuid())
{
    auto info = RecordPtr::create();
    info->recordName = name;
    info->recordUpdateDateTime = QDateTime(QDate(2026, 6, 1), QTime(9, 30));
    info->courseGuid = course;
    info->isFinish = finished;
    info->isPrivate = isPrivate;
    return info;
}

// The signals of the model, in order, as "removed a-b" and "inserted a-b".
QStringList sequence(QSignalSpy& removed, QSignalSpy& inserted, const QList<char>& order)
{
    // A spy knows only the order of its own signal, so the letters in order tell how the two
    // interleave and each spy keeps its own counter. With order r, i, i the result takes
    // removed[0], inserted[0] and inserted[1]. Arguments 1 and 2 of a row signal are its first and
    // last row; argument 0 is the parent.
    QStringList out;
    int r = 0;
    int i = 0;
    for (char kind : order) {
        QSignalSpy& spy = kind == 'r' ? removed : inserted;
        const int at = kind == 'r' ? r++ : i++;
        out << QStringLiteral("%1 %2-%3")
                   .arg(kind == 'r' ? "removed" : "inserted")
                   .arg(spy.at(at).at(1).toInt())
                   .arg(spy.at(at).at(2).toInt());
    }
    return out;
}
} // namespace

// The finished records of one lesson as QML lists them.
class TestKxCourseRecordProfileModel : public QObject {
    Q_OBJECT

private slots:
    // Empty stays silent; a reload removes the old rows once, then adds the finished records one by
    // one in the given order.
    void reloadSignalSequence()
    {
        KxCourseRecordProfileModel model;
        // The tester follows the model's signals and turns a breach of the item model rules into a
        // test failure, even where no line below looks for it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<char> order;
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] { order << 'r'; });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { order << 'i'; });

        model.Reload({});
        QCOMPARE(order.size(), 0);

        model.Reload({ record("a", true), record("b", true) });
        QCOMPARE(sequence(removed, inserted, order), QStringList({ "inserted 0-0", "inserted 1-1" }));

        // Both spies and the letters are cleared together: a letter left over would make
        // sequence() read past the end of a spy.
        removed.clear();
        inserted.clear();
        order.clear();
        const auto first = record("first", true);
        const auto third = record("third", true);
        // The unfinished record in the middle takes no row, so the third record lands on row 1.
        model.Reload({ first, record("second", false), third });
        QCOMPARE(sequence(removed, inserted, order),
            QStringList({ "removed 0-1", "inserted 0-0", "inserted 1-1" }));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.firstProfile()->recordInfo(), first);
        QCOMPARE(
            model.data(model.index(1), 258).value<KxCourseRecordProfileModel::ProfilePtr>()->recordInfo(),
            third);
        QCOMPARE(model.data(model.index(1), 257).value<QObject*>()->property("recordName").toString(),
            QString("third"));
        // Row 2 is one past the end, and 259 is one past the roles the model names; each must give
        // an invalid variant.
        QVERIFY(!model.data(model.index(2), 257).isValid());
        QVERIFY(!model.data(model.index(-1, 0), 257).isValid());
        QVERIFY(!model.data(model.index(0), 259).isValid());
        QCOMPARE(model.roleNames().value(257), QByteArray("courseRecordProfile"));
        QCOMPARE(model.roleNames().value(258), QByteArray("courseRecordProfilePtr"));

        // A record list without a finished record empties the model.
        model.Reload({ record("draft", false) });
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.firstProfile());
    }

    void firstProfileOfAnEmptyModel()
    {
        KxCourseRecordProfileModel model;
        QVERIFY(model.firstProfile().isNull());
        QCOMPARE(model.rowCount(), 0);
    }

    // The profile writes the record its holders share, in memory; each change is announced once.
    void sharedValues_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("canShared") << QByteArray("canShared") << QVariant(false);
        QTest::newRow("recordName") << QByteArray("recordName") << QVariant("改名");
        QTest::newRow("updateDataTime")
            << QByteArray("updateDataTime") << QVariant(QDateTime(QDate(2027, 1, 2), QTime(3, 4)));
        QTest::newRow("recordGuid") << QByteArray("recordGuid") << QVariant(QUuid::createUuid());
    }
    void sharedValues()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        const auto info = record("记录", true, true, QUuid::createUuid());
        KxCourseRecordProfileModel model;
        model.Reload({ info });
        KxCourseRecordProfile* profile = model.firstProfile().data();
        const QMetaProperty meta
            = profile->metaObject()->property(profile->metaObject()->indexOfProperty(property.constData()));
        // The notify signal is looked up from the property, so one test body serves all four rows.
        QSignalSpy changed(profile, meta.notifySignal());
        QVERIFY(profile->setProperty(property.constData(), value));
        // Writing the same value again succeeds but must stay silent, hence one signal for two
        // writes. The first write counts as a change because each row's value differs from what
        // the record was built with.
        QVERIFY(profile->setProperty(property.constData(), value));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first(), value);
        // Another holder of the record sees the change.
        KxCourseRecordProfile other;
        other.setRecordInfo(info);
        QCOMPARE(other.property(property.constData()), value);
        // canShared carries isPrivate as it stands, not its opposite: writing false leaves
        // isPrivate false.
        if (property == "canShared")
            QVERIFY(!info->isPrivate);
        if (property == "recordGuid")
            QCOMPARE(info->courseGuid, value.toUuid());
    }

    // Every profile of a lesson names the lesson; profiles of an earlier reload leave the list.
    void profilesBelongToTheLesson()
    {
        const QUuid lesson = QUuid::createUuid();
        KxCourseRecordProfileModel model;
        model.Reload({ record("a", true, true, lesson), record("b", true, false, lesson) });
        // This shared pointer keeps the old profile alive after the next Reload, so its name can
        // still be read below.
        const auto before = model.firstProfile();
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(
                model.data(model.index(row), 257).value<QObject*>()->property("recordGuid").toUuid(), lesson);
        QVERIFY(before->canShared());
        QVERIFY(
            !model.data(model.index(1), 258).value<KxCourseRecordProfileModel::ProfilePtr>()->canShared());
        model.Reload({ record("c", true, true, lesson) });
        QVERIFY(model.firstProfile() != before);
        QCOMPARE(before->recordName(), QString("a"));
    }
};

QTEST_GUILESS_MAIN(TestKxCourseRecordProfileModel)
#include "tst_kxcourserecordprofilemodel.moc"
