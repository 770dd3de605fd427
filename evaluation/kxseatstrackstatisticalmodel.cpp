/*
 * Turns the marks of a time line into a sorted list of seat entries and serves that list to views
 * row by row. The static collect computes the entries without touching a model; setItems then puts
 * such a list in place with the row signals, and data and the two lookups read it. Nothing sorts
 * the list after collect, so the lookups rely on the order that setItems was given.
 */
#include "evaluation/kxseatstrackstatisticalmodel.h"

#include "evaluation/kxrecord.h"
#include "templates/kxseatsmodel.h"

#include <QQmlEngine>

#include <algorithm>

KXSeatsTrackStatisticalModel::KXSeatsTrackStatisticalModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void KXSeatsTrackStatisticalModel::registerTypes()
{
    qRegisterMetaType<KXSeatsTrackStatisticalModel*>("KXSeatsTrackStatisticalModel*");
    qmlRegisterType<KXSeatsTrackStatisticalModel>("KXQMLEnums", 1, 0, "SpecialStudentNumber");
}

int KXSeatsTrackStatisticalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KXSeatsTrackStatisticalModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1, so this check covers it along with rows past the end.
    if (row < 0 || row >= m_items.size())
        return {};
    const KXSeatsStatisticalItem& item = m_items.at(row);
    switch (role) {
    case StudentNumberRole:
        return item.studentNumber;
    case StudentNameRole:
        return item.studentName;
    case TimeTickRole:
        return item.timeTick;
    case ActionTypeRole:
        return item.actionType;
    default:
        return {};
    }
}

QHash<int, QByteArray> KXSeatsTrackStatisticalModel::roleNames() const
{
    return { { StudentNumberRole, "studentNumber" }, { StudentNameRole, "studentName" },
        { TimeTickRole, "timeTick" }, { ActionTypeRole, "actionType" } };
}

// The linear scan stops at the first match, which is the earliest only because collect sorts by
// tick within a number. With entries (3, tick 40), (3, tick 90) and (5, tick 10), number 3 gives
// row 0 and number 5 gives row 2. The special numbers -10 and -9 can be looked up in the same way.
int KXSeatsTrackStatisticalModel::positionByNumber(int number) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).studentNumber == number)
            return row;
    }
    return -1;
}

// Accepts the -1 of positionByNumber as it is and answers 0 for it.
int KXSeatsTrackStatisticalModel::findTimeTickByIndex(int index) const
{
    if (index < 0 || index >= m_items.size())
        return 0;
    return m_items.at(index).timeTick;
}

QVector<KXSeatsStatisticalItem> KXSeatsTrackStatisticalModel::collect(
    const QVector<QSharedPointer<KXRecord>>& records, const KXSeatsModel* seats)
{
    QVector<KXSeatsStatisticalItem> items;
    for (const QSharedPointer<KXRecord>& record : records) {
        if (record->nodetype() != KXRecord::Record)
            continue;
        const KXActivity& activity = record->activity();
        const KXSeatsTrack& track = activity.track();
        // Called once for each end of the track, so a mark gives none, one or two entries. A mark
        // at tick 40 from student 3 to a group gives (3, tick 40) and (-9, tick 40); one that
        // starts and ends at the same student gives two equal entries.
        const auto addPoint = [&](int pointType, int studentNumber) {
            switch (pointType) {
            case KXSeatsTrack::Student:
                items.append({ studentNumber, seats ? seats->studentNameByNumber(studentNumber) : QString(),
                    record->timeTick(), activity.type() });
                break;
            case KXSeatsTrack::Group:
                items.append({ GroupNumber, QString(), record->timeTick(), activity.type() });
                break;
            case KXSeatsTrack::AllStudents:
                items.append({ AllStudentsNumber, QString(), record->timeTick(), activity.type() });
                break;
            default:
                // The teacher and no one give no entry.
                break;
            }
        };
        addPoint(track.startingType(), track.studentNumberA());
        addPoint(track.endingType(), track.studentNumberB());
    }
    // The negative special numbers come before student numbers from 0 up, the whole class (-10)
    // ahead of groups (-9). std::sort is not stable, so entries equal in number and tick have no
    // fixed order between them.
    std::sort(
        items.begin(), items.end(), [](const KXSeatsStatisticalItem& a, const KXSeatsStatisticalItem& b) {
            if (a.studentNumber != b.studentNumber)
                return a.studentNumber < b.studentNumber;
            return a.timeTick < b.timeTick;
        });
    return items;
}

void KXSeatsTrackStatisticalModel::setItems(const QVector<KXSeatsStatisticalItem>& items)
{
    clear();
    if (items.isEmpty())
        return;
    // The last row is inclusive: four items announce rows 0 to 3. An empty list would announce 0
    // to -1, hence the return above.
    beginInsertRows(QModelIndex(), 0, items.size() - 1);
    m_items = items;
    endInsertRows();
}

void KXSeatsTrackStatisticalModel::clear()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    m_items.clear();
    endRemoveRows();
}
