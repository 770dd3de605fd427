/*
 * Decides which records of a time line are shown and numbers the passing marks without gaps.
 * apply() goes through the whole list and sets the running count; admit() and dropped() then keep
 * that count and the numbers right for a single record added or removed. Both therefore build on
 * an earlier apply() with the same filter values.
 */
#include "evaluation/kxnodefilter.h"

#include "evaluation/kxrecord.h"

KXNodeFilter::KXNodeFilter(QObject* parent)
    : QObject(parent)
{
}

void KXNodeFilter::copyValuesFrom(const KXNodeFilter& other)
{
    m_typefilter = other.m_typefilter;
    m_markfilter = other.m_markfilter;
    m_rolefilter = other.m_rolefilter;
}

void KXNodeFilter::reset()
{
    setTypefilter(0);
    setMarkfilter(0);
    setRolefilter(0);
}

bool KXNodeFilter::accepts(KXRecord& record) const
{
    if (m_typefilter != 0 && m_typefilter != record.nodetype())
        return false;
    if (m_markfilter != 0 && !record.isMarked())
        return false;
    // The filter value is the role plus one, since 0 means no filter: value 1 keeps role 0, value
    // 3 keeps role 2.
    if (m_rolefilter != 0 && m_rolefilter - 1 != record.activity().role())
        return false;
    return true;
}

int KXNodeFilter::apply(const Records& records)
{
    int marks = 0;
    int passing = 0;
    for (const QSharedPointer<KXRecord>& record : records) {
        const bool passes = accepts(*record);
        record->setNodefilter(passes);
        if (!passes)
            continue;
        // Segments that pass count as rows but use up no mark number.
        if (record->nodetype() == KXRecord::Record)
            record->setFilterNum(++marks);
        ++passing;
    }
    m_passingMarks = marks;
    return passing;
}

bool KXNodeFilter::admit(KXRecord& record)
{
    const bool passes = accepts(record);
    record.setNodefilter(passes);
    if (passes && record.nodetype() == KXRecord::Record)
        record.setFilterNum(++m_passingMarks);
    return passes;
}

void KXNodeFilter::dropped(const Records& records, int row, const KXRecord& removed)
{
    // Uses the state stored in the removed record, not a new accepts(), because that state decided
    // whether it was counted.
    if (!removed.nodefilter() || removed.nodetype() != KXRecord::Record)
        return;
    --m_passingMarks;
    // The record is already out of the list, so `row` holds its successor. Removing number 2 of 1,
    // 2, 3 turns 3 into 2.
    for (int i = row; i < records.size(); ++i) {
        KXRecord& later = *records.at(i);
        if (later.nodefilter() && later.nodetype() == KXRecord::Record)
            later.setFilterNum(later.filterNum() - 1);
    }
}

void KXNodeFilter::setTypefilter(int type)
{
    if (m_typefilter == type)
        return;
    m_typefilter = type;
    emit typefilterChanged(type);
}

void KXNodeFilter::setMarkfilter(int mark)
{
    if (m_markfilter == mark)
        return;
    m_markfilter = mark;
    emit markfilterChanged(mark);
}

void KXNodeFilter::setRolefilter(int role)
{
    if (m_rolefilter == role)
        return;
    m_rolefilter = role;
    emit rolefilterChanged(role);
}
