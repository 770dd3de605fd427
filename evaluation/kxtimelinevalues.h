#pragma once

#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordsnapshot.h"

#include <QVector>

#include <functional>
#include <memory>
#include <unordered_map>

// The time line of an evaluation as plain values, kept from one snapshot to the next, so that a
// snapshot costs what changed since the one before rather than a pass over every record.
//
// The model tells it of every row it inserts, removes or moves, so that its rows stay the
// model's rows. Each record in it tells it of every change of what the record is written with
// (KxRecordWatcher); the record's values are copied again right then, while the record is at
// hand, and go into their row at once while no snapshot is held, else wait until the next
// snapshot puts them there: a snapshot after a burst of changes (a long lesson read, thousands of
// marks renumbered) mostly finds them placed. A row's values are never
// changed once made: a change makes new ones, and the old ones live on until no snapshot taken
// before the change can read them any more. A snapshot thus shares the rows and never copies a
// record.
//
// GUI thread only; the rows it hands out may be read on any thread while their `keep` is held.
class KxTimeLineValues final : public KxRecordWatcher {
public:
    KxTimeLineValues();
    // Lets go of its records; values that a snapshot still holds live on with it.
    ~KxTimeLineValues();

    KxTimeLineValues(const KxTimeLineValues&) = delete;
    KxTimeLineValues& operator=(const KxTimeLineValues&) = delete;

    // `record` (not owned, kept by the model for as long as it is in a row) becomes row `row`;
    // from here on it tells this of its changes.
    void insert(int row, KXRecord* record);
    void remove(int row);
    // As QVector::move: the row at `from` ends at `to`.
    void move(int from, int to);
    void clear();
    // Called after each change a record tells of (its number included) with that record, for
    // those who show the records' values; none by default. It must not change the time line.
    void setChangeHook(std::function<void(KXRecord&)> hook) { m_changeHook = std::move(hook); }

    // The time line as it stands now, one row per record in row order; `keep` keeps every value
    // the rows point to alive and unchanged for as long as it is held.
    void snapshot(QVector<KxRecordRow>* rows, std::shared_ptr<const void>* keep);

private:
    struct Generation;
    // What changed in a record since the last snapshot.
    struct Pending {
        // Its values made anew, or null when only its number changed.
        std::unique_ptr<const KxRecordValues> values;
        bool numberChanged = false;
        int recordNum = 0;
    };

    void recordChanged(KXRecord& record) override;
    void recordNumChanged(KXRecord& record) override;
    // Puts the record's pending change into its row at once while no snapshot is held.
    void placeUnlessHeld(KXRecord& record);
    // Puts what changed since the last snapshot into the rows, each into its row by index.
    void place();
    // The row of a record of the time line.
    int rowOf(KXRecord* record);
    // Rows from `row` on may have moved: their index is made again when next asked for.
    void staleFrom(int row) { m_staleFrom = qMin(m_staleFrom, row); }
    // A row's values that left it: freed at once when no snapshot can read them, else once none
    // of those that can is held any more.
    void retire(const KxRecordValues* values);

    // Not owning: the model's records in row order.
    QVector<KXRecord*> m_order;
    // Aligned with m_order and shared with the snapshots. The values are owned by this object
    // until retired.
    QVector<KxRecordRow> m_rows;
    std::unordered_map<KXRecord*, Pending> m_pending;
    // The row of each record, right for the rows before m_staleFrom. A mark added at the end
    // keeps it right; a row inserted, removed or moved earlier leaves the rows after it to be
    // indexed again, which costs what the model's own renumbering of them cost already.
    std::unordered_map<KXRecord*, int> m_rowOf;
    int m_staleFrom = 0;
    // Where values retired from now on go; held by the last snapshot taken.
    std::shared_ptr<Generation> m_generation;
    std::function<void(KXRecord&)> m_changeHook;
};
