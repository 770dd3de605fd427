/*
 * Checks a lesson record together with its activity and seats track: starting values, which
 * setters send signals and in what order, how values are copied from one object to another, and
 * how the types behave when QML creates them. Signal order is tested by turning an activity's
 * signals into text in one list, which is then compared as a whole. Table-driven tests come in
 * pairs: the method ending in _data fills the rows, and its namesake runs once for each row. The
 * QML test depends on the type registration in initTestCase, which Qt Test runs before the tests.
 */
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordsnapshot.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

namespace {
// Every change signal of an activity, as "name=value" in the order they come.
QStringList* recordSignals(KXActivity& activity, QStringList* out)
{
    // The lambdas keep the bare pointer, and the connections last as long as the activity, so the
    // list has to outlive the last signal the activity sends.
    QObject::connect(&activity, &KXActivity::typeChanged, [out](QString v) { out->append("type=" + v); });
    QObject::connect(&activity, &KXActivity::typeIndexChanged,
        [out](int v) { out->append(QString("typeIndex=%1").arg(v)); });
    QObject::connect(
        &activity, &KXActivity::typeSecondChanged, [out](QString v) { out->append("typeSecond=" + v); });
    QObject::connect(&activity, &KXActivity::typeSecondIndexChanged,
        [out](int v) { out->append(QString("typeSecondIndex=%1").arg(v)); });
    QObject::connect(
        &activity, &KXActivity::roleChanged, [out](int v) { out->append(QString("role=%1").arg(v)); });
    QObject::connect(&activity, &KXActivity::teacherLeadScoreChanged,
        [out](int v) { out->append(QString("teacherLeadScore=%1").arg(v)); });
    QObject::connect(&activity, &KXActivity::studentEchoScoreChanged,
        [out](int v) { out->append(QString("studentEchoScore=%1").arg(v)); });
    // This signal carries an object, so only its name is noted; a test cannot tell from the list
    // which track was passed.
    QObject::connect(
        &activity, &KXActivity::seatsTrackChanged, [out](QObject*) { out->append("seatsTrack"); });
    return out;
}

// The arguments run start kind, end kind, number A, number B. The call with 3, 4, 0, 17 therefore
// means from Teacher (3) to Student (4), with 17 as the second student number.
void fillTrack(KXSeatsTrack& track, int a, int b, int c, int d)
{
    track.setStartingType(a);
    track.setEndingType(b);
    track.setStudentNumberA(c);
    track.setStudentNumberB(d);
}
} // namespace

class TestKxRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The QML test imports KXQMLEnums and creates objects of these three types, so they must
        // be registered before its component is loaded.
        KXSeatsTrack::registerTypes();
        KXActivity::registerTypes();
        KXRecord::registerTypes();
    }

    void newRecordDefaults()
    {
        const QUuid lesson = QUuid::createUuid();
        // Both records get the same lesson, so the different ids checked below cannot stem from
        // the lesson id.
        KXRecord a(lesson);
        KXRecord b(lesson);
        QCOMPARE(a.nodetype(), int(KXRecord::Record));
        QVERIFY(a.nodefilter());
        QVERIFY(!a.isMarked());
        QVERIFY(!a.isMedia());
        QCOMPARE(a.recordNum(), 0);
        QCOMPARE(a.filterNum(), 0);
        QCOMPARE(a.timeTick(), 0);
        QVERIFY(!a.guid().isNull());
        QVERIFY(a.guid() != b.guid());
        // The text form is the one QUuid::toString gives: in braces and lower case.
        // guidAndGuidFlag relies on it when it passes the same id in upper case.
        QCOMPARE(a.guidFlag(), a.guid().toString());
        QVERIFY(a.guidFlag().startsWith('{'));
        QCOMPARE(a.guidFlag(), a.guidFlag().toLower());
        QCOMPARE(a.courseId(), lesson);
        QVERIFY(a.videoRecord() && a.audioRecord() && a.textRecord());
        QCOMPARE(a.videoRecord()->isAudio(), 0);
        QCOMPARE(a.audioRecord()->isAudio(), 1);
        // Being a child of the record, the list is deleted with it by QObject.
        QCOMPARE(a.videoRecord()->parent(), &a);
        // With C++ ownership the QML engine never garbage-collects the list, even when a script
        // has held it.
        QCOMPARE(QQmlEngine::objectOwnership(a.textRecord()), QQmlEngine::CppOwnership);

        const KXActivity& activity = a.activity();
        // -1 marks an index or role that is not chosen yet, so 0 remains a real index; see
        // firstIndexOnANewActivitySendsOneSignal.
        QCOMPARE(activity.typeIndex(), -1);
        QCOMPARE(activity.typeSecondIndex(), -1);
        QCOMPARE(activity.role(), -1);
        QCOMPARE(activity.track().startingType(), int(KXSeatsTrack::NoneType));
        QCOMPARE(activity.track().studentNumberB(), 0);
    }

    void guidAndGuidFlag_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("guidAfter"); // "same", "null" or "argument"
        QTest::addColumn<int>("flagSignals");
        QTest::addColumn<int>("guidSignals");
        const QString fresh = QUuid::createUuid().toString();
        // Upper case parses to the same id, so nothing changes and no signal is due.
        QTest::newRow("flag: own id in upper case") << "flag"
                                                    << "OWN"
                                                    << "same" << 0 << 0;
        // Text that is no id is not ignored: it replaces the old id with a null one, and that
        // counts as a change.
        QTest::newRow("flag: not an id") << "flag"
                                         << "no id"
                                         << "null" << 1 << 0;
        QTest::newRow("flag: another id") << "flag" << fresh << "argument" << 1 << 0;
        // Each setter sends just its own signal: setGuid changes guidFlag as well, yet
        // guidFlagChanged stays silent.
        QTest::newRow("guid: another id") << "guid" << fresh << "argument" << 0 << 1;
        QTest::newRow("guid: own id") << "guid"
                                      << "OWN"
                                      << "same" << 0 << 0;
    }

    void guidAndGuidFlag()
    {
        QFETCH(QString, call);
        QFETCH(QString, argument);
        QFETCH(QString, guidAfter);
        QFETCH(int, flagSignals);
        QFETCH(int, guidSignals);
        KXRecord record;
        const QUuid own = record.guid();
        // The id is made when the record is created, so the table can only hold a marker, which is
        // swapped here for the real id in upper case.
        if (argument == "OWN")
            argument = own.toString().toUpper();
        QSignalSpy flag(&record, &KXRecord::guidFlagChanged);
        QSignalSpy guid(&record, &KXRecord::guidChanged);
        if (call == "flag")
            record.setGuidFlag(argument);
        else
            record.setGuid(QUuid(argument));
        const QUuid expected = guidAfter == "same" ? own : guidAfter == "null" ? QUuid() : QUuid(argument);
        QCOMPARE(record.guid(), expected);
        QCOMPARE(record.guidFlag(), expected.toString());
        QCOMPARE(flag.count(), flagSignals);
        QCOMPARE(guid.count(), guidSignals);
        // The signal carries the id as stored, not the text that was passed in: for "no id" it is
        // the text of the null id.
        if (flagSignals)
            QCOMPARE(flag.first().first().toString(), expected.toString());
    }

    void settersEmitOnlyOnChange()
    {
        KXRecord record;
        QSignalSpy tick(&record, &KXRecord::timeTickChanged);
        QSignalSpy filter(&record, &KXRecord::nodefilterChanged);
        QSignalSpy subject(&record, &KXRecord::subjectChanged);
        record.setTimeTick(5);
        record.setTimeTick(5);
        // A new record already has nodefilter set to true, so this call changes nothing and the
        // spy stays at 0.
        record.setNodefilter(true);
        record.setSubject("提问");
        record.setSubject("提问");
        QCOMPARE(tick.count(), 1);
        QCOMPARE(filter.count(), 0);
        QCOMPARE(subject.count(), 1);
    }

    void setActionCopiesExactlyFiveValues()
    {
        KXActivity given;
        // The order matters: a changed type index clears the second index and text, and a changed
        // type clears the role and both scores. Each of these is therefore set before the values
        // it would wipe.
        given.setTypeIndex(3);
        given.setTypeSecondIndex(2);
        given.setTypeSecond("小组讨论");
        given.setType("讲授");
        given.setRole(KXActivity::TeacherActivity);
        given.setTeacherLeadScore(4);
        given.setStudentEchoScore(5);
        fillTrack(*qobject_cast<KXSeatsTrack*>(given.seatsTrack()), 3, 4, 0, 17);

        KXRecord record;
        QStringList heard;
        // The listener sits on the record's own activity, so the list would show any signal sent
        // while the values are copied in.
        recordSignals(record.activity(), &heard);
        QSignalSpy action(&record, &KXRecord::actionChanged);
        record.setAction(&given);

        // setAction takes over the type, the role, both scores and the track. The record keeps its
        // own activity object and does not adopt the one passed in.
        const KXActivity& own = record.activity();
        QCOMPARE(own.type(), QString("讲授"));
        QCOMPARE(own.role(), 1);
        QCOMPARE(own.teacherLeadScore(), 4);
        QCOMPARE(own.studentEchoScore(), 5);
        QCOMPARE(own.track().startingType(), 3);
        QCOMPARE(own.track().endingType(), 4);
        QCOMPARE(own.track().studentNumberB(), 17);
        // The type index, the second index and the second text were set on the given activity but
        // are not copied, so they keep their starting values.
        QCOMPARE(own.typeIndex(), -1);
        QCOMPARE(own.typeSecond(), QString());
        QCOMPARE(own.typeSecondIndex(), -1);
        // The copy is silent at the level of the activity; listeners learn of it through
        // actionChanged alone, whose argument is the passed object and not the record's own
        // activity.
        QCOMPARE(heard, QStringList());
        QCOMPARE(action.count(), 1);
        QCOMPARE(action.first().first().value<QObject*>(), &given);
        QCOMPARE(record.action(), static_cast<QObject*>(&record.activity()));

        // Passing the record's own activity or null leaves the values alone but still sends
        // actionChanged, which brings the count from 1 to 3.
        record.setAction(record.action());
        record.setAction(nullptr);
        QCOMPARE(action.count(), 3);
        QCOMPARE(record.activity().type(), QString("讲授"));
    }

    // Both scores stay within the set's range (0 to 10), given by the page or by a record file.
    void scoresStayInTheSetsRange_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("kept");
        QTest::newRow("within") << 7 << 7;
        QTest::newRow("the highest") << 10 << 10;
        QTest::newRow("far above") << 1000 << 10;
        QTest::newRow("below") << -5 << 0;
    }

    void scoresStayInTheSetsRange()
    {
        QFETCH(int, given);
        QFETCH(int, kept);
        KXRecord typed(QUuid::createUuid());
        typed.activity().setTeacherLeadScore(given);
        typed.activity().setStudentEchoScore(given);
        QCOMPARE(typed.activity().teacherLeadScore(), kept);
        QCOMPARE(typed.activity().studentEchoScore(), kept);
        // The typed record already holds the limited score, so the raw number is put back into the
        // values here. The JSON then brings, say, 1000 to the reading side, which has to arrive at
        // 10 by itself.
        KxRecordValues values = KxRecordValues::of(typed);
        values.teacherLeadScore = given;
        values.studentEchoScore = given;
        KXRecord read(QUuid::createUuid());
        KxRecordValues::readInto(values.toJson(1, QJsonObject()), read);
        QCOMPARE(read.activity().teacherLeadScore(), kept);
        QCOMPARE(read.activity().studentEchoScore(), kept);
        QCOMPARE(read.activity().highestScore(), 10);
    }

    void signalOrders_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("setType, same text") << "type:讲授" << QStringList();
        // A new type resets the role first, then the echo score, then the lead score. The type
        // index and the second values send nothing.
        QTest::newRow("setType, another text")
            << "type:讨论"
            << QStringList { "type=讨论", "role=-1", "studentEchoScore=0", "teacherLeadScore=0" };
        // The last entry is a marker that the test replaces with the index from the call, here
        // "typeIndex=5". The cleared second values are announced before the new index.
        QTest::newRow("setTypeIndex, another index")
            << "index:5" << QStringList { "typeSecondIndex=-1", "typeSecond=", "typeIndexChanged" };
        QTest::newRow("setTypeIndex, same index") << "index:2" << QStringList();
    }

    void signalOrders()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, heard);
        KXActivity activity;
        // Each value is given something other than its default, since resetting a value that is
        // already at its default would send no signal. The listener is attached only afterwards,
        // so this setup is not in the list.
        activity.setType("讲授");
        activity.setRole(1);
        activity.setTeacherLeadScore(2);
        activity.setStudentEchoScore(3);
        activity.setTypeIndex(2);
        activity.setTypeSecondIndex(4);
        activity.setTypeSecond("追问");
        QStringList got;
        recordSignals(activity, &got);
        // Takes everything after the first colon: "index:5" gives "5".
        const QString value = call.section(':', 1);
        if (call.startsWith("type:"))
            activity.setType(value);
        else
            activity.setTypeIndex(value.toInt());
        if (!heard.isEmpty() && heard.last() == "typeIndexChanged")
            heard.last() = "typeIndex=" + value;
        QCOMPARE(got, heard);
    }

    void firstIndexOnANewActivitySendsOneSignal()
    {
        KXActivity activity;
        QStringList got;
        recordSignals(activity, &got);
        // Index 0 differs from the starting -1 and so counts as a change. The second values are
        // still at their defaults, so the two signals that signalOrders expects before the index
        // are absent.
        activity.setTypeIndex(0);
        QCOMPARE(got, QStringList { "typeIndex=0" });
    }

    void seatsTrackValues()
    {
        KXSeatsTrack track;
        QSignalSpy a(&track, &KXSeatsTrack::studentNumberAChanged);
        QSignalSpy start(&track, &KXSeatsTrack::startingTypeChanged);
        // Both values equal the defaults of a new track, so neither call may send a signal.
        track.setStartingType(KXSeatsTrack::NoneType);
        track.setStudentNumberA(0);
        QCOMPARE(a.count() + start.count(), 0);
        // A number is kept whatever the kind of point.
        track.setStartingType(KXSeatsTrack::Teacher);
        track.setStudentNumberA(12);
        QCOMPARE(track.studentNumberA(), 12);
        QCOMPARE(a.count(), 1);

        KXActivity activity;
        QStringList got;
        recordSignals(activity, &got);
        QSignalSpy trackSignal(
            qobject_cast<KXSeatsTrack*>(activity.seatsTrack()), &KXSeatsTrack::startingTypeChanged);
        // Unlike the plain setters, setSeatsTrack announces every call, even one with equal
        // values. It copies the numbers into the activity's own track without that track's
        // startingTypeChanged, and the pointer stays the activity's own.
        activity.setSeatsTrack(&track);
        activity.setSeatsTrack(&track);
        QCOMPARE(got, QStringList({ "seatsTrack", "seatsTrack" }));
        QCOMPARE(trackSignal.count(), 0);
        QCOMPARE(activity.track().startingType(), 3);
        QCOMPARE(activity.track().studentNumberA(), 12);
        QVERIFY(activity.seatsTrack() != &track);
    }

    void qmlCreatesTheValueObjectsAndReadsTheKinds()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The ownEnd binding is first evaluated before onCompleted runs, when the record's track
        // is still empty. It can reach 4 only if the assignment to rec.action makes it read again.
        component.setData(R"(
            import QtQml 2.15
            import KXQMLEnums 1.0
            QtObject {
                property int teacherStudent: KXActivityRoleType.TeacherStudentActivity
                property int link: KXRecordType.Link
                property int student: KXSeatsTrackPointType.Student
                property KXRecordType rec: KXRecordType { timeTick: 9 }
                property KXActivityRoleType act: KXActivityRoleType {}
                property KXSeatsTrackPointType track: KXSeatsTrackPointType { endingType: KXSeatsTrackPointType.Student; studentNumberB: 7 }
                property int ownEnd: rec.action.seatsTrack.endingType
                Component.onCompleted: {
                    // A new type clears the role: type first, then role.
                    act.type = "讲授"
                    act.role = KXActivityRoleType.TeacherActivity
                    act.seatsTrack = track
                    rec.action = act
                }
            })",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("teacherStudent").toInt(), 2);
        QCOMPARE(root->property("link").toInt(), 2);
        QCOMPARE(root->property("student").toInt(), 4);
        auto* record = qobject_cast<KXRecord*>(root->property("rec").value<QObject*>());
        QVERIFY(record);
        // QML creates the record without arguments, so it belongs to no lesson.
        QVERIFY(record->courseId().isNull());
        QCOMPARE(record->timeTick(), 9);
        QCOMPARE(record->activity().type(), QString("讲授"));
        QCOMPARE(record->activity().role(), 1);
        QCOMPARE(record->activity().track().studentNumberB(), 7);
        // actionChanged makes bindings on the record's own activity read again.
        QCOMPARE(root->property("ownEnd").toInt(), 4);
        // The record's own activity and track die with it, exactly once.
        root.reset();
        // The collector may leave deletions queued as events. Running both steps while the engine
        // is still alive makes a second deletion of the same object show up inside this test.
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_GUILESS_MAIN(TestKxRecord)
#include "tst_kxrecord.moc"
