/*
 * Holds the type, role, scores and seats track of an activity for QML. The plain value setters
 * return early on an unchanged value, otherwise store it, tell the listener through partChanged()
 * and then emit their signal. Changing a type or type index also resets the values that depend on
 * it, so set those afterwards.
 */
#include "evaluation/kxactivity.h"

#include <QtQml>

KXActivity::KXActivity(QObject* parent)
    : QObject(parent)
{
    // QML must never take the track over: it is a member, not a heap object.
    QQmlEngine::setObjectOwnership(&m_seatsTrack, QQmlEngine::CppOwnership);
    m_seatsTrack.setListener(this);
}

void KXActivity::partChanged()
{
    if (m_listener)
        m_listener->partChanged();
}

void KXActivity::registerTypes()
{
    qmlRegisterType<KXActivity>("KXQMLEnums", 1, 0, "KXActivityRoleType");
}

void KXActivity::copyValuesFrom(const KXActivity& other)
{
    if (&other == this)
        return;
    // Assigned directly, because setType() would reset the role and scores and each setter would
    // notify separately.
    m_type = other.m_type;
    m_role = other.m_role;
    m_teacherLeadScore = other.m_teacherLeadScore;
    m_studentEchoScore = other.m_studentEchoScore;
    // The track tells of the change, for all five values.
    m_seatsTrack.copyValuesFrom(other.m_seatsTrack);
}

void KXActivity::setType(QString type)
{
    if (m_type == type)
        return;
    m_type = type;
    partChanged();
    emit typeChanged(type);
    // Role and scores belong to the old type. Handlers of typeChanged run before this reset and
    // still see the old values; a role set before the type is lost, as setRole(2) followed by a
    // new type ends at -1.
    setRole(-1);
    setStudentEchoScore(0);
    setTeacherLeadScore(0);
}

void KXActivity::setTypeIndex(int typeIndex)
{
    if (m_typeIndex == typeIndex)
        return;
    m_typeIndex = typeIndex;
    partChanged();
    // Cleared before typeIndexChanged goes out, so its handlers find no second type left from the
    // old index.
    setTypeSecondIndex(-1);
    setTypeSecond(QString());
    emit typeIndexChanged(typeIndex);
}

void KXActivity::setTypeSecond(QString typeSecond)
{
    if (m_typeSecond == typeSecond)
        return;
    m_typeSecond = typeSecond;
    partChanged();
    emit typeSecondChanged(typeSecond);
}

void KXActivity::setTypeSecondIndex(int typeSecondIndex)
{
    if (m_typeSecondIndex == typeSecondIndex)
        return;
    m_typeSecondIndex = typeSecondIndex;
    partChanged();
    emit typeSecondIndexChanged(typeSecondIndex);
}

void KXActivity::setRole(int role)
{
    if (m_role == role)
        return;
    m_role = role;
    partChanged();
    emit roleChanged(role);
}

void KXActivity::setTeacherLeadScore(int teacherLeadScore)
{
    // Bounded before the comparison, so a value beyond the range causes no signal when the limit
    // is already stored.
    teacherLeadScore = qBound(kLowestScore, teacherLeadScore, kHighestScore);
    if (m_teacherLeadScore == teacherLeadScore)
        return;
    m_teacherLeadScore = teacherLeadScore;
    partChanged();
    emit teacherLeadScoreChanged(teacherLeadScore);
}

void KXActivity::setStudentEchoScore(int studentEchoScore)
{
    studentEchoScore = qBound(kLowestScore, studentEchoScore, kHighestScore);
    if (m_studentEchoScore == studentEchoScore)
        return;
    m_studentEchoScore = studentEchoScore;
    partChanged();
    emit studentEchoScoreChanged(studentEchoScore);
}

void KXActivity::setSeatsTrack(QObject* track)
{
    // Only the values are taken, never the object; null, another type or the own track copies
    // nothing.
    if (auto* given = qobject_cast<KXSeatsTrack*>(track); given && given != &m_seatsTrack)
        m_seatsTrack.copyValuesFrom(*given);
    emit seatsTrackChanged(track);
}
