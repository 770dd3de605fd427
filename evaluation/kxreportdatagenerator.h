#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <QVector>

class KXEvaluationModel;
class KXRecord;
class KXSeatsModel;

// The report data of an evaluation, computed from its time line on request: the lesson structure
// (segments, the activities inside them and their shares of the lesson), the participation by
// role and the activity types. Writes nothing and keeps no state besides its model. GUI thread.
//
// Maps are keyed by text and ordered by key (code-unit order); the JSON forms keep that order.
// A share of the lesson is len × 100 / T rounded half up; with a lesson length T of 0 or less
// every share and percentage is 0.
class KXReportDataGenerator : public QObject {
    Q_OBJECT
public:
    // `model` is borrowed: the evaluation model that owns this generator; null gives no data.
    explicit KXReportDataGenerator(KXEvaluationModel* model, QObject* parent = nullptr);

    // The metatype "KXReportDataGenerator*".
    static void registerTypes();

    // A QJsonObject with "datalist", "segmentpielist", "movementpielist", "movementcount",
    // "classpreparelen" and "classpreparepersent"; an invalid variant (logged) when the time line
    // is empty.
    Q_INVOKABLE QVariant lessonStructureData() const;
    // A list of group maps ("name", "summary", "activityList", "actorList") in the order teacher,
    // student, teacher and students, other, each only when it holds an activity; the integer 0
    // without model or records.
    Q_INVOKABLE QVariant tsData() const;
    // tsData() with the board text of each mark beside it ("boardText" in each entry of the
    // activity lists), for the report pages to draw each mark's drawing in its row.
    QVariant tsDataWithBoards() const;
    // A map with "activityMap", "activityList" and "activitySecondMap"; the integer 0 without
    // model or records.
    Q_INVOKABLE QVariant activityData() const;

    // The same three computations on a given time line (in time-line order), lesson length in
    // seconds and seating chart (may be null: no names, sex or level).
    static QVariant lessonStructure(const QVector<QSharedPointer<KXRecord>>& records, int tickCount);
    // `withBoards`: each activity entry also holds its mark's board text, "boardText".
    static QVariant participation(
        const QVector<QSharedPointer<KXRecord>>& records, const KXSeatsModel* seats, bool withBoards = false);
    static QVariant activityTypes(
        const QVector<QSharedPointer<KXRecord>>& records, const KXSeatsModel* seats);

    // The report page's summary of a record with `marks` marks: "标记 <marks> 个, 活动: " the
    // activity types with their counts ("讲授 3, 小组讨论 1"), "没有活动" without a typed mark, then
    // ", 活动段 <n>" when the lesson structure has segments of activity; never an empty list nor a
    // count of 0 segments.
    static QString summary(const QVector<QSharedPointer<KXRecord>>& records, int tickCount, int marks);
    // summary() of the model's record.
    Q_INVOKABLE QString summaryText() const;

    // The share of the lesson in percent: length × 100 / tickCount rounded half up; 0 when
    // tickCount is 0 or less.
    static int shareOfLesson(int length, int tickCount);

private:
    const QVector<QSharedPointer<KXRecord>>& records() const;
    const KXSeatsModel* seats() const;

    KXEvaluationModel* m_model; // borrowed, see the constructor
};
