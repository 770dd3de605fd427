/*
 * Keeps four plain values and reports a setter's change twice: first to the listener through
 * changed(), then by the property's own signal.
 */
#include "evaluation/kxseatstrack.h"

#include <QtQml>

KXSeatsTrack::KXSeatsTrack(QObject* parent)
    : QObject(parent)
{
}

void KXSeatsTrack::registerTypes()
{
    // Has to run before QML importing this module is loaded.
    qmlRegisterType<KXSeatsTrack>("KXQMLEnums", 1, 0, "KXSeatsTrackPointType");
}

void KXSeatsTrack::copyValuesFrom(const KXSeatsTrack& other)
{
    m_startingType = other.m_startingType;
    m_endingType = other.m_endingType;
    m_studentNumberA = other.m_studentNumberA;
    m_studentNumberB = other.m_studentNumberB;
    // One call covers all four values, even if none differs; this object's own listener stays.
    changed();
}

void KXSeatsTrack::changed()
{
    if (m_listener)
        m_listener->partChanged();
}

void KXSeatsTrack::setStartingType(int type)
{
    // An equal value stops here, so two-way bindings settle.
    if (m_startingType == type)
        return;
    m_startingType = type;
    // The field is already stored, so the listener reads the new value.
    changed();
    emit startingTypeChanged(type);
}

void KXSeatsTrack::setEndingType(int type)
{
    if (m_endingType == type)
        return;
    m_endingType = type;
    changed();
    emit endingTypeChanged(type);
}

void KXSeatsTrack::setStudentNumberA(int number)
{
    if (m_studentNumberA == number)
        return;
    m_studentNumberA = number;
    changed();
    emit studentNumberAChanged(number);
}

void KXSeatsTrack::setStudentNumberB(int number)
{
    if (m_studentNumberB == number)
        return;
    m_studentNumberB = number;
    changed();
    emit studentNumberBChanged(number);
}
