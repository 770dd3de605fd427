#include "evaluation/kxreportdatagenerator.h"

#include "core/kxlogwriter.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrackstatisticalmodel.h"
#include "templates/kxseatsmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <array>

namespace {

// The working record of the lesson structure: a segment or a movement (an activity) with the
// second it starts at and, once closed, its length and share.
struct StructureItem {
    QString id; // guid of the record that opened it; empty for the leading segment
    QString name;
    int ticktime = 0;
    int ticklen = 0;
    int tickper = 0;
    bool islink = false;
};

void logStructure(const QString& message)
{
    logLine("KXReportDataGenerator::lessonStructureData", message);
}

QString withSubject(QString name, const QString& subject)
{
    if (!subject.isEmpty())
        name += QStringLiteral("    ") + subject;
    return name;
}

void closeAt(StructureItem& item, int end, int tickCount)
{
    // A crafted record file may hold its records out of order: no part lasts less than nothing.
    item.ticklen = qMax(0, end - item.ticktime);
    item.tickper = KXReportDataGenerator::shareOfLesson(item.ticklen, tickCount);
}

// The shares in percent of parts that make up one whole, adding up to exactly 100: each part
// gets its whole percents, and the percents left over go to the parts with the largest
// remainders, the earlier part first on a tie. Empty when the lengths do not make up the whole.
QVector<int> sharesOfWhole(const QVector<int>& lengths, int whole)
{
    if (whole <= 0)
        return {};
    qint64 sum = 0;
    for (int length : lengths) {
        if (length < 0)
            return {};
        sum += length;
    }
    if (sum != whole)
        return {};
    QVector<int> shares;
    QVector<int> order;
    int given = 0;
    for (int i = 0; i < lengths.size(); ++i) {
        shares.append(int(qint64(lengths.at(i)) * 100 / whole));
        given += shares.last();
        order.append(i);
    }
    const auto remainder = [&](int i) { return qint64(lengths.at(i)) * 100 % whole; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return remainder(a) > remainder(b); });
    for (int k = 0; given < 100 && k < order.size(); ++k, ++given)
        ++shares[order.at(k)];
    return shares;
}

QJsonArray pieList(const QMap<QString, int>& totals)
{
    QJsonArray list;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        list.append(
            QJsonObject { { QStringLiteral("name"), it.key() }, { QStringLiteral("tickper"), it.value() } });
    return list;
}

QVariantMap countsToMap(const QMap<QString, int>& counts)
{
    QVariantMap map;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The actor number of one end point of a seat track; false when the point names nobody.
bool actorOf(int pointType, int studentNumber, int* number)
{
    switch (pointType) {
    case KXSeatsTrack::Student:
        *number = studentNumber;
        return true;
    case KXSeatsTrack::Group:
        *number = KXSeatsTrackStatisticalModel::GroupNumber;
        return true;
    case KXSeatsTrack::AllStudents:
        *number = KXSeatsTrackStatisticalModel::AllStudentsNumber;
        return true;
    case KXSeatsTrack::Teacher:
        *number = KXSeatsTrackStatisticalModel::TeacherNumber;
        return true;
    default:
        return false;
    }
}

KXSeat seatOf(const KXSeatsModel* seats, int number)
{
    return seats ? seats->seatByNumber(number) : KXSeat();
}

// Marks with an activity type, the records that participation and activity types count.
bool isTypedMark(KXRecord* record)
{
    return record->nodetype() != KXRecord::Link && !record->activity().type().isEmpty();
}

} // namespace

KXReportDataGenerator::KXReportDataGenerator(KXEvaluationModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
}

void KXReportDataGenerator::registerTypes()
{
    qRegisterMetaType<KXReportDataGenerator*>("KXReportDataGenerator*");
}

const QVector<QSharedPointer<KXRecord>>& KXReportDataGenerator::records() const
{
    static const QVector<QSharedPointer<KXRecord>> none;
    return m_model ? m_model->records() : none;
}

const KXSeatsModel* KXReportDataGenerator::seats() const
{
    return m_model ? m_model->seatsModel() : nullptr;
}

QVariant KXReportDataGenerator::lessonStructureData() const
{
    return lessonStructure(records(), m_model ? m_model->tickCount() : 0);
}

QVariant KXReportDataGenerator::tsData() const
{
    return participation(records(), seats());
}

QVariant KXReportDataGenerator::tsDataWithBoards() const
{
    return participation(records(), seats(), true);
}

QVariant KXReportDataGenerator::activityData() const
{
    return activityTypes(records(), seats());
}

QString KXReportDataGenerator::summary(
    const QVector<QSharedPointer<KXRecord>>& records, int tickCount, int marks)
{
    QStringList types;
    const QVariantMap counts
        = activityTypes(records, nullptr).toMap().value(QStringLiteral("activityMap")).toMap();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        types << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInt());
    QString text = QStringLiteral("标记 %1 个, 活动: ").arg(marks)
        + (types.isEmpty() ? QStringLiteral("没有活动") : types.join(QStringLiteral(", ")));
    // An empty time line has no structure (and asking logs that it has none).
    const int segments = records.isEmpty()
        ? 0
        : lessonStructure(records, tickCount).toJsonObject().value(QStringLiteral("movementcount")).toInt();
    if (segments > 0)
        text += QStringLiteral(", 活动段 %1").arg(segments);
    return text;
}

QString KXReportDataGenerator::summaryText() const
{
    return summary(records(), m_model ? m_model->tickCount() : 0, m_model ? m_model->recordCount() : 0);
}

int KXReportDataGenerator::shareOfLesson(int length, int tickCount)
{
    if (tickCount <= 0)
        return 0;
    // A part of the lesson, whatever a record file says of its seconds: 0 to 100.
    length = qBound(0, length, tickCount);
    const int quotient = length * 100 / tickCount;
    const double fraction = double(length) * 100.0 / double(tickCount) - quotient;
    return fraction >= 0.5 ? quotient + 1 : quotient;
}

QVariant KXReportDataGenerator::lessonStructure(
    const QVector<QSharedPointer<KXRecord>>& records, int tickCount)
{
    if (records.isEmpty()) {
        logStructure(QStringLiteral("统计数据时,  model_->totalCount() == 0."));
        return {};
    }
    const int T = qMax(0, tickCount);
    // A record's second within the lesson: a record file may place marks and segments before
    // its start or past its end, which would make shares below 0 or above 100 %.
    const auto at = [T](const KXRecord* record) {
        return T > 0 ? qBound(0, record->timeTick(), T) : qMax(0, record->timeTick());
    };
    QVector<StructureItem> segments;
    QVector<StructureItem> movements;
    for (int i = 0; i < records.size(); ++i) {
        KXRecord* r = records.at(i).data();
        const QString type = r->activity().type();
        logStructure(QStringLiteral("totol time_count = %1").arg(T));
        logStructure(QStringLiteral("records time_tick = %1, action  = %2").arg(r->timeTick()).arg(type));

        StructureItem c;
        const bool last = i == records.size() - 1;
        if (last) {
            c.ticklen = T - at(r);
            c.tickper = shareOfLesson(c.ticklen, T);
            if (!segments.isEmpty())
                closeAt(segments.last(), T, T);
        }
        // A movement lasts until the next typed mark replaces it as the last one, so every record
        // closes it again, and the last record closes it for good.
        if (!movements.isEmpty())
            closeAt(movements.last(), at(r), T);

        if (r->nodetype() == KXRecord::Record) {
            c.name = type;
            c.ticktime = at(r);
            c.id = r->guid().toString();
            if (type.isEmpty()) {
                if (!last)
                    continue;
                // An untyped last mark: the last real activity runs to the end of the lesson.
                for (int k = records.size() - 1; k >= 0; --k) {
                    KXRecord* x = records.at(k).data();
                    if (x->activity().type().isEmpty())
                        continue;
                    StructureItem tail;
                    tail.id = x->guid().toString();
                    tail.name = x->activity().type();
                    tail.ticktime = at(x);
                    closeAt(tail, T, T);
                    // A typed segment record can be found while no movement exists yet.
                    if (movements.isEmpty())
                        movements.append(tail);
                    else
                        movements.last() = tail;
                    break;
                }
                continue;
            }
            if (segments.isEmpty() && movements.isEmpty()) {
                StructureItem leading;
                leading.ticktime = at(r);
                leading.ticklen = T - at(r);
                segments.append(leading);
            }
            c.name = withSubject(c.name, r->subject());
            movements.append(c);
        } else if (r->nodetype() == KXRecord::Link) {
            bool merged = false;
            if (!segments.isEmpty()) {
                StructureItem& s = segments.last();
                if (at(r) == s.ticktime) {
                    c.name = withSubject(r->segment() + QStringLiteral(" , ") + s.name, r->subject());
                    segments.removeLast();
                    merged = true;
                } else {
                    closeAt(s, at(r), T);
                }
            }
            if (!merged)
                c.name = withSubject(r->segment(), r->subject());
            c.ticktime = at(r);
            c.id = r->guid().toString();
            c.islink = true;
            segments.append(c);
        }
    }

    // The time before the first segment and the segments make up the lesson: their shares are
    // rounded together, so that they add up to the whole lesson as the pies show it.
    const int prepare = segments.isEmpty() ? 0 : segments.first().ticktime;
    int preparePercent = T > 0 ? prepare * 100 / T : 0;
    if (!segments.isEmpty()) {
        QVector<int> lengths { prepare };
        for (const StructureItem& s : qAsConst(segments))
            lengths.append(s.ticklen);
        const QVector<int> shares = sharesOfWhole(lengths, T);
        if (!shares.isEmpty()) {
            preparePercent = shares.first();
            for (int si = 0; si < segments.size(); ++si)
                segments[si].tickper = shares.at(si + 1);
        }
    }

    // The activities are shares of the same whole: the time before the first one and after the
    // last one (a closing segment ends it) are its other parts, so that the activity pie and the
    // table show the same figures, adding up to 100 with that rest. The rest comes last, so that
    // a tie of remainders goes to an activity.
    if (!movements.isEmpty()) {
        const StructureItem& last = movements.last();
        QVector<int> lengths;
        for (const StructureItem& m : qAsConst(movements))
            lengths.append(m.ticklen);
        lengths.append(movements.first().ticktime);
        lengths.append(T - last.ticktime - last.ticklen);
        const QVector<int> shares = sharesOfWhole(lengths, T);
        if (!shares.isEmpty()) {
            for (int mi = 0; mi < movements.size(); ++mi)
                movements[mi].tickper = shares.at(mi);
        }
    }

    QJsonArray datalist;
    QMap<QString, int> segmentPie;
    QMap<QString, int> movementPie;
    int cursor = 0;
    for (int si = 0; si < segments.size(); ++si) {
        const StructureItem& s = segments.at(si);
        const bool lastSegment = si == segments.size() - 1;
        const auto inside = [&](const StructureItem& m) {
            if (s.id.isEmpty() && segments.size() == 1)
                return m.ticktime <= s.ticktime + s.ticklen;
            if (lastSegment)
                return m.ticktime >= s.ticktime;
            return s.ticktime <= m.ticktime && m.ticktime < segments.at(si + 1).ticktime;
        };
        QJsonArray movementlist;
        for (; cursor < movements.size() && inside(movements.at(cursor)); ++cursor) {
            const StructureItem& m = movements.at(cursor);
            movementlist.append(
                QJsonObject { { QStringLiteral("name"), m.name }, { QStringLiteral("ticktime"), m.ticktime },
                    { QStringLiteral("ticklen"), m.ticklen }, { QStringLiteral("tickper"), m.tickper } });
            movementPie[m.name] += m.tickper;
        }
        segmentPie[s.name] += s.tickper;
        datalist.append(
            QJsonObject { { QStringLiteral("name"), s.name }, { QStringLiteral("ticktime"), s.ticktime },
                { QStringLiteral("ticklen"), s.ticklen }, { QStringLiteral("tickper"), s.tickper },
                { QStringLiteral("islink"), s.islink }, { QStringLiteral("movementlist"), movementlist } });
    }

    return QJsonObject { { QStringLiteral("datalist"), datalist },
        { QStringLiteral("segmentpielist"), pieList(segmentPie) },
        { QStringLiteral("movementpielist"), pieList(movementPie) },
        { QStringLiteral("movementcount"), movements.size() }, { QStringLiteral("classpreparelen"), prepare },
        { QStringLiteral("classpreparepersent"), preparePercent } };
}

QVariant KXReportDataGenerator::participation(
    const QVector<QSharedPointer<KXRecord>>& records, const KXSeatsModel* seats, bool withBoards)
{
    if (records.isEmpty())
        return 0;
    struct Group {
        QString name;
        QVariantList activities;
        QMap<QString, int> summary;
        QMap<int, int> actors; // number → occurrences, ascending by number
    };
    // Teacher, student, teacher and students, other: the order of the answer.
    std::array<Group, 4> groups;
    groups[0].name = QStringLiteral("教师活动");
    groups[1].name = QStringLiteral("学生活动");
    groups[2].name = QStringLiteral("师生活动");
    groups[3].name = QStringLiteral("其他");
    for (const QSharedPointer<KXRecord>& record : records) {
        if (!isTypedMark(record.data()))
            continue;
        const KXActivity& activity = record->activity();
        Group& group = groups[activity.role() == KXActivity::TeacherActivity ? 0
                : activity.role() == KXActivity::StudentActivity             ? 1
                : activity.role() == KXActivity::TeacherStudentActivity      ? 2
                                                                             : 3];
        QVariantMap entry { { QStringLiteral("type"), activity.type() },
            { QStringLiteral("timeTick"), record->timeTick() },
            { QStringLiteral("teacherLeadScore"), activity.teacherLeadScore() },
            { QStringLiteral("studentEchoScore"), activity.studentEchoScore() } };
        if (withBoards)
            entry.insert(QStringLiteral("boardText"), record->mutidata());
        group.activities.append(entry);
        ++group.summary[activity.type()];
        int number = 0;
        if (actorOf(activity.track().startingType(), activity.track().studentNumberA(), &number))
            ++group.actors[number];
        if (actorOf(activity.track().endingType(), activity.track().studentNumberB(), &number))
            ++group.actors[number];
    }

    QVariantList answer;
    for (const Group& group : groups) {
        if (group.activities.isEmpty())
            continue;
        QVariantList actorList;
        for (auto it = group.actors.cbegin(); it != group.actors.cend(); ++it) {
            const KXSeat seat = seatOf(seats, it.key());
            const QString remarks = seat.level == 1 ? QStringLiteral("优生")
                : seat.level == 2                   ? QStringLiteral("困生")
                                                    : QString();
            actorList.append(
                QVariantMap { { QStringLiteral("number"), it.key() }, { QStringLiteral("name"), seat.name },
                    { QStringLiteral("remarks"), remarks }, { QStringLiteral("count"), it.value() } });
        }
        answer.append(QVariantMap { { QStringLiteral("name"), group.name },
            { QStringLiteral("summary"), countsToMap(group.summary) },
            { QStringLiteral("activityList"), group.activities },
            { QStringLiteral("actorList"), actorList } });
    }
    return answer;
}

QVariant KXReportDataGenerator::activityTypes(
    const QVector<QSharedPointer<KXRecord>>& records, const KXSeatsModel* seats)
{
    if (records.isEmpty())
        return 0;
    QMap<QString, int> activityMap;
    QMap<QString, QMap<QString, int>> secondMap;
    QVariantList activityList;
    for (const QSharedPointer<KXRecord>& record : records) {
        if (!isTypedMark(record.data()))
            continue;
        const KXActivity& activity = record->activity();
        const QString second
            = activity.typeSecond().isEmpty() ? QStringLiteral("其他") : activity.typeSecond();
        ++activityMap[activity.type()];
        ++secondMap[activity.type()][second];

        QVariantList numbers;
        QVariantList sexes;
        QVariantList levels;
        const auto addPoint = [&](int pointType, int studentNumber) {
            if (pointType == KXSeatsTrack::Student) {
                const KXSeat seat = seatOf(seats, studentNumber);
                numbers.append(studentNumber);
                sexes.append(seat.sex);
                levels.append(seat.level);
            } else if (pointType == KXSeatsTrack::Group) {
                numbers.append(int(KXSeatsTrackStatisticalModel::GroupNumber));
            } else if (pointType == KXSeatsTrack::AllStudents) {
                numbers.append(int(KXSeatsTrackStatisticalModel::AllStudentsNumber));
            }
        };
        addPoint(activity.track().startingType(), activity.track().studentNumberA());
        addPoint(activity.track().endingType(), activity.track().studentNumberB());
        activityList.append(QVariantMap { { QStringLiteral("type"), activity.type() },
            { QStringLiteral("secondType"), second },
            { QStringLiteral("teacherLeadScore"), activity.teacherLeadScore() },
            { QStringLiteral("studentEchoScore"), activity.studentEchoScore() },
            { QStringLiteral("numberList"), numbers }, { QStringLiteral("sexList"), sexes },
            { QStringLiteral("levelList"), levels } });
    }

    QVariantMap second;
    for (auto it = secondMap.cbegin(); it != secondMap.cend(); ++it)
        second.insert(it.key(), countsToMap(it.value()));
    return QVariantMap { { QStringLiteral("activityMap"), countsToMap(activityMap) },
        { QStringLiteral("activityList"), activityList }, { QStringLiteral("activitySecondMap"), second } };
}
