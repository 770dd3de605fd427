/*
 * Checks how indicator sets are kept in a per-account SQLite database: saving, marking as default,
 * merging pages of synced rows, the single segment set, and what is left after a failure. An
 * integer type selects the table in the calls that take one. Each case that writes gets its own
 * account from freshTable, so row counts start at zero and cases do not affect each other. Results
 * are read both through the table object and by column straight from the database, which shows
 * what was really stored. Triggers installed with exec make chosen inserts fail.
 */
#include "templatecloudfixture.h"

#include "templates/kxactivityindicator.h"
#include "templates/kxindicatordbhelper.h"
#include "templates/kxstoregeneralviewmodel.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a synced row with fixed times, level and creator, which the merge checks rely on. Rows
// passed with available set to false stand for sets that were deleted on the other side.
velmora::SharedPointer<velmora::SyncIndicatorInfo> row(
    const QUuid& id, const QString& name, bool available, const QString& contents = "[]")
{
    velmora::SharedPointer<velmora::SyncIndicatorInfo> r;
    velmora::CreateItem(r.out());
    r->setGuid(id);
    r->setName(name);
    r->setCreateAccountName("云端");
    r->setContents(contents);
    r->setCreateTime(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    r->setUpdateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    r->setLevel(2);
    r->setAvailable(available);
    return r;
}

// An empty vector gives a page without items, which a merge accepts; that differs from a null page
// pointer, which it refuses with -1.
velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo> page(
    const QVector<velmora::SharedPointer<velmora::SyncIndicatorInfo>>& rows)
{
    velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo> p;
    velmora::CreateItem(p.out());
    p->setItems(rows);
    return p;
}

// The content repeats the name, so a test can tell from the content alone which set is stored:
// segment("first") holds [{"name":"first"}].
velmora::SharedPointer<velmora::ClientSegmentIndicatorInfo> segment(const QString& name)
{
    velmora::SharedPointer<velmora::ClientSegmentIndicatorInfo> s;
    velmora::CreateItem(s.out());
    s->setGuid(QUuid::createUuid());
    s->setName(name);
    s->setContents(QStringLiteral("[{\"name\":\"%1\"}]").arg(name));
    return s;
}

// Runs raw SQL on the account's own connection, so it affects the same database as the table under
// test. It has to return void, because QVERIFY leaves the function with a plain return.
void exec(int account, const QString& sql)
{
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
    QVERIFY(db);
    // The connection's mutex is held until the query object is gone; locals are destroyed in
    // reverse order, so the query is released first.
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    QVERIFY2(query.exec(sql), qPrintable(sql));
}

} // namespace

// Account numbers count up from 300 and are not reused within a run, which keeps the databases of
// the cases apart.
class TestIndicatorDBHelper : public QObject {
    Q_OBJECT
    int nextAccount = 300;

    // A table access for a new account, so that every case starts from the shipped template.
    std::unique_ptr<KxIndicatorDBHelper> freshTable(int* account)
    {
        *account = nextAccount++;
        auto table = std::make_unique<KxIndicatorDBHelper>();
        table->setAccountId(*account);
        return table;
    }

private slots:
    // Has to run before any account database is opened, because new ones start from the template
    // in this folder.
    void initTestCase() { KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir()); }

    // The first Save inserts a complete row. A later Save with the same id is an update that
    // writes just the name and content, so creator, level, creation time and the default mark keep
    // their first values.
    void saveChangesOnlyNameAndContent()
    {
        int account = 0;
        auto owned = freshTable(&account);
        KxIndicatorDBHelper& table = *owned;
        KxActivityIndicator set;
        set.setId(QUuid::createUuid());
        set.setName("first");
        set.setCreatorName("王老师");
        set.setLevel(3);
        set.setCreateDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)));
        set.setUpdateDateTime(set.createDateTime());
        QCOMPARE(table.Save(3, &set, QJsonDocument(QJsonArray { QJsonObject { { "name", "a" } } })), 0);
        // Times are stored as text with milliseconds: QTime(3, 4, 5, 6) ends in 03:04:05.006.
        QCOMPARE(TemplateCloudFixture::column(account, "KxActivityIndicator", set.id(), "CreateDateTime")
                     .toString(),
            QString("2026-01-02 03:04:05.006"));
        QCOMPARE(
            TemplateCloudFixture::column(account, "KxActivityIndicator", set.id(), "IsDefault").toInt(), 0);
        // Marked as default here so that the second Save can be shown not to reset it.
        QVERIFY(table.SetDefault(3, set.id(), true));

        set.setName("second");
        // These three changes must not reach the database; the checks below expect the creator,
        // level 3 and time of the first Save.
        set.setCreatorName("someone else");
        set.setLevel(1);
        set.setCreateDateTime(QDateTime::currentDateTime());
        QCOMPARE(table.Save(3, &set, QJsonDocument(QJsonArray { QJsonObject { { "name", "b" } } })), 0);
        // Queries the database anew on each call, so the same lambda shows the row before and
        // after later changes.
        auto col = [&](const char* c) {
            return TemplateCloudFixture::column(account, "KxActivityIndicator", set.id(), c);
        };
        QCOMPARE(col("Name").toString(), QString("second"));
        QCOMPARE(col("Content").toByteArray(), QByteArray("[{\"name\":\"b\"}]"));
        QCOMPARE(col("CreatorName").toString(), QString("王老师"));
        QCOMPARE(col("Level").toInt(), 3);
        QCOMPARE(col("IsDefault").toInt(), 1);
        QCOMPARE(col("CreateDateTime").toString(), QString("2026-01-02 03:04:05.006"));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxActivityIndicator"), 1);

        KxActivityIndicator nullId;
        QCOMPARE(table.Save(3, &nullId, QJsonDocument()), -1);

        // SetDefault touches that one row; Remove deletes it.
        KxActivityIndicator other;
        other.setId(QUuid::createUuid());
        QCOMPARE(table.Save(3, &other, QJsonDocument(QJsonArray())), 0);
        QVERIFY(table.SetDefault(3, other.id(), true));
        // The first set is still the default after another was marked, so several rows can carry
        // the mark at once; a caller wanting a single default has to clear the old one.
        QCOMPARE(col("IsDefault").toInt(), 1);
        QVERIFY(table.Remove(3, set.id()));
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxActivityIndicator"), 1);
    }

    // One page covers the three outcomes: a exists and is updated, b is new and is inserted, and c
    // exists but is marked unavailable and is deleted.
    void merge()
    {
        int account = 0;
        auto owned = freshTable(&account);
        KxIndicatorDBHelper& table = *owned;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
        for (const QUuid& id : { a, c }) {
            KxActivityIndicator set;
            set.setId(id);
            set.setName("local");
            QCOMPARE(table.Save(1, &set, QJsonDocument(QJsonArray())), 0);
        }
        // The mark is local state, which the merge must leave alone when it updates the row.
        QVERIFY(table.SetDefault(1, a, true));
        QCOMPARE(
            table.MergeSyncedIndicators(
                1, page({ row(a, "A", true, "[{\"name\":\"x\"}]"), row(b, "B", true), row(c, "C", false) })),
            1);
        // The parameter c is the column name and hides the id c of the enclosing function inside
        // this lambda.
        auto col = [&](const QUuid& id, const char* c) {
            return TemplateCloudFixture::column(account, "KxEvaluateIndicator", id, c);
        };
        QCOMPARE(col(a, "Name").toString(), QString("A"));
        QCOMPARE(col(a, "Content").toByteArray(), QByteArray("[{\"name\":\"x\"}]"));
        QCOMPARE(col(a, "IsDefault").toInt(), 1);
        QCOMPARE(col(a, "CreatorName").toString(), QString()); // not replaced by a merge
        QCOMPARE(col(b, "Name").toString(), QString("B"));
        QCOMPARE(col(b, "CreatorName").toString(), QString("云端"));
        QCOMPARE(col(b, "Level").toInt(), 2);
        QCOMPARE(col(b, "IsDefault").toInt(), 0);
        // An invalid value means that no row was found, unlike a stored empty string, which is
        // valid.
        QVERIFY(!col(c, "Name").isValid());

        // Both stored forms of the times read alike.
        KxStoreGeneralViewModel store;
        // Loads both remaining rows, a written by Save and then merged, b written by the merge
        // alone.
        QCOMPARE(table.GetAll(1, &store), 1);
        KxGeneralAttribute* merged = store.getStoreItem(b);
        QVERIFY(merged);
        QCOMPARE(merged->updateDateTime(), QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
        QCOMPARE(static_cast<KxIndicatorGeneralAttribute*>(store.getStoreItem(a))->isDefault(), true);

        // A page of unavailable rows only deletes; an empty page does nothing.
        QCOMPARE(table.MergeSyncedIndicators(1, page({ row(a, "", false), row(b, "", false) })), 1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxEvaluateIndicator"), 0);
        // Nothing to do counts as success (1), while a null page or a type whose table holds no
        // indicators is an error (-1).
        QCOMPARE(table.MergeSyncedIndicators(1, page({})), 1);
        QCOMPARE(table.MergeSyncedIndicators(1, {}), -1);
        QCOMPARE(table.MergeSyncedIndicators(2, page({ row(a, "A", true) })), -1); // not an indicator type
    }

    // The merge stores the content text without parsing it. The fault shows only on reading: the
    // content calls give a null document, and GetAll still lists the set, with its name but
    // without entries.
    void contentThatIsNotJson()
    {
        int account = 0;
        auto owned = freshTable(&account);
        KxIndicatorDBHelper& table = *owned;
        const QUuid id = QUuid::createUuid();
        QCOMPARE(table.MergeSyncedIndicators(3, page({ row(id, "broken", true, "not json {") })), 1);
        QVERIFY(table.GetContentDocument(3, id).isNull());
        QVERIFY(table.GetActivityIndicatorContent(id).isNull());
        KxStoreGeneralViewModel store;
        QCOMPARE(table.GetAll(3, &store), 1);
        auto* set = qobject_cast<KxActivityIndicator*>(store.getStoreItem(id));
        QVERIFY(set);
        QCOMPARE(set->name(), QString("broken"));
        QVERIFY(set->firstClassIndicatorSuit().isEmpty());
    }

    // The segment table holds one set at most, and each successful save replaces the one before,
    // whatever its id.
    void segmentSet()
    {
        int account = 0;
        auto owned = freshTable(&account);
        KxIndicatorDBHelper& table = *owned;
        const auto first = segment("first");
        QCOMPARE(table.SaveSegmentIndicator(first), 1);
        const auto second = segment("second");
        QCOMPARE(table.SaveSegmentIndicator(second), 1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxSegmentIndicator"), 1);
        // For type 4 the held set is found even with a null id, whereas GetSegmentIndicatorContent
        // answers only for the id that is stored.
        QCOMPARE(table.GetContentDocument(4, QUuid()).array().at(0)["name"].toString(), QString("second"));
        QVERIFY(table.GetSegmentIndicatorContent(first->getGuid()).isNull());
        QCOMPARE(table.GetSegmentIndicatorContent(second->getGuid()).array().size(), 1);

        // A failed insert keeps the set held before.
        exec(account,
            "CREATE TRIGGER refuse BEFORE INSERT ON KxSegmentIndicator WHEN NEW.Name = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // The trigger refuses just this name. The old set has to survive, so its removal may only
        // take effect together with a successful insert.
        QCOMPARE(table.SaveSegmentIndicator(segment("boom")), -1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxSegmentIndicator"), 1);
        QCOMPARE(table.GetContentDocument(4, QUuid()).array().at(0)["name"].toString(), QString("second"));
        QCOMPARE(table.SaveSegmentIndicator({}), -1);
    }

    // A merge writes its updates and its inserts as separate batches, so a failure in the second
    // returns -1 yet does not undo the first.
    void failedMergeStatement()
    {
        int account = 0;
        auto owned = freshTable(&account);
        KxIndicatorDBHelper& table = *owned;
        const QUuid stored = QUuid::createUuid();
        QCOMPARE(table.MergeSyncedIndicators(3, page({ row(stored, "old", true) })), 1);
        exec(account,
            "CREATE TRIGGER refuse BEFORE INSERT ON KxActivityIndicator WHEN NEW.Name = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const QUuid fresh = QUuid::createUuid();
        // The first row already exists and goes to the updates. The other two are inserts, and
        // "n", although acceptable itself, is lost together with "boom".
        QCOMPARE(table.MergeSyncedIndicators(3,
                     page({ row(stored, "new", true), row(fresh, "n", true),
                         row(QUuid::createUuid(), "boom", true) })),
            -1);
        // The update batch before it stays; nothing of the failed insert batch does.
        QCOMPARE(TemplateCloudFixture::column(account, "KxActivityIndicator", stored, "Name").toString(),
            QString("new"));
        QVERIFY(!TemplateCloudFixture::column(account, "KxActivityIndicator", fresh, "Name").isValid());
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxActivityIndicator"), 1);
        // The same row goes in once the refused one is absent, which also shows that the failed
        // batch left no transaction open. The table grows from 1 row to 2.
        QCOMPARE(table.MergeSyncedIndicators(3, page({ row(fresh, "n", true) })), 1);
        QCOMPARE(TemplateCloudFixture::rowCount(account, "KxActivityIndicator"), 2);
    }

    // Two ways to have no database: an account of -1 with the template present, and a valid
    // account whose application folder is empty, so there is no template to start from.
    void withoutAccountOrDatabase_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("templateShipped");
        QTest::newRow("no account") << -1 << true;
        QTest::newRow("no database") << 901 << false;
    }
    void withoutAccountOrDatabase()
    {
        QFETCH(int, account);
        QFETCH(bool, templateShipped);
        // Declared outside the condition because the folder is deleted with this object, and it
        // must exist while the calls below look into it.
        QTemporaryDir emptyApp;
        if (!templateShipped)
            KxDirHelper::setApplicationDirForTesting(emptyApp.path());
        KxIndicatorDBHelper table;
        table.setAccountId(account);
        KxActivityIndicator set;
        set.setId(QUuid::createUuid());
        KxStoreGeneralViewModel store;
        for (int type : { 1, 2, 3, 4 }) {
            QCOMPARE(table.GetAll(type, &store), -1);
            QVERIFY(table.GetContentDocument(type, set.id()).isNull());
            // Filled with one element beforehand, to show that GetContent leaves the caller's
            // document untouched when it cannot read.
            QJsonDocument out(QJsonArray { 1 });
            table.GetContent(type, set.id(), out);
            QCOMPARE(out.array().size(), 1);
            QCOMPARE(table.Save(type, &set, QJsonDocument(QJsonArray())), -1);
            QVERIFY(!table.Remove(type, set.id()));
            QVERIFY(!table.SetDefault(type, set.id(), true));
        }
        QCOMPARE(table.MergeSyncedIndicators(1, page({ row(set.id(), "n", true) })), -1);
        QCOMPARE(table.SaveSegmentIndicator(segment("s")), -1);
        QCOMPARE(store.rowCount(), 0);
        // The folder setting is static and outlasts this case, so it is put back for the cases
        // that run afterwards.
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        // A failed call must not leave an empty database file behind, as later runs could take it
        // for a real one.
        QVERIFY(!QFile::exists(
            KxSQLLiteDBManager::accountFolder(account) + KxSQLLiteDBManager::databaseFileName()));
    }

    // The numbers are the type arguments used throughout these tests. Type 2 has a table, yet
    // merging refuses it; a number outside 1 to 4, such as 5, gives an empty name.
    void tableNames()
    {
        QCOMPARE(KxIndicatorDBHelper::TableName(1), QString("KxEvaluateIndicator"));
        QCOMPARE(KxIndicatorDBHelper::TableName(2), QString("KxSeatsTable"));
        QCOMPARE(KxIndicatorDBHelper::TableName(3), QString("KxActivityIndicator"));
        QCOMPARE(KxIndicatorDBHelper::TableName(4), QString("KxSegmentIndicator"));
        QCOMPARE(KxIndicatorDBHelper::TableName(5), QString());
    }
};

QTEST_MAIN(TestIndicatorDBHelper)
#include "tst_kxindicatordbhelper.moc"
