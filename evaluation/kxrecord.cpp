/*
 * Holds one entry of the time line and reports its changes in two ways: to a single optional
 * watcher in C++ and through Qt signals. Most setters store the value, call the watcher if it
 * differs, then emit, so the watcher is up to date before signal handlers run. The activity and
 * the three media lists have the record as their listener, and partChanged() passes their changes
 * to the same watcher.
 */
#include "evaluation/kxrecord.h"

#include <QtQml>

namespace {
// Returns true just when the value differed; the setters hang their notifications on that, so
// setting an equal value is silent.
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
    // The activity is a member, not a heap object, so the QML garbage collector must not take
    // ownership and delete it.
    QQmlEngine::setObjectOwnership(&m_action, QQmlEngine::CppOwnership);
    m_action.setListener(this);
    m_lists.video->setListener(this);
    m_lists.audio->setListener(this);
    m_lists.text->setListener(this);
}

KXRecord::~KXRecord()
{
    // Emptying the lists below is no change of the record.
    m_watcher = nullptr;
    // Deleted in the destructor body, while the record they report to is still whole.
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

void KXRecord::partChanged()
{
    changed();
}

void KXRecord::changed()
{
    if (m_watcher)
        m_watcher->recordChanged(*this);
}

QString KXRecord::guidFlag() const
{
    return m_guid.toString();
}

void KXRecord::setSegment(QString segment)
{
    if (store(m_segment, segment)) {
        changed();
        emit segmentChanged(segment);
    }
}

void KXRecord::setSubject(QString subject)
{
    if (store(m_subject, subject)) {
        changed();
        emit subjectChanged(subject);
    }
}

void KXRecord::setTimeTick(int timeTick)
{
    if (store(m_timeTick, timeTick)) {
        changed();
        emit timeTickChanged(timeTick);
    }
}

void KXRecord::setGuidFlag(QString guid)
{
    // Text that is no valid UUID becomes the null id. The signal carries the text form of the
    // stored id, which can differ from the text passed in.
    if (store(m_guid, QUuid(guid))) {
        changed();
        emit guidFlagChanged(m_guid.toString());
    }
}

void KXRecord::setGuid(QUuid guid)
{
    if (store(m_guid, guid)) {
        changed();
        emit guidChanged(guid);
    }
}

void KXRecord::setIsMarked(bool isMarked)
{
    if (store(m_isMarked, isMarked)) {
        changed();
        emit isMarkedChanged(isMarked);
    }
}

void KXRecord::setIsMedia(bool isMedia)
{
    if (store(m_isMedia, isMedia)) {
        changed();
        emit isMediaChanged(isMedia);
    }
}

void KXRecord::setMutidata(QString mutidata)
{
    if (store(m_mutidata, mutidata)) {
        changed();
        emit mutidataChanged(mutidata);
    }
}

// Copies the values into the record's own activity and does not keep the object passed in; the
// listener and pointers to m_action stay valid. An object of another type changes no values.
void KXRecord::setAction(QObject* action)
{
    // The activity tells of the copied values itself.
    if (auto* given = qobject_cast<KXActivity*>(action))
        m_action.copyValuesFrom(*given);
    emit actionChanged(action);
}

void KXRecord::setNodetype(int type)
{
    if (store(m_nodetype, type)) {
        changed();
        emit nodetypeChanged(type);
    }
}

void KXRecord::setRecordNum(int num)
{
    if (store(m_recordNum, num)) {
        // A new number has its own watcher call, apart from changed(), so the watcher can tell
        // renumbering from an edit.
        if (m_watcher)
            m_watcher->recordNumChanged(*this);
        emit recordNumChanged(num);
    }
}

void KXRecord::setNodefilter(bool filter)
{
    // The watcher is not told of the filter state or the filter number, so running the filter does
    // not count as a change of the record.
    if (store(m_nodefilter, filter))
        emit nodefilterChanged(filter);
}

void KXRecord::setFilterNum(int num)
{
    if (store(m_filterNum, num))
        emit filterNumChanged(num);
}
