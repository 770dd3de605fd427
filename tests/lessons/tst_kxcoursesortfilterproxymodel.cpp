#include "lessonfixture.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesortfilterproxymodel.h"

#include <QAbstractItemModelTester>

using namespace LessonFixture;

namespace {
// The course names of the view's rows, in view order.
QStringList shown(const QAbstractItemModel& view)
{
    QStringList out;
    for (int row = 0; row < view.rowCount(); ++row)
        out << qobject_cast<KxCourseDetails*>(view.index(row, 0).data(257).value<QObject*>())->courseName();
    return out;
}
} // namespace

// The home page's view of the lesson list: newest first, optionally only the favourites.
class TestKxCourseSortFilterProxyModel : public QObject {
    Q_OBJECT
    KxCourseModel* model = KxCourseModel::instance();
    std::unique_ptr<KxCourseSortFilterProxyModel> view;

    // name@minute: the lesson's creation time in minutes after a fixed moment; "*" marks a favourite.
    void fill(const QStringList& lessons)
    {
        const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
        QList<KxCourseModel::LessonPtr> list;
        for (const QString& entry : lessons) {
            const QStringList parts = entry.split('@');
            QString name = parts.at(0);
            const bool favorite = name.endsWith('*');
            if (favorite)
                name.chop(1);
            auto l = lesson(name, 1);
            l->setCreateDateTime(base.addSecs(60 * parts.at(1).toInt()));
            l->setIsFavorite(favorite);
            list << l;
        }
        model->append(list);
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        KxAccountDetails::instance()->setAccountId(freshAccount());
    }
    void init()
    {
        model->Clear();
        // As the home page sets it up.
        view = std::make_unique<KxCourseSortFilterProxyModel>();
        view->setSourceModel(model);
        view->setSortRole(257);
        view->sort(0, Qt::AscendingOrder);
    }
    void cleanup() { view.reset(); }

    void order_data()
    {
        QTest::addColumn<QStringList>("lessons");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("newest first")
            << QStringList({ "a@1", "b@3", "c@2" }) << QStringList({ "b", "c", "a" });
        QTest::newRow("equal times keep the list order")
            << QStringList({ "a@5", "b@5", "c@5", "d@5" }) << QStringList({ "a", "b", "c", "d" });
        QTest::newRow("mixed") << QStringList({ "a@1", "b@2", "c@1", "d@2", "e@3" })
                               << QStringList({ "e", "b", "d", "a", "c" });
        QTest::newRow("empty") << QStringList() << QStringList();
    }
    void order()
    {
        QFETCH(QStringList, lessons);
        QFETCH(QStringList, expected);
        QAbstractItemModelTester tester(view.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fill(lessons);
        QCOMPARE(shown(*view), expected);
        // Rebuilt from scratch (a reload) the order is the same.
        model->Clear();
        fill(lessons);
        QCOMPARE(shown(*view), expected);
    }

    void favoriteFilter()
    {
        QAbstractItemModelTester tester(view.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fill({ "a*@1", "b@2", "c*@3", "d@3" });
        QVERIFY(!view->filterFavorite());
        // A page made later reads the flag from the view.
        QSignalSpy flipped(view.get(), &KxCourseSortFilterProxyModel::filterFavoriteChanged);
        view->setFilterFavorite();
        QVERIFY(view->filterFavorite());
        QCOMPARE(view->property("filterFavorite").toBool(), true);
        QCOMPARE(flipped.count(), 1);
        QCOMPARE(flipped.first().first().toBool(), true);
        QCOMPARE(shown(*view), QStringList({ "c", "a" }));
        // Rows that join while the filter is on are placed and filtered at once.
        fill({ "e*@0", "f@9" });
        QCOMPARE(shown(*view), QStringList({ "c", "a", "e" }));
        view->setFilterFavorite();
        QCOMPARE(shown(*view), QStringList({ "f", "c", "d", "b", "a", "e" }));
    }

    // A favourite marked on the list shows in a filtered view at the next toggle, not before.
    void changedFavoriteShowsAtTheNextToggle()
    {
        fill({ "a@1", "b@2" });
        view->setFilterFavorite();
        QCOMPARE(shown(*view), QStringList());
        model->changeFavorite(model->at(0).data());
        QCOMPARE(shown(*view), QStringList());
        view->setFilterFavorite();
        view->setFilterFavorite();
        QCOMPARE(shown(*view), QStringList({ "a" }));
    }
};

QTEST_GUILESS_MAIN(TestKxCourseSortFilterProxyModel)
#include "tst_kxcoursesortfilterproxymodel.moc"
