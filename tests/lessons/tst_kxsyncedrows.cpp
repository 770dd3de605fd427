#include "account/kxaccountdetails.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/lessonfixture.h"
#include "platform/cirrolink/indicator.h"
#include "templates/kxindicatordbhelper.h"

#include <QtTest>

#include <functional>

using namespace LessonFixture;

namespace {

const int kSignedIn = 7;

// One row of a page: the item's name as that row gives it, and whether the row offers the item.
struct PageRow {
    QUuid id;
    QString name;
    bool available;
};

template <class Info> velmora::SharedPointer<Info> templateRow(const PageRow& r)
{
    velmora::SharedPointer<Info> row;
    velmora::CreateItem(row.out());
    row->setGuid(r.id);
    row->setName(r.name);
    row->setCreateAccountName(QStringLiteral("云端"));
    row->setContents(QStringLiteral("[{\"name\":\"%1\"}]").arg(r.name));
    row->setCreateTime(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    row->setUpdateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    row->setLevel(3);
    row->setAvailable(r.available);
    return row;
}

template <class Info>
velmora::SharedPointer<velmora::SyncPagedListOf<Info>> templatePage(const QList<PageRow>& rows)
{
    QVector<velmora::SharedPointer<Info>> items;
    for (const PageRow& r : rows)
        items.append(templateRow<Info>(r));
    velmora::SharedPointer<velmora::SyncPagedListOf<Info>> p;
    velmora::CreateItem(p.out());
    p->setItems(items);
    return p;
}

// One kind of synchronised item as its table stores it: the merge of a page, the stored name of an
// item, and the one local value of a stored row that no merge writes (a template's default flag, a
// lesson's favourite mark).
struct Kind {
    QString table;
    std::function<bool(int account, const QList<PageRow>&)> merge;
    std::function<void(int account, const QUuid&)> markLocally;
    QString localColumn;
};

Kind kindNamed(const QString& name)
{
    const auto indicators = [](int type) {
        return [type](int account, const QList<PageRow>& rows) {
            KxIndicatorDBHelper table;
            table.setAccountId(account);
            return table.MergeSyncedIndicators(type, templatePage<velmora::SyncIndicatorInfo>(rows)) == 1;
        };
    };
    const auto setDefault = [](int type) {
        return [type](int account, const QUuid& id) {
            KxIndicatorDBHelper table;
            table.setAccountId(account);
            QVERIFY(table.SetDefault(type, id, true));
        };
    };
    if (name == "activity sets")
        return { "KxActivityIndicator", indicators(3), setDefault(3), "IsDefault" };
    if (name == "evaluation sets")
        return { "KxEvaluateIndicator", indicators(1), setDefault(1), "IsDefault" };
    if (name == "seating charts")
        return { "KxSeatsTable",
            [](int account, const QList<PageRow>& rows) {
                KxIndicatorDBHelper table;
                table.setAccountId(account);
                return table.MergeSyncedSeatTables(templatePage<velmora::SyncSeatTableInfo>(rows)) == 1;
            },
            setDefault(2), "IsDefault" };
    return { "KxCourse",
        [](int account, const QList<PageRow>& rows) {
            QVector<SharedPointer<SyncCourseInfo>> items;
            // Each lesson's one record keeps its id from page to page (the lesson's own, here).
            for (const PageRow& r : rows) {
                items.append(courseItem(r.id, r.name, kSignedIn, r.available,
                    { evaluation(kSignedIn, QUuid(), QStringLiteral("记录"), true, r.id) }));
                // The favourite mark is this machine's alone; the cloud's rows never carry it.
                items.last()->setIsCollect(false);
            }
            KxCourseDBHelper helper;
            helper.setAccountId(account);
            // As the signed-in account's own updater merges: into its tables and its list.
            return helper.Save(kSignedIn, page(items)) == 0;
        },
        [](int account, const QUuid& id) {
            KxCourseDBHelper helper;
            helper.setAccountId(account);
            QCOMPARE(helper.SetFavorite(id, true), 0);
        },
        "IsFavorite" };
}

QVariant storedValue(int account, const Kind& kind, const QUuid& id, const QString& column)
{
    const auto found
        = rows(account, QString("SELECT %1 FROM %2 WHERE Id = '%3'").arg(column, kind.table, id.toString()));
    return found.isEmpty() ? QVariant() : found.first().value(column);
}

QStringList listedLessons()
{
    QStringList names;
    for (int row = 0; row < KxCourseModel::instance()->rowCount(); ++row)
        names << KxCourseModel::instance()->at(row)->courseName();
    names.sort();
    return names;
}

} // namespace

// Pages of the cloud's synchronisation that name one item twice, merged into real account
// databases by each table that takes such pages.
class TestKxSyncedRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        KxAccountDetails::instance()->setAccountId(kSignedIn);
    }
    void init() { KxCourseModel::instance()->Clear(); }

    // The page is built from changes, so an item changed, withdrawn or offered again inside the
    // window comes once per change. Its later row decides, in this very merge; the page's other
    // item is stored with it, and the merge succeeds, so that the synchronisation moves on.
    void theLaterRowDecides_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("storedBefore"); // by an earlier page, and marked locally
        QTest::addColumn<QString>("rows"); // the item's rows in page order
        QTest::addColumn<bool>("storedAfter");
        for (const char* kind : { "activity sets", "evaluation sets", "seating charts", "lessons" }) {
            const QString k = QString::fromLatin1(kind);
            QTest::newRow(qPrintable(k + ", named twice: both available"))
                << k << false << "available available" << true;
            QTest::newRow(qPrintable(k + ", named twice: available then withdrawn"))
                << k << false << "available withdrawn" << false;
            QTest::newRow(qPrintable(k + ", named twice: withdrawn then available"))
                << k << true << "withdrawn available" << true;
        }
    }
    void theLaterRowDecides()
    {
        QFETCH(QString, kind);
        QFETCH(bool, storedBefore);
        QFETCH(QString, rows);
        QFETCH(bool, storedAfter);
        const Kind table = kindNamed(kind);
        const int account = freshAccount();
        const QUuid twice = QUuid::createUuid();
        if (storedBefore) {
            QVERIFY(table.merge(account, { { twice, "旧稿", true } }));
            table.markLocally(account, twice);
            QCOMPARE(storedValue(account, table, twice, table.localColumn).toInt(), 1);
        }
        QList<PageRow> page;
        int draft = 0;
        for (const QString& row : rows.split(' '))
            page.append({ twice, QString("第%1稿").arg(++draft), row == "available" });
        const QUuid other = QUuid::createUuid();
        page.insert(1, { other, "其他", true });

        QVERIFY(table.merge(account, page));
        QCOMPARE(storedValue(account, table, other, "Name").toString(), QString("其他"));
        QCOMPARE(storedValue(account, table, twice, "Name").toString(),
            storedAfter ? QString("第%1稿").arg(draft) : QString());
        QCOMPARE(LessonFixture::rows(account, "SELECT COUNT(*) AS n FROM " + table.table)
                     .value(0)
                     .value("n")
                     .toInt(),
            storedAfter ? 2 : 1);
        // What this machine keeps of a stored item survives its offer again.
        if (storedBefore && storedAfter)
            QCOMPARE(storedValue(account, table, twice, table.localColumn).toInt(), 1);
        if (kind == "lessons") {
            QStringList listed { "其他" };
            if (storedAfter)
                listed << QString("第%1稿").arg(draft);
            listed.sort();
            QCOMPARE(listedLessons(), listed);
            // The record rows follow the lesson's later row too.
            QCOMPARE(LessonFixture::rows(account,
                         QString("SELECT COUNT(*) AS n FROM KxCourseRecord WHERE CourseGuid = '%1'")
                             .arg(twice.toString()))
                         .value(0)
                         .value("n")
                         .toInt(),
                storedAfter ? 1 : 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestKxSyncedRows)
#include "tst_kxsyncedrows.moc"
