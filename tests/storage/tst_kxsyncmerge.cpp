/*
 * Checks how KxSyncMerge sorts one page of cloud rows into withdrawn, held, updated and inserted
 * ones, with plain rows in memory and no database. Each test builds rows from one-letter specs,
 * gives the merge its known and unsent ids through sort(), and reads the groups back as letters,
 * so that a failure shows as a short string. Calls that change which rows are withdrawn come
 * before sort(), release() comes after it, and run() takes the sorted groups through its steps.
 */
#include "storage/kxsyncmerge.h"

#include <QSharedPointer>
#include <QtTest>

namespace {

// A row is available unless a test says otherwise, so only the withdrawn ones need a mark.
struct Row {
    QUuid guid;
    bool available = true;
    QUuid getGuid() const { return guid; }
    bool getAvailable() const { return available; }
};
using Rows = QVector<QSharedPointer<Row>>;

// Ids by letter, the same for every test.
QUuid idOf(QChar letter)
{
    // The letter is added to a fixed first field: 'a' (0x61) gives 0xabc00061. Both lettersOf()
    // overloads subtract the same base to get the letter back, so the three must change together.
    return QUuid(0xabc00000u + letter.unicode(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
QSet<QUuid> idsOf(const QString& letters)
{
    QSet<QUuid> ids;
    for (const QChar c : letters)
        ids.insert(idOf(c));
    return ids;
}
QString lettersOf(const QSet<QUuid>& ids)
{
    QString letters;
    for (const QUuid& id : ids)
        letters += QChar(ushort(id.data1 - 0xabc00000u));
    // A QSet has no fixed order, so without the sort the same ids could read "ab" in one run and
    // "ba" in another.
    std::sort(letters.begin(), letters.end());
    return letters;
}
// Not sorted, unlike the overload for sets: the letters keep the order of the rows, and a row
// listed twice shows twice, so a comparison checks both.
QString lettersOf(const Rows& rows)
{
    QString letters;
    for (const auto& row : rows)
        letters += QChar(ushort(row->guid.data1 - 0xabc00000u));
    return letters;
}

} // namespace

// The one shape of the synchronised merges, apart from any table.
class TestKxSyncMerge : public QObject {
    Q_OBJECT

private slots:
    // What the caller's rule of two places tells the merge: a withdrawn row that holds unsent
    // work stays (neither deleted nor withdrawn), and a held row whose work moved to a kept copy
    // takes the cloud's row as a new one.
    void keptAndReleasedRows()
    {
        Rows rows;
        for (const QString& spec : QStringList { "a-", "b-", "c", "d" }) {
            auto row = QSharedPointer<Row>::create();
            row->guid = idOf(spec.at(0));
            row->available = !spec.endsWith('-');
            rows.append(row);
        }
        KxSyncMerge<Rows> merge(rows);
        // Both a and b are withdrawn and known; this call is the only difference between them, and
        // it moves a from withdrawn() to keptWithdrawn().
        merge.keepWithdrawn(idsOf("a"));
        // c and d are available, known and unsent, so both are held at first and nothing is left
        // to update.
        merge.sort(idsOf("abcd"), idsOf("cd"));
        // c leaves the held rows and becomes an insert, not an update, although its id is known; d
        // stays held.
        merge.release(idsOf("c"));
        QCOMPARE(lettersOf(merge.withdrawn()), QString("b"));
        QCOMPARE(lettersOf(merge.keptWithdrawn()), QString("a"));
        QCOMPARE(lettersOf(merge.held()), QString("d"));
        QCOMPARE(lettersOf(merge.inserts()), QString("c"));
        QCOMPARE(lettersOf(merge.updates()), QString());
        // A release of an id that is not held changes nothing.
        merge.release(idsOf("b"));
        // b is withdrawn, not held, so it must not turn up among the inserts, and c must still be
        // there just once.
        QCOMPARE(lettersOf(merge.inserts()), QString("c"));
    }

    // Rows as "a" (available) or "a-" (withdrawn), in page order.
    void sortsThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("known");
        QTest::addColumn<QString>("unsent");
        QTest::addColumn<QString>("alsoWithdrawn");
        // The last four columns are the expected groups. The test looks them up by these names in
        // QTEST, so a column renamed here must be renamed there too.
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("held");
        // c is not among the known ids and is still reported as deleted: a withdrawn row does not
        // have to be known.
        QTest::newRow("known, new and withdrawn") << "a b c-"
                                                  << "a"
                                                  << ""
                                                  << ""
                                                  << "c"
                                                  << "a"
                                                  << "b"
                                                  << "";
        // Only b is both known and unsent, so it alone is held; a is known without unsent work and
        // is updated.
        QTest::newRow("unsent changes are held") << "a b c"
                                                 << "ab"
                                                 << "b"
                                                 << ""
                                                 << ""
                                                 << "a"
                                                 << "c"
                                                 << "b";
        // Unsent work alone does not hold a row: with no known id there is nothing to protect, and
        // a is inserted.
        QTest::newRow("unsent but new is inserted") << "a"
                                                    << ""
                                                    << "a"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "a"
                                                    << "";
        // No keepWithdrawn() is called for this row, so the withdrawal wins over the unsent work;
        // keptAndReleasedRows() covers the other outcome.
        QTest::newRow("withdrawn with unsent changes still goes") << "a-"
                                                                  << "a"
                                                                  << "a"
                                                                  << ""
                                                                  << "a"
                                                                  << ""
                                                                  << ""
                                                                  << "";
        // a is offered and then withdrawn, so it is only deleted; b goes the other way and is only
        // updated. Neither may appear in two groups.
        QTest::newRow("the last row of an id decides") << "a a- b- b"
                                                       << "ab"
                                                       << ""
                                                       << ""
                                                       << "a"
                                                       << "b"
                                                       << ""
                                                       << "";
        // a is available on the page but also named by withdrawAlso(), so it is deleted. c is
        // named as well but has no row on the page, so it appears in no group.
        QTest::newRow("withdrawn here, offered by the cloud") << "a b"
                                                              << ""
                                                              << ""
                                                              << "ac"
                                                              << "a"
                                                              << ""
                                                              << "b"
                                                              << "";
    }
    void sortsThePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, known);
        QFETCH(QString, unsent);
        QFETCH(QString, alsoWithdrawn);
        Rows rows;
        // An empty page would split into one empty word, and at(0) needs a letter, so each page in
        // the table has at least one row.
        for (const QString& spec : page.split(' ')) {
            auto row = QSharedPointer<Row>::create();
            row->guid = idOf(spec.at(0));
            row->available = !spec.endsWith('-');
            rows.append(row);
        }
        KxSyncMerge<Rows> merge(rows);
        merge.withdrawAlso(idsOf(alsoWithdrawn));
        merge.sort(idsOf(known), idsOf(unsent));
        QTEST(lettersOf(merge.withdrawn()), "deleted");
        QTEST(lettersOf(merge.updates()), "updated");
        QTEST(lettersOf(merge.inserts()), "inserted");
        QTEST(lettersOf(merge.held()), "held");
    }

    // Delete, update, insert, in that order, each only with rows; the first failure stops them.
    void runsTheStepsInOrder_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("ran");
        // Held as int, so that the table needs no metatype for the enum.
        QTest::addColumn<int>("result");
        using Step = KxSyncMerge<Rows>::Step;
        QTest::newRow("all succeed") << ""
                                     << "delete update insert" << int(Step::None);
        QTest::newRow("delete fails") << "delete"
                                      << "delete" << int(Step::Delete);
        QTest::newRow("update fails") << "update"
                                      << "delete update" << int(Step::Update);
        QTest::newRow("insert fails") << "insert"
                                      << "delete update insert" << int(Step::Insert);
    }
    void runsTheStepsInOrder()
    {
        QFETCH(QString, failing);
        QFETCH(QString, ran);
        QFETCH(int, result);
        Rows rows;
        for (const auto& spec : { qMakePair('a', true), qMakePair('b', true), qMakePair('c', false) }) {
            auto row = QSharedPointer<Row>::create();
            row->guid = idOf(QChar(spec.first));
            row->available = spec.second;
            rows.append(row);
        }
        KxSyncMerge<Rows> merge(rows);
        // With only a known, c is deleted, a updated and b inserted: each step has one row, so a
        // step missing from the list was stopped and not just skipped.
        merge.sort(idsOf("a"));
        QStringList steps;
        // The name is noted before the result is given, so a failing step is itself part of the
        // expected list. An empty failing name matches no step, and all succeed.
        const auto step = [&](const QString& name) {
            steps << name;
            return name != failing;
        };
        const auto outcome = merge.run({ [&](const QSet<QUuid>&) { return step("delete"); },
            [&](const Rows&) { return step("update"); }, [&](const Rows&) { return step("insert"); } });
        QCOMPARE(steps.join(' '), ran);
        QCOMPARE(int(outcome), result);

        // A step without rows is not called.
        KxSyncMerge<Rows> onlyNew(Rows { rows.at(1) });
        // b is the only row and no id is known, so only the insert has work.
        onlyNew.sort({});
        steps.clear();
        // The lambda holds failing by reference. Without this reset the "insert fails" row would
        // make the insert fail here too, and the outcome would not be None.
        failing.clear();
        QCOMPARE(
            onlyNew.run({ [&](const QSet<QUuid>&) { return step("delete"); },
                [&](const Rows&) { return step("update"); }, [&](const Rows&) { return step("insert"); } }),
            KxSyncMerge<Rows>::Step::None);
        QCOMPARE(steps, QStringList({ "insert" }));
    }
};

// No test needs a window, so a QCoreApplication is enough and the program runs without a display.
QTEST_GUILESS_MAIN(TestKxSyncMerge)
#include "tst_kxsyncmerge.moc"
