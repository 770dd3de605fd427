/*
 * Exercises the per-account SQLite databases: where the file lies, how it is first copied from the
 * template, how an older one gains a table, and how statements run through its connection. One
 * manager serves all the tests and remembers the connection it opened for an account, so tests
 * that need an untouched account use a number of their own. The sqlite3 tool acts as an
 * independent reader and writer of the same files.
 */
#include "core/kxdirhelper.h"
#include "storage/kxsqlitedbmanager.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Masks the result of QFile::permissions down to the owner, group and other bits. Qt can also
// report the current user's rights as separate flags, which would spoil an exact comparison.
const auto kAnyPermission = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

QString databaseFile(int accountId)
{
    return KxSQLLiteDBManager::accountFolder(accountId) + KxSQLLiteDBManager::databaseFileName();
}

// What the sqlite3 tool reads from a database file.
QString sqlite3(const QString& file, const QString& sql)
{
    // Blocks for up to ten seconds. A tool that hangs yields the text "timeout", which then fails
    // the caller's comparison instead of stalling the run.
    QProcess tool;
    tool.start("sqlite3", { file, sql });
    if (!tool.waitForFinished(10000))
        return "timeout";
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}
} // namespace

// The per-account databases, against the template that the build makes.
class TestKxSQLLiteDBManager : public QObject {
    Q_OBJECT
    KxSQLLiteDBManager* manager = nullptr;
    TestSupport::WarningRecorder warnings;

private slots:
    void initTestCase()
    {
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        // Checked first, so a missing template stops the run here rather than showing up as a null
        // connection in later tests.
        QVERIFY(QFileInfo::exists(KxSQLLiteDBManager::templatePath()));
        manager = KxSQLLiteDBManager::instance();
        QCOMPARE(KxSQLLiteDBManager::instance(), manager);
    }
    void init() { warnings.clear(); }
    void cleanup()
    {
        // A failed check returns from its test at once, possibly while another application
        // directory is set, so the shipped one is put back here for the next test.
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n')));
    }

    void oneConnectionPerAccount()
    {
        KxSQLLiteDBOperater* first = manager->GetUserDB(101);
        QVERIFY(first);
        QCOMPARE(manager->GetUserDB(101), first);
        KxSQLLiteDBOperater* second = manager->GetUserDB(102);
        QVERIFY(second);
        QVERIFY(second != first);
        QVERIFY(first->connectionName() != second->connectionName());
        QCOMPARE(first->path(), databaseFile(101));
        QCOMPARE(second->path(), databaseFile(102));
        // Parsing and printing again gives the same text only for a UUID in the braced form; other
        // text would come back as the null UUID.
        QVERIFY(QUuid(first->connectionName()).toString() == first->connectionName());
    }

    void firstUseCopiesTheTemplate()
    {
        // Holds only while nothing has asked for account 103 before; the folder has to be created
        // by the call below.
        QVERIFY(!QFileInfo::exists(KxSQLLiteDBManager::accountFolder(103)));
        KxSQLLiteDBOperater* db = manager->GetUserDB(103);
        QVERIFY(db);
        QVERIFY(QFileInfo::exists(databaseFile(103)));
        // Compared before the insert below changes the file. Equal bytes also show that opening a
        // copy of the current template writes nothing to it.
        QCOMPARE(TestSupport::readFile(databaseFile(103)),
            TestSupport::readFile(KxSQLLiteDBManager::templatePath()));
        QCOMPARE(QFile::permissions(KxSQLLiteDBManager::accountFolder(103)) & kAnyPermission,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Whoever uses the connection's query directly has to hold its mutex for as long as the
        // query is in use; Run takes the mutex by itself.
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        QVERIFY2(query.exec("insert into KxUserSynRecord values ('{a}', 'b', 'e', 'm')"),
            qPrintable(query.lastError().text()));
        QCOMPARE(sqlite3(databaseFile(103), "select SynMethodName from KxUserSynRecord"), QString("m"));
    }

    void anExistingDatabaseIsNeverReplaced()
    {
        // The file must exist before the first GetUserDB for this account, since the template is
        // copied only where no database is found.
        QDir().mkpath(KxSQLLiteDBManager::accountFolder(104));
        QCOMPARE(sqlite3(databaseFile(104), "create table Marker (x); insert into Marker values (42);"),
            QString());
        KxSQLLiteDBOperater* db = manager->GetUserDB(104);
        QVERIFY(db);
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        QVERIFY(query.exec("select x from Marker"));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 42);
        // The template's table is absent, so the file was neither swapped for the template nor
        // filled up from it.
        QVERIFY(!query.exec("select * from KxUserSynRecord"));
    }

    // A database copied from a template older than the message table gains it when it is opened,
    // keeping its rows.
    void anOlderDatabaseGainsTheLaterTables()
    {
        const int account = 108;
        QDir().mkpath(KxSQLLiteDBManager::accountFolder(account));
        const QString schema = TestSupport::sourceDir() + "/storage/database/qkuser.sql";
        // Builds the older state from the schema script alone; the count of 0 below confirms that
        // it lacks KxMessage before the manager opens the file.
        QCOMPARE(sqlite3(databaseFile(account), ".read " + schema), QString());
        QCOMPARE(
            sqlite3(databaseFile(account), "insert into KxUserSynRecord values ('{a}', 'b', 'e', 'old');"),
            QString());
        QCOMPARE(
            sqlite3(databaseFile(account), "select count(*) from sqlite_master where name = 'KxMessage'"),
            QString("0"));
        KxSQLLiteDBOperater* db = manager->GetUserDB(account);
        QVERIFY(db);
        QCOMPARE(sqlite3(databaseFile(account), "select SynMethodName from KxUserSynRecord"), QString("old"));
        // Naming every column makes the statement fail if the added table lacks one, even though
        // it has no rows yet.
        QVERIFY(db->Run("select Id, Title, Type, Content, AppendGuid, AppendId, ResourceCategory, IsFlag, "
                        "UpdateTime from KxMessage"));
    }

    // A statement run through the connection: its values bound by name, its rows read while the
    // connection's mutex is held, and a statement that fails never reaches the reader.
    void runBindsReadsUnderTheMutexAndReportsFailures()
    {
        KxSQLLiteDBOperater* db = manager->GetUserDB(120);
        QVERIFY(db);
        QVERIFY(db->Run("create table Pair (k, v)"));
        QVERIFY(db->Run("insert into Pair values (:k, :v)", { { ":k", 1 }, { ":v", "one" } }));
        // The same placeholders in the other order: each value has to follow its name, not its
        // position, for "two" to come back from column v.
        QVERIFY(db->Run("insert into Pair values (:k, :v)", { { ":v", "two" }, { ":k", 2 } }));

        QStringList read;
        bool heldWhileReading = false;
        QVERIFY(
            db->Run("select v from Pair where k >= :k order by k", { { ":k", 1 } }, [&](QSqlQuery& query) {
                // tryLock fails on a mutex that is already held, even by this same thread. If it
                // does succeed, the lock is given back at once so that nothing later blocks on it.
                heldWhileReading = !db->mutex.tryLock();
                if (!heldWhileReading)
                    db->mutex.unlock();
                while (query.next())
                    read << query.value(0).toString();
            }));
        QVERIFY(heldWhileReading);
        QCOMPARE(read, QStringList({ "one", "two" }));
        // Run has to release the mutex once the reader returns, or the next statement on this
        // account would wait forever.
        QVERIFY(db->mutex.tryLock());
        db->mutex.unlock();

        bool readerCalled = false;
        QVERIFY(!db->Run("select v from NoSuchTable", {}, [&](QSqlQuery&) { readerCalled = true; }));
        // The SQL lacks its closing parenthesis, so this one fails on syntax where the previous
        // one fails on a missing table. The count stays at 2.
        QVERIFY(!db->Run("insert into Pair values (:k, :v", { { ":k", 3 } }));
        QVERIFY(!readerCalled);
        QCOMPARE(sqlite3(databaseFile(120), "select count(*) from Pair"), QString("2"));
    }

    void noTemplateGivesNothing()
    {
        QTemporaryDir emptyApp;
        KxDirHelper::setApplicationDirForTesting(emptyApp.path());
        QVERIFY(!manager->GetUserDB(105));
        // Asked twice because the first failure must not be remembered as a connection, nor leave
        // anything behind that passes for a database.
        QVERIFY(!manager->GetUserDB(105));
        QVERIFY(QFileInfo(KxSQLLiteDBManager::accountFolder(105)).isDir());
        // The folder may be made, but a partly written file in it could later be taken for an
        // existing database, which is never replaced.
        QVERIFY(QDir(KxSQLLiteDBManager::accountFolder(105)).isEmpty());

        // Nothing was remembered: once the template is there, the account gets its database.
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        QVERIFY(manager->GetUserDB(105));
    }

    void readOnlyTemplateGivesAWritableDatabase()
    {
        QTemporaryDir app;
        QDir().mkpath(app.path() + "/database");
        const QString copy = app.path() + "/database/qkuser.db";
        QVERIFY(QFile::copy(KxSQLLiteDBManager::templatePath(), copy));
        // QFile::copy carries the permissions over, so a plain copy of this template would be a
        // database that its owner cannot write to.
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        KxDirHelper::setApplicationDirForTesting(app.path());
        KxSQLLiteDBOperater* db = manager->GetUserDB(106);
        QVERIFY(db);
        QVERIFY(QFile::permissions(databaseFile(106)) & QFile::WriteOwner);
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        QVERIFY2(query.exec("insert into KxUserSynRecord values ('{a}', 'b', 'e', 'm')"),
            qPrintable(query.lastError().text()));
    }

    void uuidLists_data()
    {
        QTest::addColumn<QList<QUuid>>("ids");
        QTest::addColumn<QStringList>("expected"); // any order
        const QUuid a("{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}");
        const QUuid b("{1c811e2d-bbe1-4fcd-adb6-00aa36ebd609}");
        QTest::newRow("none") << QList<QUuid>() << QStringList();
        QTest::newRow("one") << QList<QUuid> { a }
                             << QStringList { "'{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}'" };
        QTest::newRow("two") << QList<QUuid> { a, b }
                             << QStringList { "'{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}'",
                                    "'{1c811e2d-bbe1-4fcd-adb6-00aa36ebd609}'" };
    }

    void uuidLists()
    {
        QFETCH(QList<QUuid>, ids);
        QFETCH(QStringList, expected);
        // A QSet has no fixed order, so both sides are sorted before they are compared.
        const QSet<QUuid> set(ids.begin(), ids.end());
        const QString list = uuidsToSqlList(set);
        // Splitting an empty string gives one empty part, not none, so the empty list is handled
        // apart.
        QStringList parts = list.isEmpty() ? QStringList() : list.split(',');
        QVERIFY(!list.contains(' '));
        parts.sort();
        expected.sort();
        QCOMPARE(parts, expected);

        // the list works where the tables use it
        KxSQLLiteDBOperater* db = manager->GetUserDB(107);
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        // The data rows share account 107: "two" inserts a again after "one" did. "or ignore" lets
        // that duplicate pass, and the count for "two" is still 2.
        for (const QUuid& id : ids)
            QVERIFY(query.exec(QString("insert or ignore into KxUserSynRecord values ('%1', 'b', 'e', 'm')")
                                   .arg(id.toString())));
        // With no ids there is nothing to look up, and the count query is left out.
        if (!ids.isEmpty()) {
            QVERIFY(query.exec("select count(*) from KxUserSynRecord where SynRecordID in (" + list + ")"));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), ids.size());
        }
    }

    void logLine()
    {
        KxSQLLiteDBManager::Log2("hello");
        const QDir logs(KxDirHelper::dataDir() + "/log/main");
        const QStringList files = logs.entryList(QDir::Files);
        // Expects a single file, so the log folder must hold none from elsewhere; lines logged
        // earlier in this run go to that same file.
        QCOMPARE(files.size(), 1);
        QVERIFY(
            TestSupport::readFile(logs.filePath(files.first())).contains("KxSQLLiteDBManager::Log2, hello"));
    }
};

QTEST_MAIN(TestKxSQLLiteDBManager)
#include "tst_kxsqlitedbmanager.moc"
