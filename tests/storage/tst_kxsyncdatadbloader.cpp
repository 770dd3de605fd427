/*
 * Replays synchronisation runs against the loader and checks, after each step, the windows stored
 * in the account's database and the number held in memory. A window is a stretch of time from a
 * begin to an end. Requests ask for what lies after the latest window or in the gap before it, and
 * committed answers extend the windows until they fold into one. A scenario seeds rows, sets the
 * time zone and then walks through its steps, each commit answering the last request that was
 * prepared successfully. All scenarios share one table, so each gets its own key.
 */
#include "core/kxdirhelper.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsyncdatadbloader.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {
// A step of a synchronisation scenario: prepare the next request, or commit an answer to the last
// prepared one, or restart the program (a new loader over the same table). After each step the
// rows of the key in KxUserSynRecord are compared, latest start first, as "begin>end" texts.
struct Step {
    // The kind decides which fields are read: Prepare uses begin, end and page, Commit uses the
    // answer's fields, and Restart uses only windows, which is compared after each kind. When a
    // Prepare is expected to fail, its begin, end and page are not compared.
    enum Kind { Prepare, Commit, Restart } kind = Prepare;
    bool ok = true;
    QString begin, end; // Prepare: the request expected ("" = null)
    int page = 0;
    int count = 0, index = 0; // Commit: the answer; its size is 1000
    // Kept as text and parsed only when the step runs, because the instant it names depends on the
    // zone the scenario has set by then.
    QString start, stop;
    QStringList windows;
    bool complete = false;
};

const QString E = "1970-01-01 08:00:00.000"; // the epoch in Asia/Shanghai
const QString T1 = "2026-03-01 10:00:00.000";
const QString T2 = "2026-03-02 11:30:00.250";
const QString T3 = "2026-03-03 09:15:00.000";

Step prepare(bool ok, const QString& begin, const QString& end, int page, const QStringList& windows,
    bool complete = false)
{
    Step s;
    s.kind = Step::Prepare;
    s.ok = ok;
    s.begin = begin;
    s.end = end;
    s.page = page;
    s.windows = windows;
    s.complete = complete;
    return s;
}

Step commit(int count, int index, const QString& start, const QString& stop, bool ok,
    const QStringList& windows, bool complete = false)
{
    Step s;
    s.kind = Step::Commit;
    s.count = count;
    s.index = index;
    s.start = start;
    s.stop = stop;
    s.ok = ok;
    s.windows = windows;
    s.complete = complete;
    return s;
}

Step restart(const QStringList& windows)
{
    Step s;
    s.kind = Step::Restart;
    s.windows = windows;
    return s;
}

QDateTime at(const QString& text)
{
    // Reads the text as local time. "2026-03-01 10:00:00.000" is therefore one instant under
    // Shanghai and another, thirteen hours later, under New York.
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss.zzz");
}

QString text(const QDateTime& time)
{
    // A null time becomes the empty text, which is how the steps write a request without an end.
    return time.isNull() ? QString() : KxSyncDataDBLoader::timeText(time);
}

void setZone(const char* zone)
{
    // The variable belongs to the whole process, and tzset makes the C library read it again. A
    // scenario's zone would leak into later tests if cleanup did not set Shanghai back.
    qputenv("TZ", zone);
    tzset();
}
} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QVector<Step>)

class TestKxSyncDataDBLoader : public QObject {
    Q_OBJECT
    const int account = 501;
    // Numbers the keys across the data rows, so no scenario finds windows that another one stored.
    int keyNumber = 0;
    TestSupport::WarningRecorder warnings;

    KxSQLLiteDBOperater* db() { return KxSQLLiteDBManager::instance()->GetUserDB(account); }

    QStringList storedWindows(const QString& key)
    {
        QStringList rows;
        QMutexLocker lock(&db()->mutex);
        QSqlQuery query = db()->Query();
        // The times are stored as text from year down to millisecond, so sorting the text in
        // descending order also puts the latest start first.
        query.prepare("select SynBeginTime, SynEndTime from KxUserSynRecord where SynMethodName = :name "
                      "order by SynBeginTime desc");
        query.bindValue(":name", key);
        // This text equals no expected window, so a failed query shows up as a mismatch rather
        // than as an empty list.
        if (!query.exec())
            return { "query failed" };
        while (query.next())
            rows << query.value(0).toString() + '>' + query.value(1).toString();
        return rows;
    }

    void seed(const QString& key, const QStringList& windows)
    {
        QMutexLocker lock(&db()->mutex);
        for (const QString& window : windows) {
            QSqlQuery query = db()->Query();
            query.prepare("insert into KxUserSynRecord values (:id, :b, :e, :name)");
            query.bindValue(":id", QUuid::createUuid().toString());
            // Splits "begin>end" at the sign, the same form that storedWindows returns. The texts
            // go in unparsed, so a row can hold a time written under another zone.
            query.bindValue(":b", window.section('>', 0, 0));
            query.bindValue(":e", window.section('>', 1));
            query.bindValue(":name", key);
            QVERIFY(query.exec());
        }
    }

private slots:
    void initTestCase()
    {
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
        QVERIFY(db());
    }
    void init() { warnings.clear(); }
    void cleanup()
    {
        setZone("Asia/Shanghai");
        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n')));
    }

    void scenarios_data()
    {
        QTest::addColumn<QStringList>("seeded"); // rows of the key before Init
        QTest::addColumn<QByteArray>("zone"); // the zone the program runs in
        QTest::addColumn<QVector<Step>>("steps");
        const QString EE = E + '>' + E;

        QTest::newRow("a new key asks from the epoch, an empty answer completes")
            << QStringList() << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, E, "", 1, { EE }), commit(0, 1, E, E, true, { EE }, true),
                   // every later run asks from the epoch again
                   prepare(true, E, "", 1, { EE }) };

        // 250 rows fit in one page of 1000, so the window's end moves from the epoch to T1 at
        // once, and the next request starts at T1 with no end.
        QTest::newRow("one page moves the window end")
            << QStringList() << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, E, "", 1, { EE }), commit(250, 1, E, T1, true, { E + '>' + T1 }),
                   prepare(true, T1, "", 1, { E + '>' + T1 }),
                   commit(0, 1, T1, T1, true, { E + '>' + T1 }, true) };

        // 2500 rows at 1000 a page need three pages. After page 1 a head window T1>T1 marks where
        // newer data will begin, while the old window stays at the epoch. Pages 2 and 3 ask for
        // the fixed range from the epoch to T1, so rows arriving later cannot shift the paging.
        // The third commit folds both windows into one that ends at T1.
        QTest::newRow("three pages: a head window is paged and folded")
            << QStringList() << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, E, "", 1, { EE }),
                   commit(2500, 1, E, T1, true, { T1 + '>' + T1, EE }),
                   prepare(true, E, T1, 2, { T1 + '>' + T1, EE }),
                   commit(2500, 2, E, T1, true, { T1 + '>' + T1, EE }),
                   prepare(true, E, T1, 3, { T1 + '>' + T1, EE }),
                   commit(2500, 3, E, T1, true, { E + '>' + T1 }), prepare(true, T1, "", 1, { E + '>' + T1 }),
                   commit(0, 1, T1, T1, true, { E + '>' + T1 }, true) };

        // The later window is extended first, from T2 to T3. Then the gap from T1 to T2 is asked
        // for with a fixed end, and once its 5 rows are in, nothing separates the windows and one
        // from the epoch to T3 remains.
        QTest::newRow("a start with two windows asks from the later one")
            << QStringList { E + '>' + T1, T2 + '>' + T2 } << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, T2, "", 1, { T2 + '>' + T2, E + '>' + T1 }),
                   commit(10, 1, T2, T3, true, { T2 + '>' + T3, E + '>' + T1 }),
                   // the gap between the windows, up to the head window's start
                   prepare(true, T1, T2, 1, { T2 + '>' + T3, E + '>' + T1 }),
                   commit(5, 1, T1, T2, true, { E + '>' + T3 }, true) };

        QTest::newRow("an answer that does not match is refused")
            << QStringList() << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, E, "", 1, { EE }), commit(250, 1, E, T1, true, { E + '>' + T1 }),
                   // the request prepared before that commit no longer matches
                   commit(250, 1, E, T2, false, { E + '>' + T1 }) };

        // Read literally under UTC, the seeded 08:00 would be eight hours past the epoch. The
        // request must still begin at the epoch itself, and the stored text is left as it was.
        QTest::newRow("the epoch written in another zone is still the epoch")
            << QStringList { EE } << QByteArray("UTC")
            << QVector<Step> { prepare(true, "1970-01-01 00:00:00.000", "", 1, { EE }),
                   commit(0, 1, "", "", true, { EE }, true) };

        // New York is five hours behind UTC on these dates, so the epoch is written as 19:00 of
        // the day before. The restart shows that such text is read back as the same instant.
        QTest::newRow("a run under another zone keeps the instants")
            << QStringList() << QByteArray("America/New_York")
            << QVector<Step> { prepare(true, "1969-12-31 19:00:00.000", "", 1,
                                   { "1969-12-31 19:00:00.000>1969-12-31 19:00:00.000" }),
                   commit(3, 1, "", "2026-03-01 10:00:00.000", true,
                       { "1969-12-31 19:00:00.000>2026-03-01 10:00:00.000" }),
                   restart({ "1969-12-31 19:00:00.000>2026-03-01 10:00:00.000" }),
                   prepare(true, "2026-03-01 10:00:00.000", "", 1,
                       { "1969-12-31 19:00:00.000>2026-03-01 10:00:00.000" }) };

        // T1 lies before T2, so the windows overlap and there is no gap to ask for. The first
        // empty answer leaves both rows and the run unfinished; the second prepare folds them into
        // one from the epoch to T3, and only the next empty answer completes.
        QTest::newRow("overlapping windows are folded into one")
            << QStringList { E + '>' + T2, T1 + '>' + T3 } << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, T3, "", 1, { T1 + '>' + T3, E + '>' + T2 }),
                   commit(0, 1, T3, T3, true, { T1 + '>' + T3, E + '>' + T2 }),
                   prepare(true, T3, "", 1, { E + '>' + T3 }),
                   commit(0, 1, T3, T3, true, { E + '>' + T3 }, true) };

        // One row ending at T1 leaves the window ending at T1, so the next request would be the
        // same and bring the same row without end. PrepareRequest breaks that loop by refusing
        // once, after which it asks again.
        QTest::newRow("a page that moves nothing is not asked again")
            << QStringList { E + '>' + T1 } << QByteArray("Asia/Shanghai")
            << QVector<Step> { prepare(true, T1, "", 1, { E + '>' + T1 }),
                   commit(0, 1, T1, T1, true, { E + '>' + T1 }, true),
                   prepare(true, T1, "", 1, { E + '>' + T1 }),
                   // the cloud hands back the last row again: nothing moves
                   commit(1, 1, T1, T1, true, { E + '>' + T1 }), prepare(false, T1, "", 1, { E + '>' + T1 }),
                   // the next run asks once more
                   prepare(true, T1, "", 1, { E + '>' + T1 }) };
    }

    void scenarios()
    {
        QFETCH(QStringList, seeded);
        QFETCH(QByteArray, zone);
        QFETCH(QVector<Step>, steps);
        const QString key = QString("Key%1").arg(++keyNumber);
        // The rows have to be in place before Init, which loads the key's windows from the table.
        seed(key, seeded);
        // Set before the loader exists, so that it reads the stored times and writes new ones in
        // the scenario's zone.
        setZone(zone.constData());

        auto loader = std::make_unique<KxSyncDataDBLoader>();
        loader->Init(account, key);
        // Holds the last request that was prepared successfully; a refused prepare leaves it
        // alone, and a later commit may present it a second time.
        QSharedPointer<SyncPageRequest> request;
        int number = 0;
        for (const Step& step : steps) {
            const QByteArray where = QByteArray("step ") + QByteArray::number(++number);
            if (step.kind == Step::Prepare) {
                // A new object for each prepare, so an attempt that is refused cannot alter the
                // request kept for the next commit.
                auto next = QSharedPointer<SyncPageRequest>::create();
                QCOMPARE(loader->PrepareRequest(next), step.ok);
                if (step.ok) {
                    QVERIFY2(text(next->begin) == step.begin, where + " begin " + text(next->begin).toUtf8());
                    QVERIFY2(text(next->end) == step.end, where + " end " + text(next->end).toUtf8());
                    QVERIFY2(next->pageIndex == step.page, where);
                    QCOMPARE(next->pageSize, qint16(1000));
                    request = next;
                }
            } else if (step.kind == Step::Commit) {
                SyncPageInfo info;
                info.count = step.count;
                info.index = step.index;
                // Has to agree with the page size checked on the request above, as it decides how
                // many pages a count makes.
                info.size = 1000;
                info.startTime = at(step.start);
                info.endTime = at(step.stop);
                QVERIFY2(loader->CommitPage(&info, request) == step.ok, where);
                // as an updater does: only an empty page asks whether the run is over
                if (step.count == 0)
                    QVERIFY2(loader->IsComplete() == step.complete, where);
            } else {
                // Nothing passes from the old loader to the new one except the rows in the table,
                // as when the program starts again.
                loader = std::make_unique<KxSyncDataDBLoader>();
                loader->Init(account, key);
            }
            const QStringList windows = storedWindows(key);
            QVERIFY2(windows == step.windows, where + ": " + windows.join(" | ").toUtf8());
            // The loader also keeps its windows in memory; their number must match the table's
            // after each step, including right after a restart.
            QCOMPARE(loader->records().size(), windows.size());
        }
    }

    void missingPiecesAreRefused()
    {
        KxSyncDataDBLoader loader;
        auto request = QSharedPointer<SyncPageRequest>::create();
        QVERIFY(!loader.PrepareRequest(request)); // no windows before Init
        loader.Init(account, "KeyRefusals");
        QVERIFY(!loader.PrepareRequest({}));
        SyncPageInfo info;
        QVERIFY(!loader.CommitPage(nullptr, request));
        QVERIFY(!loader.CommitPage(&info, {}));
        // None of the refused calls may move the state: the loader still counts as being in its
        // first sync and stands at page 1.
        QCOMPARE(loader.firstSync(), true);
        QCOMPARE(loader.pageIndex(), 1);
    }

    void withoutADatabaseTheWindowsLiveInMemory()
    {
        QTemporaryDir emptyApp;
        KxDirHelper::setApplicationDirForTesting(emptyApp.path());
        // Account 501 would not do, as its connection is already open and would be handed out
        // again. 502 is new and finds no template to copy; -1 is put through the same steps.
        for (int accountId : { 502, -1 }) {
            KxSyncDataDBLoader loader;
            loader.Init(accountId, "MessageUpdater");
            auto request = QSharedPointer<SyncPageRequest>::create();
            QVERIFY(loader.PrepareRequest(request));
            // 2500 rows do not fit in a page of 1000, so the commit adds a head window at T1 to
            // the first one, giving two records, and moves on to page 2, just as with a database.
            SyncPageInfo info { 2500, QDateTime(), at(T1), 1, 1000 };
            QVERIFY(loader.CommitPage(&info, request));
            QCOMPARE(loader.records().size(), 2);
            QCOMPARE(loader.pageIndex(), 2);
        }
        KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
    }

    void storedTimes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("msecs");
        // These three texts are the same midnight in UTC as a clock shows it eight hours ahead, in
        // UTC and five hours behind. All must give 0, whichever zone the program ran in when it
        // stored them.
        QTest::newRow("epoch here") << E << qint64(0);
        QTest::newRow("epoch written in UTC") << "1970-01-01 00:00:00.000" << qint64(0);
        QTest::newRow("epoch written west of UTC") << "1969-12-31 19:00:00.000" << qint64(0);
        // An ordinary time is read in the current zone, which must be Shanghai here: 10:00:00.123
        // there is 02:00:00.123 in UTC, the instant given in milliseconds.
        QTest::newRow("a real time") << "2026-03-01 10:00:00.123" << qint64(1772330400123);
    }

    void storedTimes()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, msecs);
        const QDateTime time = KxSyncDataDBLoader::parseTime(stored);
        QCOMPARE(time.toMSecsSinceEpoch(), msecs);
        // Text that is not a time must come back invalid, not as the epoch, which would be a
        // usable start.
        QVERIFY(!KxSyncDataDBLoader::parseTime("garbage").isValid());
    }
};

QTEST_MAIN(TestKxSyncDataDBLoader)
#include "tst_kxsyncdatadbloader.moc"
