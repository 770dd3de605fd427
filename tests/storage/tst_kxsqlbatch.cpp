/*
 * Runs named-placeholder batch inserts against a fresh SQLite file for each test and checks both
 * the returned result and what a second process finds on disk. Setup opens a numbered file with
 * one table and the refusing trigger, and teardown drops the connection and fails the test if a
 * warning was recorded. The outside reader matters because the test's own connection would also
 * see rows that are not committed yet.
 */
#include "storage/kxsqlbatch.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// What the sqlite3 tool, another process, reads from the file: only what was committed.
QString sqlite3(const QString& file, const QString& sql)
{
    QProcess tool;
    tool.start("sqlite3", { file, sql });
    if (!tool.waitForFinished(10000))
        return "timeout";
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed().replace('\n', ',');
}
} // namespace

// Batches on a real SQLite file whose trigger refuses the name "boom".
class TestKxSqlBatch : public QObject {
    Q_OBJECT
    TestSupport::WarningRecorder warnings;
    QTemporaryDir dir;
    QString file;
    QSqlDatabase db;
    int files = 0;

private slots:
    void init()
    {
        warnings.clear();
        // The counter gives each test and data row its own file in the shared directory, so rows
        // left by one cannot appear in the next.
        file = dir.filePath(QStringLiteral("%1.db").arg(++files));
        db = QSqlDatabase::addDatabase("QSQLITE", "batch");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE T (Name TEXT)"));
        QVERIFY(query.exec("CREATE TRIGGER refuse BEFORE INSERT ON T WHEN NEW.Name = 'boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    void cleanup()
    {
        db.close();
        // The member is a handle on the connection and must be let go before removeDatabase, or Qt
        // reports the connection as still in use. The next init adds "batch" again.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("batch");
        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n')));
    }

    void run_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("keepEarlierRows");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("onDisk");
        const QStringList good { "a", "b", "c" };
        const QStringList failing { "a", "b", "boom", "c" };
        QTest::newRow("all succeed, keep") << good << true << true << "a,b,c";
        QTest::newRow("all succeed, discard") << good << false << true << "a,b,c";
        // The two modes part here: a and b go in, boom aborts, and the file then holds "a,b" or
        // nothing. c is absent either way.
        QTest::newRow("third fails, keep") << failing << true << false << "a,b";
        QTest::newRow("third fails, discard") << failing << false << false << "";
        QTest::newRow("first fails, keep") << QStringList { "boom", "a" } << true << false << "";
    }
    void run()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, keepEarlierRows);
        QFETCH(bool, ok);
        QFETCH(QString, onDisk);
        QSqlQuery query(db);
        QVariantList values;
        for (const QString& name : names)
            values << name;
        const auto onFailure
            = keepEarlierRows ? KxSqlBatch::OnFailure::KeepEarlierRows : KxSqlBatch::OnFailure::DiscardBatch;
        QCOMPARE(
            KxSqlBatch::run(query, "INSERT INTO T (Name) VALUES (:name)", { { ":name", values } }, onFailure),
            ok);
        QCOMPARE(sqlite3(file, "SELECT Name FROM T ORDER BY rowid"), onDisk);

        // No transaction is left open: the next statement commits on its own.
        QVERIFY(query.exec("INSERT INTO T (Name) VALUES ('next')"));
        QVERIFY(sqlite3(file, "SELECT Name FROM T ORDER BY rowid").endsWith("next"));
    }

    void insideACallersTransaction()
    {
        // A transaction of the caller's stays the caller's: the batch neither commits nor ends it.
        QSqlQuery query(db);
        QVERIFY(query.exec("BEGIN"));
        QVERIFY(KxSqlBatch::run(query, "INSERT INTO T (Name) VALUES (:name)",
            { { ":name", QVariantList { "a", "b" } } }, KxSqlBatch::OnFailure::DiscardBatch));
        // The batch reported success, yet the other process counts 0 because the caller's BEGIN is
        // still open. The ROLLBACK can then remove both rows, which it could not do after a
        // commit.
        QCOMPARE(sqlite3(file, "SELECT count(*) FROM T"), QString("0"));
        QVERIFY(query.exec("ROLLBACK"));
        QVERIFY(query.exec("SELECT count(*) FROM T") && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }

    void statementThatDoesNotPrepare()
    {
        QSqlQuery query(db);
        QVERIFY(!KxSqlBatch::run(query, "INSERT INTO Missing (Name) VALUES (:name)",
            { { ":name", QVariantList { "a" } } }, KxSqlBatch::OnFailure::KeepEarlierRows));
        // The same query object must work again after the failed prepare, and the row is visible
        // outside only if no transaction was left open.
        QVERIFY(query.exec("INSERT INTO T (Name) VALUES ('next')"));
        QCOMPARE(sqlite3(file, "SELECT Name FROM T"), QString("next"));
    }
};

QTEST_GUILESS_MAIN(TestKxSqlBatch)
#include "tst_kxsqlbatch.moc"
