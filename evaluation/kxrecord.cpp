#include "evaluation/kxrecord.h"

#include <QtQml>

namespace {
template <typename T> bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

KXRecord::KXRecord(const QUuid& courseId)
    : m_courseId(courseId)
    , m_guid(QUuid::createUuid())
    , m_lists(KxItemMediaLists::create(this, courseId))
{
    QQmlEngine::setObjectOwnership(&m_action, QQmlEngine::CppOwnership);
}

KXRecord::~KXRecord()
{
    delete m_lists.video;
    delete m_lists.audio;
    delete m_lists.text;
    // m_action is a member: it goes with the record and is never deleted on its own.
}

void KXRecord::registerTypes()
{
    qmlRegisterType<KXRecord>("KXQMLEnums", 1, 0, "KXRecordType");
    qRegisterMetaType<KxTextMutidataNotesModel*>("KxTextMutidataNotesModel*");
}

QString KXRecord::guidFlag() const
{
    return m_guid.toString();
}

void KXRecord::setSegment(QString segment)
{
    if (store(m_segment, segment))
        emit segmentChanged(segment);
}

void KXRecord::setSubject(QString subject)
{
    if (store(m_subject, subject))
        emit subjectChanged(subject);
}

void KXRecord::setTimeTick(int timeTick)
{
    if (store(m_timeTick, timeTick))
        emit timeTickChanged(timeTick);
}

void KXRecord::setGuidFlag(QString guid)
{
    if (store(m_guid, QUuid(guid)))
        emit guidFlagChanged(m_guid.toString());
}

void KXRecord::setGuid(QUuid guid)
{
    if (store(m_guid, guid))
        emit guidChanged(guid);
}

void KXRecord::setIsMarked(bool isMarked)
{
    if (store(m_isMarked, isMarked))
        emit isMarkedChanged(isMarked);
}

void KXRecord::setIsMedia(bool isMedia)
{
    if (store(m_isMedia, isMedia))
        emit isMediaChanged(isMedia);
}

void KXRecord::setMutidata(QString mutidata)
{
    if (store(m_mutidata, mutidata))
        emit mutidataChanged(mutidata);
}

void KXRecord::setAction(QObject* action)
{
    if (auto* given = qobject_cast<KXActivity*>(action))
        m_action.copyValuesFrom(*given);
    emit actionChanged(action);
}

void KXRecord::setNodetype(int type)
{
    if (store(m_nodetype, type))
        emit nodetypeChanged(type);
}

void KXRecord::setRecordNum(int num)
{
    if (store(m_recordNum, num))
        emit recordNumChanged(num);
}

void KXRecord::setNodefilter(bool filter)
{
    if (store(m_nodefilter, filter))
        emit nodefilterChanged(filter);
}

void KXRecord::setFilterNum(int num)
{
    if (store(m_filterNum, num))
        emit filterNumChanged(num);
}
