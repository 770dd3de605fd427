#pragma once

#include "storage/kxsyncedrows.h"

#include <QSet>
#include <QUuid>

#include <functional>

// The one shape of every merge of a synchronisation page into a table: the page's rows taken one
// per id (KxSyncedRows: each as its last row says), split into the withdrawn ids and the available
// rows, those sorted into the rows the table knows (updated) and the new ones (inserted), and the
// three steps run in one order: delete the withdrawn, update the known, insert the new, each only
// when it has rows, stopping at the first that fails.
//
// The unsent-changes rule: a known row whose changes were saved here and not uploaded yet is
// held, neither updated nor inserted, so that what the user saved survives every round and goes
// up with its next upload. What becomes of a held row whose cloud version changed meanwhile, and of
// unsent work the cloud withdrew, KxCloudBase decides; the caller tells the merge through
// keepWithdrawn (the row stays, marked) and release (the row's work moved to a kept copy, so the
// cloud's version is inserted under the id).
//
// List is a vector of shared pointers to rows with getGuid() and getAvailable(). No statement runs
// here: the caller reads what its table holds, and its steps write. Plain data, any thread.
template <class List> class KxSyncMerge {
public:
    enum class Step { None, Delete, Update, Insert };

    // What a merge writes: each gets the rows of its step and tells whether it succeeded.
    struct Steps {
        std::function<bool(const QSet<QUuid>& ids)> remove;
        std::function<bool(const List& rows)> update;
        std::function<bool(const List& rows)> insert;
    };

    explicit KxSyncMerge(const List& page)
        : m_rows(KxSyncedRows::onePerId(page))
    {
        for (const auto& row : m_rows)
            (row->getAvailable() ? m_available : m_withdrawn).insert(row->getGuid());
    }

    // The page's rows, one per id, in the place of each id's first row.
    const List& rows() const { return m_rows; }
    const QSet<QUuid>& withdrawn() const { return m_withdrawn; }
    const QSet<QUuid>& available() const { return m_available; }

    // Ids that the user withdrew here and whose withdrawal the cloud has not answered yet: the
    // page's rows of them count as withdrawn. Call before sort.
    void withdrawAlso(const QSet<QUuid>& ids)
    {
        for (const QUuid& id : ids) {
            if (m_available.remove(id))
                m_withdrawn.insert(id);
        }
    }

    // Sorts the available rows by what the table holds: known, the ids of its rows among
    // available(); unsent, those of them with changes not uploaded yet (held).
    void sort(const QSet<QUuid>& known, const QSet<QUuid>& unsent = {})
    {
        m_updates.clear();
        m_inserts.clear();
        m_held.clear();
        for (const auto& row : m_rows) {
            const QUuid id = row->getGuid();
            if (!m_available.contains(id))
                continue;
            if (!known.contains(id))
                m_inserts.append(row);
            else if (unsent.contains(id))
                m_held.insert(id);
            else
                m_updates.append(row);
        }
    }

    // Withdrawn ids whose rows stay here (they hold unsent work): neither deleted nor listed as
    // withdrawn. Call before run.
    void keepWithdrawn(const QSet<QUuid>& ids)
    {
        for (const QUuid& id : ids) {
            if (m_withdrawn.remove(id))
                m_keptWithdrawn.insert(id);
        }
    }
    const QSet<QUuid>& keptWithdrawn() const { return m_keptWithdrawn; }

    // Held ids whose rows the table no longer holds under the id (their work was moved to another
    // id): the page's rows of them are inserted. Call after sort, before run.
    void release(const QSet<QUuid>& ids)
    {
        for (const auto& row : m_rows) {
            if (ids.contains(row->getGuid()) && m_held.remove(row->getGuid()))
                m_inserts.append(row);
        }
    }

    const List& updates() const { return m_updates; }
    const List& inserts() const { return m_inserts; }
    const QSet<QUuid>& held() const { return m_held; }

    // Runs the steps (after sort); the step that failed, or Step::None when every one that had
    // rows succeeded. A step without rows is not called.
    Step run(const Steps& steps) const
    {
        if (!m_withdrawn.isEmpty() && !steps.remove(m_withdrawn))
            return Step::Delete;
        if (!m_updates.isEmpty() && !steps.update(m_updates))
            return Step::Update;
        if (!m_inserts.isEmpty() && !steps.insert(m_inserts))
            return Step::Insert;
        return Step::None;
    }

private:
    List m_rows;
    QSet<QUuid> m_withdrawn;
    QSet<QUuid> m_keptWithdrawn;
    QSet<QUuid> m_available;
    List m_updates;
    List m_inserts;
    QSet<QUuid> m_held;
};
