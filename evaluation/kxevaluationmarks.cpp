/*
 * Holds the time line of an evaluation as rows of marks and named segments, and keeps row values,
 * filter, counts and current record in step with each edit. Marks are numbered from 1 in row
 * order; segments are passed over by the numbering. Inserting by time and changing a time stop at
 * the first later row, so they need rows in ascending seconds, while add and append put rows at
 * the end without checking that. The view is told of rows that come or go between a begin and an
 * end call, and of each changed count through the setters.
 */
#include "evaluation/kxevaluationmarks.h"

#include "evaluation/kxseatstrack.h"
#include "evaluation/kxtimelinevalues.h"
#include "templates/kxseatsmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>

#include <algorithm>

namespace {
bool isMark(const KXRecord& record)
{
    return record.nodetype() == KXRecord::Record;
}
} // namespace

KxEvaluationMarks::KxEvaluationMarks(View* view, QUuid courseId, KXSeatsModel* seats)
    : m_view(view)
    , m_courseId(courseId)
    , m_seats(seats)
    , m_values(std::make_unique<KxTimeLineValues>())
{
    // The filter lives inside this object, so the QML engine must not take ownership and delete
    // it.
    QQmlEngine::setObjectOwnership(&m_filter, QQmlEngine::CppOwnership);
}

// Defined here because the unique_ptr's deleter needs KxTimeLineValues as a complete type.
KxEvaluationMarks::~KxEvaluationMarks() = default;

KXRecord* KxEvaluationMarks::recordAt(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row).data() : nullptr;
}

void KxEvaluationMarks::setCurrentRecord(QObject* record)
{
    // No test for an equal value, unlike the setters below: after a removal the index may stay the
    // same while another record takes its row, and this signal is then what tells the view.
    m_currentRecord = record;
    m_view->valueChanged(Value::CurrentRecord);
}

void KxEvaluationMarks::setCurrentIndex(int index)
{
    if (m_currentIndex == index)
        return;
    m_currentIndex = index;
    m_view->valueChanged(Value::CurrentIndex);
}

void KxEvaluationMarks::setTotalCount(int count)
{
    if (m_totalCount == count)
        return;
    m_totalCount = count;
    m_view->valueChanged(Value::TotalCount);
}

void KxEvaluationMarks::setFilterCount(int count)
{
    if (m_filterCount == count)
        return;
    m_filterCount = count;
    m_view->valueChanged(Value::FilterCount);
}

void KxEvaluationMarks::setRecordCount(int count)
{
    if (m_recordCount == count)
        return;
    m_recordCount = count;
    m_view->valueChanged(Value::RecordCount);
}

KxEvaluationMarks::RecordPtr KxEvaluationMarks::newRecord() const
{
    RecordPtr record(new KXRecord(m_courseId));
    // The RecordPtr owns the record; without this the QML engine could collect one it was handed
    // while a row still holds it.
    QQmlEngine::setObjectOwnership(record.data(), QQmlEngine::CppOwnership);
    return record;
}

int KxEvaluationMarks::markRowForward(int from) const
{
    // Clamping lets callers pass a row past either end. With nothing current (-1), stepping
    // forward starts at row 0, and stepping backward starts at -2 and finds nothing.
    for (int row = qMax(from, 0); row < m_records.size(); ++row)
        if (isMark(*m_records.at(row)))
            return row;
    return -1;
}

int KxEvaluationMarks::markRowBackward(int from) const
{
    for (int row = qMin(from, m_records.size() - 1); row >= 0; --row)
        if (isMark(*m_records.at(row)))
            return row;
    return -1;
}

void KxEvaluationMarks::insertRow(int row, const RecordPtr& record)
{
    m_view->beginInsert(row, row);
    m_records.insert(row, record);
    // m_values is indexed by row like m_records, so both take the same insertion before the view
    // hears of its end.
    m_values->insert(row, record.data());
    m_view->endInsert();
}

void KxEvaluationMarks::add(int tick)
{
    const RecordPtr record = newRecord();
    record->setTimeTick(tick);
    setRecordCount(m_recordCount + 1);
    // Uses the count just raised: with four marks it became 5, and the new mark is number 5.
    record->setRecordNum(m_recordCount);
    insertRow(m_records.size(), record);
    setTotalCount(m_records.size());
    // The new mark is listed as the filter says, and counted with what is listed; the rows before
    // it stay as they are.
    if (m_filter.admit(*record))
        setFilterCount(m_filterCount + 1);
    setCurrentIndex(m_records.size() - 1);
    setCurrentRecord(record.data());
}

void KxEvaluationMarks::remove(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    // Held until the end, so that handlers of the signals below may still read the record.
    const RecordPtr record = m_records.at(row);
    const bool wasMark = isMark(*record);
    const bool passed = record->nodefilter();

    const KXSeatsTrack& track = record->activity().track();
    // Each student of the track with a positive number has this action taken off the seat, so that
    // the seats model keeps none for a removed record.
    if (track.studentNumberA() > 0)
        m_seats->removeActionOnSeat(track.studentNumberA());
    if (track.studentNumberB() > 0)
        m_seats->removeActionOnSeat(track.studentNumberB());

    m_view->beginRemove(row, row);
    m_records.remove(row);
    m_values->remove(row);
    m_view->endRemove();
    m_filter.dropped(m_records, row, *record);

    setTotalCount(m_records.size());
    if (passed)
        setFilterCount(m_filterCount - 1);

    // A row above the current one went: the same record stays current, one row further up.
    if (row < m_currentIndex) {
        setCurrentIndex(m_currentIndex - 1);
        setCurrentRecord(recordAt(m_currentIndex));
    } else if (row == m_currentIndex) {
        // The current row itself went, so `row` now names what followed it. The next mark from
        // there is taken, else the nearest one before. Segments are passed over, so a time line
        // left with segments alone has nothing current.
        int next = markRowForward(row);
        if (next < 0)
            next = markRowBackward(row - 1);
        if (next >= 0) {
            moveTo(next);
        } else {
            setCurrentIndex(-1);
            setCurrentRecord(nullptr);
        }
    }

    if (wasMark) {
        setRecordCount(m_recordCount - 1);
        // The rows have already closed up, so the later ones begin at `row`. Removing mark 2 of 4
        // turns 3 and 4 into 2 and 3.
        for (int i = row; i < m_records.size(); ++i) {
            KXRecord& later = *m_records.at(i);
            if (isMark(later))
                later.setRecordNum(later.recordNum() - 1);
        }
    }
}

void KxEvaluationMarks::moveTo(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    setCurrentIndex(row);
    setCurrentRecord(m_records.at(row).data());
}

void KxEvaluationMarks::insertSegment(const QString& name)
{
    auto* current = qobject_cast<KXRecord*>(m_currentRecord.data());
    if (!current)
        return;
    // QML may have written currentIndex or currentRecord; the segment goes before the record
    // itself, and only a record of this time line has a place.
    int row = m_currentIndex;
    if (row < 0 || row >= m_records.size() || m_records.at(row).data() != current) {
        row = -1;
        for (int i = 0; i < m_records.size(); ++i)
            if (m_records.at(i).data() == current)
                row = i;
        if (row < 0)
            return;
        setCurrentIndex(row);
    }
    const bool passes = placeSegment(name, current->timeTick(), row);
    // The segment took `row` and pushed the current record down by one, so the same record stays
    // current.
    moveTo(row + 1);
    if (passes)
        setFilterCount(m_filterCount + 1);
}

// Returns whether the filter lists the segment. The flag is set before the row is inserted, so the
// view meets a finished record. Raising the filter count and shifting the current row are left to
// the caller.
bool KxEvaluationMarks::placeSegment(const QString& name, int tick, int row)
{
    const RecordPtr segment = newRecord();
    segment->setSegment(name);
    segment->setNodetype(KXRecord::Link);
    segment->setTimeTick(tick);
    const bool passes = m_filter.accepts(*segment);
    segment->setNodefilter(passes);
    insertRow(row, segment);
    setTotalCount(m_records.size());
    return passes;
}

// Returns 1 when inserted, -2 for a second past the lesson time and -1 for a negative one.
long KxEvaluationMarks::insertSegmentAt(const QString& name, int tick, int lessonTick)
{
    if (tick > lessonTick)
        return -2;
    if (tick < 0)
        return -1;
    // After the segments of that second, before its marks: the segment opens what happens then.
    int row = 0;
    // With a segment and a mark at 10 and a mark at 20, a tick of 10 passes the segment and stops
    // at the mark, giving row 1.
    while (row < m_records.size()) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() > tick || (record.timeTick() == tick && isMark(record)))
            break;
        ++row;
    }
    const bool passes = placeSegment(name, tick, row);
    // The current record stays current; its row moved down when the segment went before it.
    if (m_currentIndex >= row)
        moveTo(m_currentIndex + 1);
    if (passes)
        setFilterCount(m_filterCount + 1);
    return 1;
}

void KxEvaluationMarks::updateSegment(int row, const QString& name)
{
    if (KXRecord* record = recordAt(row))
        record->setSegment(name);
}

// Returns 1 when inserted, -2 for a second past the lesson time and -1 when a mark already holds
// that second. A segment there is no obstacle: the mark goes after it.
long KxEvaluationMarks::insertRecord(int tick, int lessonTick)
{
    if (tick > lessonTick)
        return -2;
    int num = 1;
    int pos = -1;
    // One pass finds both the number, one more than the marks before `tick`, and the first later
    // row. For marks at 5, 12 and 30 and a tick of 20, num is 3 and pos is 2, and the mark at 30
    // goes from 3 to 4 below.
    for (int row = 0; row < m_records.size(); ++row) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() < tick) {
            if (isMark(record))
                ++num;
        } else if (record.timeTick() > tick) {
            pos = row;
            break;
        } else if (isMark(record)) {
            return -1;
        }
    }
    const RecordPtr record = newRecord();
    record->setTimeTick(tick);
    setRecordCount(m_recordCount + 1);
    record->setRecordNum(num);
    if (pos >= 0) {
        // Done before the insertion, so the new mark is not renumbered by its own loop and the
        // view sees no number twice.
        for (int row = pos; row < m_records.size(); ++row) {
            KXRecord& later = *m_records.at(row);
            if (isMark(later))
                later.setRecordNum(later.recordNum() + 1);
        }
    } else {
        pos = m_records.size();
    }
    insertRow(pos, record);
    moveTo(pos);
    setTotalCount(m_records.size());
    // add counts its new mark by itself; here the filter count comes from a pass over all rows.
    reDealFilter();
    return 1;
}

// Returns 1 when the time changed, 0 when it is the same, -1 past the lesson time, -2 for no such
// row and -3 when another mark holds the second. The codes differ from those of insertRecord.
long KxEvaluationMarks::updateTickTime(int index, int ticktime, int lessonTick)
{
    if (index < 0 || index >= m_records.size())
        return -2;
    if (ticktime > lessonTick)
        return -1;
    const RecordPtr moved = m_records.at(index);
    const int oldTick = moved->timeTick();
    if (ticktime == oldTick)
        return 0;
    const bool movedIsMark = isMark(*moved);

    int target = -1;
    // Looks for the row to go before while the record is still at its old place. A mark passes the
    // segments of its new second; a segment stops at the first mark of it.
    for (int row = 0; row < m_records.size(); ++row) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() < ticktime)
            continue;
        if (record.timeTick() > ticktime) {
            target = row;
            break;
        }
        if (isMark(record)) {
            if (movedIsMark)
                return -3;
            target = row;
            break;
        }
    }
    // Taking the record out moves the rows after it up, so a move to a later time lands one row
    // earlier. With seconds 5, 10, 20, 30, changing 10 to 25 finds row 3, and the target is 2.
    // Moving to an earlier time needs no correction.
    if (target < 0)
        target = m_records.size() - 1;
    else if (oldTick < ticktime)
        target -= 1;

    moved->setTimeTick(ticktime);
    if (target != index) {
        // Announced as a change of every row below, not as a move.
        m_records.move(index, target);
        m_values->move(index, target);
        if (movedIsMark) {
            int before = 0;
            for (int row = 0; row < target; ++row)
                if (isMark(*m_records.at(row)))
                    ++before;
            moved->setRecordNum(before + 1);
            // Only marks between the old and the new place change number, each by one against the
            // direction of the move. When mark 2 of four goes from row 1 to row 3, the marks 3 and
            // 4 become 2 and 3, and the moved one is 4.
            const int first = target > index ? index : target + 1;
            const int last = target > index ? target - 1 : index;
            const int step = target > index ? -1 : 1;
            for (int row = first; row <= last; ++row) {
                KXRecord& other = *m_records.at(row);
                if (isMark(other))
                    other.setRecordNum(other.recordNum() + step);
            }
        }
        // The same record stays current: either it is the one that moved, or it lay between the
        // two places and shifted by one. With row 2 current, a move from 1 to 3 makes row 1
        // current.
        if (index == m_currentIndex)
            moveTo(target);
        else if (target > index && m_currentIndex > index && m_currentIndex <= target)
            moveTo(m_currentIndex - 1);
        else if (target < index && m_currentIndex >= target && m_currentIndex < index)
            moveTo(m_currentIndex + 1);
    }
    reDealFilter();
    if (m_totalCount > 0)
        m_view->rowsChanged(0, m_totalCount - 1);
    return 1;
}

void KxEvaluationMarks::reDealFilter()
{
    // Counted first and announced when done (after 0, as the count starts anew): a long lesson has
    // thousands of rows, and every step of the teacher passes here.
    setFilterCount(0);
    setFilterCount(m_filter.apply(m_records));
}

void KxEvaluationMarks::moveToNextRecord(bool next)
{
    // At either end no mark is found and the current record stays.
    const int row = next ? markRowForward(m_currentIndex + 1) : markRowBackward(m_currentIndex - 1);
    if (row >= 0)
        moveTo(row);
}

KXRecord* KxEvaluationMarks::markAtTick(int tick) const
{
    for (int row = m_records.size() - 1; row >= 0; --row) {
        KXRecord* record = m_records.at(row).data();
        if (isMark(*record) && record->timeTick() == tick)
            return record;
    }
    return nullptr;
}

// Searching from the end finds the mark of a second before the segments that lie above it;
// rowAtTick searches from the start, so the first of several equal segments wins there.
KXRecord* KxEvaluationMarks::recordAtTick(int tick) const
{
    for (int row = m_records.size() - 1; row >= 0; --row) {
        KXRecord* record = m_records.at(row).data();
        if (record->timeTick() == tick)
            return record;
    }
    return nullptr;
}

int KxEvaluationMarks::rowAtTick(int tick, int type) const
{
    for (int row = 0; row < m_records.size(); ++row) {
        const KXRecord& record = *m_records.at(row);
        if (record.timeTick() == tick && record.nodetype() == type)
            return row;
    }
    return -1;
}

// Lists the rows that share the second and the kind of the given one: marks as plain strings,
// segments as objects, such as [{"name":"A"},{"name":"B"}]. A row out of range gives an empty
// array.
QVariant KxEvaluationMarks::namesAt(int row) const
{
    QJsonArray names;
    const KXRecord* chosen = recordAt(row);
    if (!chosen)
        return QVariant(names);
    for (const RecordPtr& record : m_records) {
        if (record->timeTick() != chosen->timeTick() || record->nodetype() != chosen->nodetype())
            continue;
        if (isMark(*record))
            names.append(record->activity().type());
        else
            names.append(QJsonObject { { QStringLiteral("name"), record->segment() } });
    }
    return QVariant(names);
}

QUuid KxEvaluationMarks::currentMark() const
{
    const auto* current = qobject_cast<const KXRecord*>(m_currentRecord.data());
    // Null when nothing is current, when a segment is, or when the record set from outside is not
    // on this time line.
    return holdsMark(current) ? current->guid() : QUuid();
}

KXRecord* KxEvaluationMarks::mark(const QUuid& mark) const
{
    // currentMark returns a null id for no mark, so that must match no record.
    if (mark.isNull())
        return nullptr;
    for (const RecordPtr& record : m_records)
        if (record->guid() == mark && isMark(*record))
            return record.data();
    return nullptr;
}

bool KxEvaluationMarks::holdsMark(const KXRecord* record) const
{
    // Compares pointers, not ids, and reads the record before searching for it, so the pointer
    // must be null or still alive.
    return record && isMark(*record)
        && std::any_of(m_records.cbegin(), m_records.cend(),
            [record](const RecordPtr& r) { return r.data() == record; });
}

void KxEvaluationMarks::clear()
{
    setRecordCount(0);
    setTotalCount(0);
    // Nothing is listed any more: the page's "N / M" reads 0 / 0, not the last count.
    setFilterCount(0);
    m_filter.apply({});
    setCurrentIndex(-1);
    setCurrentRecord(nullptr);
    if (m_records.isEmpty())
        return;
    // The records die after the removal has been announced, not while a handler may look.
    m_values->clear();
    // m_records is empty before the removal is announced, so handlers get null from recordAt for
    // the leaving rows, whereas remove announces while the row can still be read.
    const QVector<RecordPtr> leaving = std::exchange(m_records, {});
    m_view->beginRemove(0, leaving.size() - 1);
    m_view->endRemove();
}

void KxEvaluationMarks::append(const QVector<RecordPtr>& records)
{
    // An empty batch would announce a range that ends before it starts.
    if (records.isEmpty())
        return;
    m_view->beginInsert(m_records.size(), m_records.size() + records.size() - 1);
    for (const RecordPtr& record : records) {
        if (isMark(*record)) {
            // Numbering goes on from the marks already there: after three, a mark, a segment and a
            // mark give 4 and 5.
            setRecordCount(m_recordCount + 1);
            record->setRecordNum(m_recordCount);
        }
        m_records.append(record);
        m_values->insert(m_records.size() - 1, record.data());
    }
    m_view->endInsert();
    setTotalCount(m_records.size());
    reDealFilter();
    // The last appended row becomes current even when it is a segment.
    setCurrentIndex(m_records.size() - 1);
    setCurrentRecord(m_records.last().data());
}
