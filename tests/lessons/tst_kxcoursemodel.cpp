#include "evaluation/logreader.h"
#include "lessonfixture.h"
#include "lessons/kxcoursemodel.h"

#include <QAbstractItemModelTester>

using namespace LessonFixture;

// The lesson list's part that the lesson tables fill: append, Update, remove and Clear.
class TestKxCourseModel : public QObject {
    Q_OBJECT
    KxCourseModel* model = KxCourseModel::instance();

private slots:
    void init() { model->Clear(); }

    void clear_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << 0;
        QTest::newRow("three rows") << 3;
    }
    void clear()
    {
        QFETCH(int, rows);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < rows; ++i)
            model->append(lesson(QString::number(i), 1));
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        LogReader::Mark mark;
        model->Clear();
        QCOMPARE(mark.since(), QStringList { "KxCourseModel::Clear, " });
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(removed.count(), rows ? 1 : 0);
        if (rows) {
            QCOMPARE(removed.first().at(1).toInt(), 0);
            QCOMPARE(removed.first().at(2).toInt(), rows - 1);
        }
    }

    void rolesAndBounds()
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = lesson("a", 1);
        model->append(QList<KxCourseModel::LessonPtr> { a, lesson("b", 1) });
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->roleNames().value(257), QByteArray("courseItem"));
        QCOMPARE(model->roleNames().value(258), QByteArray("courseItemPtr"));
        QCOMPARE(model->data(model->index(0), 257).value<QObject*>(), a.data());
        QCOMPARE(model->data(model->index(0), 258).value<KxCourseModel::LessonPtr>(), a);
        QVERIFY(!model->data(model->index(0), 259).isValid());
        QVERIFY(!model->data(model->index(2, 0), 257).isValid());
        QVERIFY(!model->data(model->index(-1, 0), 257).isValid());
    }

    void updateCopiesFieldsOnly()
    {
        auto row = lesson("旧", 7);
        row->setNeedUpload(true);
        row->setOnlyInHere(true);
        row->setIsPrivate(true);
        row->setUploadStatus("kUploadFailed");
        auto twin = lesson("twin", 7);
        twin->setId(row->id());
        model->append(row);
        model->append(twin);

        auto given = lesson("新", 9);
        given->setId(row->id());
        given->setAsOpenClass(true);
        given->setIsFavorite(true);
        given->setSubject("物理");
        given->setCreatorName("王五");
        given->setCreateDateTime(QDateTime(QDate(2020, 1, 1), QTime(1, 1)));
        given->setNeedUpload(false);
        given->setOnlyInHere(false);
        given->setIsPrivate(false);
        auto stranger = lesson("无关", 1);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy favorite(row.data(), &KxCourseDetails::isFavoriteChanged);
        model->Update({ given, stranger });

        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->at(0), row);
        QCOMPARE(row->courseName(), QStringLiteral("新"));
        QCOMPARE(row->subject(), QStringLiteral("物理"));
        QCOMPARE(row->creatorName(), QStringLiteral("王五"));
        QCOMPARE(row->createDateTime(), given->createDateTime());
        QVERIFY(row->asOpenClass());
        QVERIFY(row->isFavorite());
        QCOMPARE(favorite.count(), 1);
        QVERIFY(row->needUpload());
        QVERIFY(row->onlyInHere());
        QVERIFY(row->isPrivate());
        QCOMPARE(row->creatorId(), 7);
        QCOMPARE(row->uploadStatus(), QStringLiteral("kUploadFailed"));
        QCOMPARE(twin->courseName(), QStringLiteral("twin")); // only the first row of an id
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void removeFirstRowOfEachId()
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = lesson("a", 1);
        auto b = lesson("b", 1);
        auto a2 = lesson("a2", 1);
        a2->setId(a->id());
        model->append({ a, b, a2 });
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        model->remove({ a->id(), QUuid::createUuid() });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->at(0), b);
        QCOMPARE(model->at(1), a2);
    }

    // Rows are found by the id their lesson has now: an id set after the lesson joined the list,
    // a removal before, a twin that becomes the first row of its id.
    void rowsAreFoundByTheirCurrentId()
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = lesson("a", 1);
        auto b = lesson("b", 1);
        auto c = lesson("c", 1);
        auto twin = lesson("twin", 1);
        twin->setId(a->id());
        model->append({ a, b, c, twin });
        QCOMPARE(model->indexOf(twin.data()), 0);

        const QUuid renamed = QUuid::createUuid();
        const QUuid old = c->id();
        c->setId(renamed);
        QCOMPARE(model->indexOf(c.data()), 2);
        model->remove({ old });
        QCOMPARE(model->rowCount(), 4);

        model->remove({ a->id(), renamed });
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->at(0), b);
        QCOMPARE(model->at(1), twin);
        QCOMPARE(model->indexOf(twin.data()), 1);

        auto given = lesson("新", 1);
        given->setId(a->id());
        model->Update({ given });
        QCOMPARE(twin->courseName(), QStringLiteral("新"));
        QCOMPARE(a->courseName(), QStringLiteral("a"));

        // A slot that empties the list while rows are being removed: the rest are looked up again.
        auto d = lesson("d", 1);
        model->append(d);
        const auto connection = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            disconnect(model, &QAbstractItemModel::rowsRemoved, this, nullptr);
            model->remove({ model->at(0)->id() });
        });
        model->remove({ d->id(), twin->id() });
        QCOMPARE(model->rowCount(), 0);
        disconnect(connection);
    }
};

QTEST_GUILESS_MAIN(TestKxCourseModel)
#include "tst_kxcoursemodel.moc"
