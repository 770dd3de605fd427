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
    if (m_rolefilter != 0 && m_rolefilter - 1 != record.activity().role())
        return false;
    return true;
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
