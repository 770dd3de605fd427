#include "evaluation/kxtimelinevalues.h"

#include <utility>
#include <vector>

// The values retired while one snapshot was the last one taken. A snapshot holds the generation
// that began when it was taken; each generation holds the next one, so a snapshot keeps alive
// every value it points to, whenever that value leaves its row. Only the GUI thread makes new
// references to a generation; the last holder frees it, on whichever thread that is.
struct KxTimeLineValues::Generation {
    std::vector<std::unique_ptr<const KxRecordValues>> retired;
    std::shared_ptr<Generation> newer;

    ~Generation()
    {
        // Generations nobody else holds go one after the other here, not by a recursion as deep
        // as the chain.
        std::shared_ptr<Generation> next = std::move(newer);
        while (next && next.use_count() == 1)
            next = std::move(next->newer);
    }
};

KxTimeLineValues::KxTimeLineValues()
    : m_generation(std::make_shared<Generation>())
{
}

KxTimeLineValues::~KxTimeLineValues()
{
    clear();
}

void KxTimeLineValues::insert(int row, KXRecord* record)
{
    m_order.insert(row, record);
    m_rows.insert(row, KxRecordRow { new KxRecordValues(KxRecordValues::of(*record)), record->recordNum() });
    record->setWatcher(this);
    staleFrom(row);
    if (m_staleFrom == row && row == m_order.size() - 1) {
        m_rowOf[record] = row;
        m_staleFrom = row + 1;
    }
}

void KxTimeLineValues::remove(int row)
{
    KXRecord* record = m_order.at(row);
    record->setWatcher(nullptr);
    m_pending.erase(record);
    m_rowOf.erase(record);
    retire(m_rows.at(row).values);
    m_order.remove(row);
    m_rows.remove(row);
    staleFrom(row);
}

void KxTimeLineValues::move(int from, int to)
{
    m_order.move(from, to);
    m_rows.move(from, to);
    staleFrom(qMin(from, to));
}

void KxTimeLineValues::clear()
{
    for (KXRecord* record : qAsConst(m_order))
        record->setWatcher(nullptr);
    for (const KxRecordRow& row : qAsConst(m_rows))
        retire(row.values);
    m_order.clear();
    m_rows.clear();
    m_pending.clear();
    m_rowOf.clear();
    m_staleFrom = 0;
}

void KxTimeLineValues::recordChanged(KXRecord& record)
{
    // Made now, while the record was just touched; a value made before and never placed goes.
    m_pending[&record].values.reset(new KxRecordValues(KxRecordValues::of(record)));
    placeUnlessHeld(record);
    if (m_changeHook)
        m_changeHook(record);
}

void KxTimeLineValues::recordNumChanged(KXRecord& record)
{
    Pending& pending = m_pending[&record];
    pending.numberChanged = true;
    pending.recordNum = record.recordNum();
    placeUnlessHeld(record);
    if (m_changeHook)
        m_changeHook(record);
}

void KxTimeLineValues::placeUnlessHeld(KXRecord& record)
{
    // Only this thread makes references to the generation: held by this object alone, no
    // snapshot is alive, so none shares the rows or reads the values they leave. The change goes
    // into its row now, and the next snapshot has nothing to place for it.
    if (m_generation.use_count() != 1)
        return;
    const auto found = m_pending.find(&record);
    KxRecordRow& kept = m_rows[rowOf(&record)];
    if (found->second.values) {
        delete kept.values;
        kept.values = found->second.values.release();
    }
    if (found->second.numberChanged)
        kept.recordNum = found->second.recordNum;
    m_pending.erase(found);
}

int KxTimeLineValues::rowOf(KXRecord* record)
{
    for (; m_staleFrom < m_order.size(); ++m_staleFrom)
        m_rowOf[m_order.at(m_staleFrom)] = m_staleFrom;
    return m_rowOf.at(record);
}

void KxTimeLineValues::place()
{
    if (m_pending.empty())
        return;
    // Every pending record is on the time line: remove() lets go of what it had pending.
    for (auto& [record, pending] : m_pending) {
        KxRecordRow& kept = m_rows[rowOf(record)];
        if (pending.values) {
            // Into the generation the snapshot hands on (see snapshot()), also when nobody reads
            // it: freeing thousands of values here is what the snapshot is not to do.
            m_generation->retired.emplace_back(kept.values);
            kept.values = pending.values.release();
        }
        if (pending.numberChanged)
            kept.recordNum = pending.recordNum;
    }
    m_pending.clear();
}

void KxTimeLineValues::retire(const KxRecordValues* values)
{
    // Only this thread makes references to the generation: held by this object alone, it is held
    // by no snapshot, and none can come to hold these values.
    if (m_generation.use_count() == 1)
        delete values;
    else
        m_generation->retired.emplace_back(values);
}

void KxTimeLineValues::snapshot(QVector<KxRecordRow>* rows, std::shared_ptr<const void>* keep)
{
    place();
    *rows = m_rows;
    auto next = std::make_shared<Generation>();
    m_generation->newer = next;
    // The snapshot also holds the generation before it, which no row of it names: whoever lets
    // go of the snapshot last (mostly the worker, once its write is done) frees what the rows
    // left since the last snapshot, not the GUI thread.
    *keep = std::make_shared<std::pair<std::shared_ptr<Generation>, std::shared_ptr<Generation>>>(
        next, std::exchange(m_generation, next));
}
