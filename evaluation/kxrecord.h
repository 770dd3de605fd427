#pragma once

#include "evaluation/kxactivity.h"
#include "evaluation/kxitemmedialists.h"
#include "evaluation/kxvaluelistener.h"

#include <QObject>
#include <QUuid>

class KXRecord;

// Told by a record of every change of what the record file and its board data file hold of it:
// its own values, its activity and seat track, its board text, its clips and its text notes (its
// filter state and filter number are not written and not told). The call comes right after the
// value changed, before the record's or the part's change signal (a note item that QML writes
// is heard through its own signal).
class KxRecordWatcher {
public:
    // Anything but its number among the marks.
    virtual void recordChanged(KXRecord& record) = 0;
    virtual void recordNumChanged(KXRecord& record) = 0;

protected:
    ~KxRecordWatcher() = default;
};

// One record of the lesson time line: a mark (Record) with its activity, clips and notes, or a
// segment (Link) that names a part of the lesson from a given second on.
class KXRecord : public QObject, private KxValueListener {
    Q_OBJECT
    Q_PROPERTY(QString guidFlag READ guidFlag WRITE setGuidFlag NOTIFY guidFlagChanged)
    Q_PROPERTY(int timeTick READ timeTick WRITE setTimeTick NOTIFY timeTickChanged)
    Q_PROPERTY(QObject* action READ action WRITE setAction NOTIFY actionChanged)
    Q_PROPERTY(QString segment READ segment WRITE setSegment NOTIFY segmentChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)
    Q_PROPERTY(bool isMarked READ isMarked WRITE setIsMarked NOTIFY isMarkedChanged)
    Q_PROPERTY(QString mutidata READ mutidata WRITE setMutidata NOTIFY mutidataChanged)
    Q_PROPERTY(int nodetype READ nodetype WRITE setNodetype NOTIFY nodetypeChanged)
    Q_PROPERTY(bool nodefilter READ nodefilter WRITE setNodefilter NOTIFY nodefilterChanged)
    Q_PROPERTY(int recordNum READ recordNum WRITE setRecordNum NOTIFY recordNumChanged)
    Q_PROPERTY(int filterNum READ filterNum WRITE setFilterNum NOTIFY filterNumChanged)
    Q_PROPERTY(KxAVRecordModel* videoRecord READ videoRecord CONSTANT)
    Q_PROPERTY(KxAVRecordModel* audioRecord READ audioRecord CONSTANT)
    Q_PROPERTY(KxTextMutidataNotesModel* textRecord READ textRecord CONSTANT)
    Q_PROPERTY(bool isMedia READ isMedia WRITE setIsMedia NOTIFY isMediaChanged)
    Q_PROPERTY(QUuid guid READ guid WRITE setGuid NOTIFY guidChanged)
public:
    enum KXRecordType { Record = 1, Link = 2 };
    Q_ENUM(KXRecordType)

    // A record that QML creates gets the null lesson id.
    explicit KXRecord(const QUuid& courseId = QUuid());
    ~KXRecord() override;

    // QML type "KXRecordType" in "KXQMLEnums" 1.0 (creatable), then the metatype
    // "KxTextMutidataNotesModel*".
    static void registerTypes();

    QUuid courseId() const { return m_courseId; }
    QString guidFlag() const;
    int timeTick() const { return m_timeTick; }
    // The record's own activity, whatever setAction was given.
    QObject* action() { return &m_action; }
    KXActivity& activity() { return m_action; }
    QString segment() const { return m_segment; }
    QString subject() const { return m_subject; }
    bool isMarked() const { return m_isMarked; }
    QString mutidata() const { return m_mutidata; }
    int nodetype() const { return m_nodetype; }
    bool nodefilter() const { return m_nodefilter; }
    int recordNum() const { return m_recordNum; }
    int filterNum() const { return m_filterNum; }
    KxAVRecordModel* videoRecord() const { return m_lists.video; }
    KxAVRecordModel* audioRecord() const { return m_lists.audio; }
    KxTextMutidataNotesModel* textRecord() const { return m_lists.text; }
    bool isMedia() const { return m_isMedia; }
    QUuid guid() const { return m_guid; }

    // The one watcher of the record's changes, or null (not owned: the time line that holds the
    // record sets it and takes it back before it lets the record go).
    void setWatcher(KxRecordWatcher* watcher) { m_watcher = watcher; }

signals:
    void subjectChanged(QString subject);
    void segmentChanged(QString segment);
    void timeTickChanged(int timeTick);
    void guidFlagChanged(QString guid);
    void guidChanged(QUuid guid);
    void isMarkedChanged(bool isMarked);
    void isMediaChanged(bool isMedia);
    void mutidataChanged(QString mutidata);
    void actionChanged(QObject* action);
    void nodetypeChanged(int);
    void nodefilterChanged(bool);
    void recordNumChanged(int);
    void filterNumChanged(int);

public slots:
    void setSegment(QString segment);
    void setSubject(QString subject);
    void setTimeTick(int timeTick);
    // A text that is no id gives the null id. Emits guidFlagChanged only.
    void setGuidFlag(QString guid);
    // Emits guidChanged only.
    void setGuid(QUuid guid);
    void setIsMarked(bool isMarked);
    void setIsMedia(bool isMedia);
    void setMutidata(QString mutidata);
    // Copies the activity's values (see KXActivity::copyValuesFrom); emits on every call.
    void setAction(QObject* action);
    void setNodetype(int type);
    void setRecordNum(int num);
    void setNodefilter(bool filter);
    void setFilterNum(int num);

private:
    // A part (the activity, a clip list, the notes) changed.
    void partChanged() override;
    void changed();

    KxRecordWatcher* m_watcher = nullptr;
    QUuid m_courseId;
    QUuid m_guid;
    int m_timeTick = 0;
    KXActivity m_action;
    QString m_subject;
    QString m_segment;
    QString m_mutidata;
    bool m_isMarked = false;
    int m_nodetype = Record;
    bool m_nodefilter = true;
    int m_recordNum = 0;
    int m_filterNum = 0;
    // Children of the record, deleted in the destructor before the activity.
    KxItemMediaLists m_lists;
    bool m_isMedia = false;
};
