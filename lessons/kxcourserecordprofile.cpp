/*
 * Presents one shared evaluation record through property accessors. Getters fall back to default
 * values while no record is set. Setters compare with the getter first, then write through
 * record() and emit, so an unchanged value causes neither a write nor a signal.
 */
#include "lessons/kxcourserecordprofile.h"

KxCourseRecordProfile::KxCourseRecordProfile(QObject* parent)
    : QObject(parent)
{
}

QString KxCourseRecordProfile::recordName() const
{
    return m_info ? m_info->recordName : QString();
}

QDateTime KxCourseRecordProfile::updateDataTime() const
{
    return m_info ? m_info->recordUpdateDateTime : QDateTime();
}

bool KxCourseRecordProfile::canShared() const
{
    // The fallback takes the struct's own default, true, so setCanShared(true) on a profile
    // without a record returns early and creates none.
    return m_info ? m_info->isPrivate : KxCourseRecordInfo().isPrivate;
}

QUuid KxCourseRecordProfile::recordGuid() const
{
    return m_info ? m_info->courseGuid : QUuid();
}

KxCourseRecordInfo& KxCourseRecordProfile::record()
{
    // The record is created only on a first real change; writes reach other holders of the same
    // pointer.
    if (!m_info)
        m_info = QSharedPointer<KxCourseRecordInfo>::create();
    return *m_info;
}

void KxCourseRecordProfile::setRecordName(QString record_name)
{
    if (record_name == recordName())
        return;
    record().recordName = record_name;
    emit recordNameChanged(record_name);
}

void KxCourseRecordProfile::setUpdateDataTime(QDateTime update_date_time)
{
    if (update_date_time == updateDataTime())
        return;
    record().recordUpdateDateTime = update_date_time;
    emit updateDataTimeChanged(update_date_time);
}

void KxCourseRecordProfile::setCanShared(bool can_shared)
{
    if (can_shared == canShared())
        return;
    record().isPrivate = can_shared;
    emit canSharedChanged(can_shared);
}

void KxCourseRecordProfile::setRecordGuid(QUuid course_id)
{
    if (course_id == recordGuid())
        return;
    record().courseGuid = course_id;
    emit recordGuidChanged(course_id);
}
