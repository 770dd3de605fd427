#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationclipsmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "support/testsupport.h"
#include "timelinefixture.h"

#include <QAbstractItemModelTester>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using namespace TimelineFixture;

namespace {
// Takes a new temporary capture into the list as a clip that began at `begin` and ran `length`.
void record(KxAVRecordModel* list, int begin, int length)
{
    const QString file = KxDirHelper::tempVideoFile();
    QVERIFY(TestSupport::writeFile(file, "a clip"));
    QCOMPARE(list->addAVRecord(file, begin, length, 0, 0, 0), 0L);
}

// The rows as "owner begin+length": "#2 12+18" a clip of mark 2, "S环节20 …" of a segment,
// "L …" of the lesson as a whole.
QStringList shown(const QAbstractItemModel& clips)
{
    // The list follows the evaluation once the event loop runs.
    QCoreApplication::sendPostedEvents();
    QStringList rows;
    for (int row = 0; row < clips.rowCount(); ++row) {
        const QModelIndex at = clips.index(row, 0);
        const int mark = at.data(KxEvaluationClipsModel::MarkNumberRole).toInt();
        const QString segment = at.data(KxEvaluationClipsModel::SegmentRole).toString();
        const QString owner = mark > 0 ? QStringLiteral("#%1").arg(mark)
            : !segment.isEmpty()       ? QStringLiteral("S") + segment
                                       : QStringLiteral("L");
        rows << QStringLiteral("%1 %2+%3")
                    .arg(owner)
                    .arg(at.data(KxEvaluationClipsModel::BeginTickRole).toInt())
                    .arg(at.data(KxEvaluationClipsModel::VideoLengthRole).toInt());
    }
    return rows;
}
} // namespace

// The camera pane's list of every clip an evaluation keeps, on a real evaluation model whose
// clips are real files taken over from the temporary capture folder.
class TestEvaluationClips : public QObject {
    Q_OBJECT
private slots:
    void rolesAndOwnership();
    void clipsStayListedWhateverIsCurrent();
    void clipsComeBackWithTheRecord();
    void oneStepIsOneChangeOfTheList();
    void stepsWithoutClipsLeaveTheListAlone();
};

void TestEvaluationClips::rolesAndOwnership()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    auto* clips = model.property("clipsModel").value<KxEvaluationClipsModel*>();
    QVERIFY(clips);
    QCOMPARE(clips, model.clipsModel());
    QCOMPARE(QQmlEngine::objectOwnership(clips), QQmlEngine::CppOwnership);
    QCOMPARE(clips->roleNames(),
        (QHash<int, QByteArray> { { 257, "url" }, { 258, "begintick" }, { 259, "videolength" },
            { 260, "markNumber" }, { 261, "markTick" }, { 262, "segment" } }));
    QCOMPARE(clips->rowCount(), 0);

    build(model, "M10", 20, 0);
    record(model.recordAt(0)->videoRecord(), 12, 7);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(clips->rowCount(), 1);
    const QModelIndex first = clips->index(0, 0);
    QCOMPARE(first.data(KxEvaluationClipsModel::UrlRole).toString(),
        model.recordAt(0)->videoRecord()->filePath(0));
    QVERIFY(first.data(KxEvaluationClipsModel::UrlRole)
                .toString()
                .startsWith(KxDirHelper::videoDir(model.courseId())));
    QCOMPARE(first.data(KxEvaluationClipsModel::MarkTickRole).toInt(), 10);
    QCOMPARE(clips->index(1, 0).data(KxEvaluationClipsModel::UrlRole), QVariant());
    QCOMPARE(first.data(Qt::DisplayRole), QVariant());
}

void TestEvaluationClips::clipsStayListedWhateverIsCurrent()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    KxEvaluationClipsModel* clips = model.clipsModel();
    QAbstractItemModelTester tester(clips, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(clips, &QAbstractItemModel::modelReset);
    build(model, "M10 S20 M30", 40, 0);

    // Clips of two marks, a segment and the lesson as a whole, listed in the order they began.
    record(model.recordAt(2)->videoRecord(), 31, 5);
    record(model.recordAt(0)->videoRecord(), 12, 18);
    record(model.recordAt(1)->videoRecord(), 22, 4);
    record(model.overallEvaluationModel()->videoRecord(), 3, 2);
    const QStringList four { "L 3+2", "#1 12+18", "S环节20 22+4", "#2 31+5" };
    QCOMPARE(shown(*clips), four);

    // Another record made current, a new mark (打点) and one inserted before the others:
    // nothing leaves, the marks' numbers follow.
    const int before = resets.count();
    model.moveTo(1);
    model.moveTo(2);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(resets.count(), before);
    model.setTickCount(45);
    model.add();
    QCOMPARE(shown(*clips), four);
    QCOMPARE(model.insertRecord(5), 1L);
    QCOMPARE(shown(*clips), (QStringList { "L 3+2", "#2 12+18", "S环节20 22+4", "#3 31+5" }));

    // A clip removed, then its mark removed with its other clip.
    record(model.recordAt(1)->videoRecord(), 14, 1);
    QCOMPARE(shown(*clips).size(), 5);
    model.recordAt(1)->videoRecord()->removeRecord(1);
    QCOMPARE(shown(*clips), (QStringList { "L 3+2", "#2 12+18", "S环节20 22+4", "#3 31+5" }));
    model.remove(1);
    QCOMPARE(shown(*clips), (QStringList { "L 3+2", "S环节20 22+4", "#2 31+5" }));

    // An emptied evaluation lists nothing.
    model.cancel();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(clips->rowCount(), 0);
}

void TestEvaluationClips::clipsComeBackWithTheRecord()
{
    const QUuid lesson = QUuid::createUuid();
    QJsonObject written;
    {
        KXEvaluationModel model(lesson, 1);
        build(model, "M10 M30", 40, 1);
        record(model.recordAt(0)->videoRecord(), 12, 18);
        record(model.recordAt(1)->videoRecord(), 31, 5);
        written = model.recordsToJson();
    }
    // As an evaluation that goes on (继续) reads its running record: the clips of marks that
    // are not current are listed too.
    KXEvaluationModel again(lesson, 1);
    QAbstractItemModelTester tester(
        again.clipsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    again.recordsFromJson(written);
    QCOMPARE(again.currentIndex(), 1);
    QCOMPARE(shown(*again.clipsModel()), (QStringList { "#1 12+18", "#2 31+5" }));
}

// A new mark (打点), a segment and an edit of records without clips change nothing listed; a clip
// kept to a record is inserted at its place, and a clip at a second that another clip shares
// still takes the time line's order.
void TestEvaluationClips::stepsWithoutClipsLeaveTheListAlone()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    KxEvaluationClipsModel* clips = model.clipsModel();
    QAbstractItemModelTester tester(clips, QAbstractItemModelTester::FailureReportingMode::QtTest);
    build(model, "M10 M20 M30", 60, 0);
    record(model.recordAt(0)->videoRecord(), 12, 3);
    record(model.recordAt(2)->videoRecord(), 33, 4);
    QCOMPARE(shown(*clips), (QStringList { "#1 12+3", "#3 33+4" }));

    QSignalSpy resets(clips, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(clips, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(clips, &QAbstractItemModel::rowsRemoved);
    model.setTickCount(40);
    model.add();
    model.recordAt(3)->activity().setType(QStringLiteral("提问"));
    model.recordAt(1)->setSubject(QStringLiteral("没有片段的标记"));
    QCOMPARE(model.insertSegmentAt(QStringLiteral("新授"), 25), 1L);
    model.remove(model.rowCount() - 1);
    QCOMPARE(shown(*clips), (QStringList { "#1 12+3", "#3 33+4" }));
    QCOMPARE(resets.count() + inserted.count() + removed.count(), 0);

    // Kept to the mark at 20 s (row 1) and to the one at 30 s (row 3), each between the others.
    record(model.recordAt(1)->videoRecord(), 22, 5);
    QCOMPARE(shown(*clips), (QStringList { "#1 12+3", "#2 22+5", "#3 33+4" }));
    record(model.recordAt(3)->videoRecord(), 50, 1);
    QCOMPARE(shown(*clips), (QStringList { "#1 12+3", "#2 22+5", "#3 33+4", "#3 50+1" }));
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(resets.count(), 0);

    // Two clips of one second: the earlier row's first, however they were kept.
    record(model.recordAt(3)->videoRecord(), 22, 2);
    record(model.recordAt(0)->videoRecord(), 22, 1);
    QCOMPARE(
        shown(*clips), (QStringList { "#1 12+3", "#1 22+1", "#2 22+5", "#3 22+2", "#3 33+4", "#3 50+1" }));
}

QTEST_MAIN(TestEvaluationClips)
// A mark inserted before thirty marks with clips renumbers all of them: the list changes once,
// with every number right, not once for each mark that took a new number.
void TestEvaluationClips::oneStepIsOneChangeOfTheList()
{
    KXEvaluationModel model(QUuid::createUuid(), 1);
    KxEvaluationClipsModel* clips = model.clipsModel();
    QAbstractItemModelTester tester(clips, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList line;
    for (int i = 0; i < 30; ++i)
        line << QStringLiteral("M%1").arg(10 + 10 * i);
    build(model, line.join(QLatin1Char(' ')), 400, 0);
    for (int i = 0; i < 30; ++i)
        record(model.recordAt(i)->videoRecord(), 11 + 10 * i, 2);
    QCOMPARE(shown(*clips).size(), 30);
    QCOMPARE(shown(*clips).first(), QStringLiteral("#1 11+2"));

    QSignalSpy resets(clips, &QAbstractItemModel::modelReset);
    QCOMPARE(model.insertRecord(5), 1L);
    const QStringList after = shown(*clips);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(after.first(), QStringLiteral("#2 11+2"));
    QCOMPARE(after.last(), QStringLiteral("#31 301+2"));
}

#include "tst_kxevaluationclipsmodel.moc"
