#pragma once

#include "evaluation/kxnodefilter.h"
#include "evaluation/kxrecord.h"

#include <QPointer>
#include <QSharedPointer>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <memory>

class KXSeatsModel;
class KxTimeLineValues;

// The marks and segments of one evaluation's time line in row order, with the current record,
// the record filter and the counts the pages read: the evaluation model shows them as its rows
// and properties, and is told of every change through View.
//
// Invariants after every operation: totalCount equals the number of rows; currentRecord is the
// record of row currentIndex, or null when currentIndex is -1; the marks carry recordNum
// 1..recordCount in row order, segments 0; the operations that place a record by its second keep
// the rows in time order (add appends at the lesson time it is given). A mark added at the end is
// filtered and numbered alone, whatever the length of the lesson.
// GUI thread only.
class KxEvaluationMarks {
public:
    using RecordPtr = QSharedPointer<KXRecord>;

    // The values a view of the time line publishes.
    enum class Value { CurrentIndex, CurrentRecord, TotalCount, FilterCount, RecordCount };

    // The list model that shows the time line: told of its rows as QAbstractItemModel's begin and
    // end pairs ask, and of each value that changed (read back through the getters).
    class View {
    public:
        virtual void beginInsert(int first, int last) = 0;
        virtual void endInsert() = 0;
        virtual void beginRemove(int first, int last) = 0;
        virtual void endRemove() = 0;
        virtual void rowsChanged(int first, int last) = 0;
        virtual void valueChanged(Value value) = 0;

    protected:
        ~View() = default;
    };

    // The records are made for the lesson courseId. View and seats are borrowed and outlive this;
    // a mark removed gives its students' actions back to the seats.
    KxEvaluationMarks(View* view, QUuid courseId, KXSeatsModel* seats);
    // The kept values let go of the records first; then the records go.
    ~KxEvaluationMarks();

    KxEvaluationMarks(const KxEvaluationMarks&) = delete;
    KxEvaluationMarks& operator=(const KxEvaluationMarks&) = delete;

    void setCourseId(QUuid courseId) { m_courseId = courseId; }

    const QVector<RecordPtr>& records() const { return m_records; }
    // The record of row, or null for a row outside the list.
    KXRecord* recordAt(int row) const;
    QObject* currentRecord() const { return m_currentRecord.data(); }
    int currentIndex() const { return m_currentIndex; }
    int totalCount() const { return m_totalCount; }
    int filterCount() const { return m_filterCount; }
    int recordCount() const { return m_recordCount; }
    KXNodeFilter& filter() { return m_filter; }
    const KXNodeFilter& filter() const { return m_filter; }
    // The time line's values for the running snapshots, told of every row change.
    KxTimeLineValues& values() { return *m_values; }

    // Store; the current record tells on every call, the counts when they change.
    void setCurrentRecord(QObject* record);
    void setCurrentIndex(int index);
    void setTotalCount(int count);
    void setFilterCount(int count);
    void setRecordCount(int count);

    // A new record of the lesson, owned by C++ for QML.
    RecordPtr newRecord() const;

    // Appends a mark at `tick` and makes it current.
    void add(int tick);
    // Keeps the removed record alive until every signal of the removal has been delivered.
    void remove(int row);
    void moveTo(int row);
    // A segment before the current record, at its second; nothing without a current record.
    void insertSegment(const QString& name);
    // A segment at `tick`, after the segments of that second and before its marks: 1 done, -1 the
    // second is below 0, -2 it is beyond lessonTick.
    long insertSegmentAt(const QString& name, int tick, int lessonTick);
    void updateSegment(int row, const QString& name);
    // A mark at `tick`: 1 done, -1 a mark has that second, -2 the second is beyond lessonTick.
    long insertRecord(int tick, int lessonTick);
    // Moves a record to `tick`: 1 moved, 0 same second, -1 beyond lessonTick, -2 no such row, -3
    // onto another mark.
    long updateTickTime(int row, int tick, int lessonTick);
    // Filters every row anew.
    void reDealFilter();
    void moveToNextRecord(bool next);

    // The last mark at `tick`, or null.
    KXRecord* markAtTick(int tick) const;
    // The last record (mark or segment) at `tick`, or null.
    KXRecord* recordAtTick(int tick) const;
    // The first row at `tick` of nodetype `type`, or -1.
    int rowAtTick(int tick, int type) const;
    // What the records of row's second and kind are called: activity types of marks, {name}
    // objects of segments; an empty array for a row outside the list.
    QVariant namesAt(int row) const;

    // The id of the current record when it is a mark of this time line, else the null id.
    QUuid currentMark() const;
    // The mark of id `mark` on this time line, or null.
    KXRecord* mark(const QUuid& mark) const;
    // Whether `record` is a mark of this time line.
    bool holdsMark(const KXRecord* record) const;

    // Empties the time line and its counts.
    void clear();
    // Appends records read from a record file, numbers their marks, filters them and makes the
    // last current.
    void append(const QVector<RecordPtr>& records);

private:
    // Inserts a new segment at row, announced, and sets totalCount; whether it passes the filter.
    bool placeSegment(const QString& name, int tick, int row);
    int markRowForward(int from) const;
    int markRowBackward(int from) const;
    void insertRow(int row, const RecordPtr& record);

    View* m_view; // borrowed
    QUuid m_courseId;
    KXSeatsModel* m_seats; // borrowed
    QVector<RecordPtr> m_records;
    int m_currentIndex = -1;
    int m_totalCount = 0;
    int m_filterCount = 0;
    int m_recordCount = 0;
    // Not owning: one of m_records, or an object QML handed in (guarded, QML may collect it).
    QPointer<QObject> m_currentRecord;
    KXNodeFilter m_filter;
    // Declared after m_records: it lets go of the records before they go.
    std::unique_ptr<KxTimeLineValues> m_values;
};
