/*
 * Holds the setters of a template's basic fields, all on one pattern: an equal value returns
 * early, otherwise the member is stored first and the signal sent after, so a slot reading the
 * getter sees the new value. The early return also ends the echo of two-way bindings.
 */
#include "templates/kxgeneralattribute.h"

KxGeneralAttribute::KxGeneralAttribute(QObject* parent)
    : QObject(parent)
{
}

void KxGeneralAttribute::registerTypes()
{
    qRegisterMetaType<KxGeneralAttribute*>("KxGeneralAttribute*");
}

void KxGeneralAttribute::setId(const QUuid& id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit idChanged(m_id);
}

void KxGeneralAttribute::setCreatorName(const QString& creatorName)
{
    if (m_creatorName == creatorName)
        return;
    m_creatorName = creatorName;
    emit creatorNameChanged(m_creatorName);
}

void KxGeneralAttribute::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

void KxGeneralAttribute::setCreateDateTime(const QDateTime& createDateTime)
{
    // QDateTime compares instants: 08:00 at UTC+8 equals 00:00 UTC, so the stored form stays.
    if (m_createDateTime == createDateTime)
        return;
    m_createDateTime = createDateTime;
    emit createDateTimeChanged(m_createDateTime);
}

void KxGeneralAttribute::setUpdateDateTime(const QDateTime& updateDateTime)
{
    if (m_updateDateTime == updateDateTime)
        return;
    m_updateDateTime = updateDateTime;
    emit updateDateTimeChanged(m_updateDateTime);
}
