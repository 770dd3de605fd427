#include "evaluation/kxrecord.h"
#include "evaluation/kxtimelinevalues.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {
struct Taken {
    QVector<KxRecordRow> rows;
    std::shared_ptr<const void> keep;
};

Taken take(KxTimeLineValues& kept)
{
    Taken taken;
    kept.snapshot(&taken.rows, &taken.keep);
    return taken;
}

QStringList subjects(const Taken& taken)
{
    QStringList texts;
    for (const KxRecordRow& row : taken.rows)
        texts << QStringLiteral("%1#%2").arg(row.values->subject).arg(row.recordNum);
    return texts;
}
} // namespace

// The kept values of a time line: a snapshot that is still held reads the time line as it was
// when it was taken, however often the rows and the records changed and other snapshots were
// taken and let go since; the values it reads are neither changed nor freed under it.
class TestTimeLineValues : public QObject {
    Q_OBJECT
private slots:
    void heldSnapshotReadsItsMoment();
    void changesWithNoSnapshotHeldReachTheirRows();
};

// With no snapshot held a change goes into its row at once, also after rows shifted under the
// index and after changes that waited for a snapshot held then.
void TestTimeLineValues::changesWithNoSnapshotHeldReachTheirRows()
{
    std::vector<std::unique_ptr<KXRecord>> records;
    KxTimeLineValues kept;
    for (int i = 0; i < 4; ++i) {
        records.push_back(std::make_unique<KXRecord>());
        records.back()->setSubject(QStringLiteral("r%1").arg(i));
        kept.insert(i, records.back().get());
    }
    records[3]->setSubject(QStringLiteral("r3 changed"));
    records.push_back(std::make_unique<KXRecord>());
    records.back()->setSubject(QStringLiteral("new"));
    kept.insert(0, records.back().get());
    records[2]->setRecordNum(7);
    {
        const Taken held = take(kept);
        QCOMPARE(subjects(held), QStringList({ "new#0", "r0#0", "r1#0", "r2#7", "r3 changed#0" }));
        records[1]->setSubject(QStringLiteral("r1 while held"));
        QCOMPARE(subjects(held).at(2), QStringLiteral("r1#0"));
    }
    records[1]->setRecordNum(5);
    kept.move(0, 4);
    records[0]->setSubject(QStringLiteral("r0 changed"));
    kept.remove(3);
    records.back()->setRecordNum(9);
    QCOMPARE(subjects(take(kept)), QStringList({ "r0 changed#0", "r1 while held#5", "r2#7", "new#9" }));
}

void TestTimeLineValues::heldSnapshotReadsItsMoment()
{
    // Made before the time line: they outlive it.
    std::vector<std::unique_ptr<KXRecord>> records;
    KxTimeLineValues kept;
    for (int i = 0; i < 4; ++i) {
        records.push_back(std::make_unique<KXRecord>());
        records.back()->setSubject(QStringLiteral("r%1").arg(i));
        records.back()->setRecordNum(i + 1);
        kept.insert(i, records.back().get());
    }
    const Taken first = take(kept);
    QCOMPARE(subjects(first), QStringList({ "r0#1", "r1#2", "r2#3", "r3#4" }));

    // Changed, renumbered, moved, removed, and another snapshot taken and let go in between.
    records[0]->setSubject(QStringLiteral("r0 changed"));
    records[3]->setRecordNum(9);
    kept.move(3, 0);
    take(kept);
    kept.remove(2);
    // Removed: its change reaches no row.
    records[1]->setSubject(QStringLiteral("r1 changed"));
    records[2]->activity().setType(QStringLiteral("讲授"));
    records.push_back(std::make_unique<KXRecord>());
    records.back()->setSubject(QStringLiteral("new"));
    kept.insert(1, records.back().get());
    const Taken second = take(kept);
    records[2]->setSubject(QStringLiteral("r2 outside"));
    take(kept);
    kept.clear();
    take(kept);

    // r2's activity type changed after the first snapshot and before the second: the first still
    // reads the values r2 had, which its row left for new ones.
    QCOMPARE(first.rows.at(2).values->type, QString());
    QCOMPARE(subjects(first), QStringList({ "r0#1", "r1#2", "r2#3", "r3#4" }));
    QCOMPARE(subjects(second), QStringList({ "r3#9", "new#0", "r0 changed#1", "r2#3" }));
    QCOMPARE(second.rows.at(3).values->type, QStringLiteral("讲授"));
    // A record that left the time line is no longer heard.
    records[0]->setSubject(QStringLiteral("after clear"));
    QCOMPARE(take(kept).rows.size(), 0);
}

QTEST_GUILESS_MAIN(TestTimeLineValues)
#include "tst_kxtimelinevalues.moc"
