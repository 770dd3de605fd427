/*
 * Exercises the home page's view model with lessons stored in the account's database and a
 * simulated cloud inside the test process. The share tests build a lesson with finishedLesson() or
 * lessonOnRoad(), choose a recipient with select(), call shareEvaluation() and collect the
 * reported states with shareStates(). They then compare those states with the log and with the
 * requests the simulator received. One page and one simulator serve the whole run, and the member
 * selection and the lesson list are shared through singletons, so init() resets the page and the
 * request log before each row. The last tests call the page through a script engine to check who
 * owns the lists it returns.
 */
#include "account/kxmemberlist.h"
#include "account/kxmemberuiitem.h"
#include "account/kxorganizelist.h"
#include "account/registeraccountlisttypes.h"
#include "app/kxhomepageviewmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesortfilterproxymodel.h"
#include "lessons/kxcourseupdater.h"
#include "lessons/transferfixture.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QSignalSpy>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;
using namespace TransferFixture;

namespace {
// Teacher A is the signed-in account that owns the lessons and does the sharing. B is in the same
// group as A, while the outsider has an account but is put in no group, so a share to that id is
// refused.
const int kTeacherA = 3101;
const int kTeacherB = 3102;
const int kOutsider = 3103;

// Adds to the shared selection without clearing it first. The noRecord row of failedShares()
// leaves its member selected, so the nobody row after it depends on init() having emptied the
// list.
void select(int accountId)
{
    auto member = QSharedPointer<KxMemberUiItem>::create();
    member->setAccountId(accountId);
    member->setUserName(QStringLiteral("老师%1").arg(accountId));
    KxAccountDetails::instance()->selectedMemberList()->Add(member);
}

// A lesson of the signed-in account with files, saved with a finished record.
QSharedPointer<KxCourseDetails> finishedLesson(const QString& name, bool recordRegistered)
{
    auto lesson = lessonWithFiles(name, { { "spec.json", "{\"a\":1}" } }, { { "data.json", "{}" } });
    // The id is cleared before the save, so the stored lesson also starts without a record id.
    if (!recordRegistered)
        lesson->setRecordId(QUuid());
    // The helper works on one account's data, so the lesson lands with whoever is signed in at
    // this moment. The tests that run SQL as kTeacherA need that to be teacher A.
    KxCourseDBHelper helper;
    helper.setAccountId(KxAccountDetails::instance()->accountId());
    // The two calls report success differently: SaveCourse() gives 0, SetRecordFinished() gives 1.
    // Either failing yields a null lesson, which the callers check before going on.
    if (helper.SaveCourse(lesson.data()) != 0
        || helper.SetRecordFinished(lesson->id(), lesson->creatorId(), name) != 1)
        return {};
    return lesson;
}
} // namespace

// The home page: its children, sharing a lesson's record by its three roads, and searching the
// organisations, against the embedded emulator.
class TestKxHomePageViewModel : public QObject {
    Q_OBJECT
    cloudsim::CloudSim sim;
    // Created in initTestCase() after the sign-ins. It has no QObject parent, so this pointer
    // alone decides when it is deleted.
    std::unique_ptr<KxHomePageViewModel> page;

    QStringList shareStates(QSignalSpy& spy, int count)
    {
        // Signals already caught count too, so a state emitted inside shareEvaluation() is not
        // waited for again. The ten seconds start afresh with each signal. On a timeout the
        // shorter list is returned, and the caller's comparison then shows which states did
        // arrive.
        while (spy.count() < count && spy.wait(10000)) { }
        return strings(spy);
    }

    // A finished lesson that is only on this machine, or in the cloud whole (with its record) or
    // only as its row; null when a step failed.
    QSharedPointer<KxCourseDetails> lessonOnRoad(const QString& name, bool onlyInHere, bool recordRegistered)
    {
        // Each road starts from a lesson without a record id. For a lesson only on this machine
        // the function stops here, so recordRegistered has no effect when onlyInHere is true.
        auto lesson = finishedLesson(name, false);
        if (!lesson || onlyInHere)
            return lesson;
        if (recordRegistered) {
            // The complete upload brings both the lesson and its record to the cloud. A transfer
            // that ends in any status but kUploadSuccess gives null, so a broken setup is not
            // mistaken for a failed share.
            lesson->upload();
            if (!waitForTransferEnd(lesson.data())
                || lesson->uploadStatus() != QStringLiteral("kUploadSuccess"))
                return {};
            return lesson;
        }
        bool added = false;
        // Calling the service directly registers the lesson's row alone; going through upload()
        // would send the record as well and turn this into the other road.
        velmora::course::Add({}, lesson->BuildCourseItem(),
            [&](velmora::SharedPointer<velmora::InvokeResultOfGuid> r) { added = r && r->getSuccess(); });
        if (!QTest::qWaitFor([&] { return added; }, 10000))
            return {};
        // The direct call bypassed the lesson object, so it has to be told that the cloud now
        // knows it.
        lesson->setOnlyInHere(false);
        // The stored record gets a null id, which makes it a finished record the cloud has not
        // registered yet.
        if (!LessonFixture::exec(kTeacherA,
                QString("UPDATE KxCourseRecord SET RecordId = '%1' WHERE CourseGuid = '%2'")
                    .arg(QUuid().toString(), lesson->id().toString())))
            return {};
        return lesson;
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        registerAccountListTypes();
        QVERIFY(connectTo(sim));
        // The order matters: the last sign-in stays current, so teacher A has to come last.
        // finishedLesson() saves for the current account, and the later checks look for A's
        // records.
        for (int id : { kTeacherB, kOutsider, kTeacherA })
            QVERIFY(signIn(sim, id));
        // The group makes A and B colleagues. Its name contains 数学, the text that searches()
        // expects to find exactly once.
        const QUuid group = cloudsim::addGroup(sim, QStringLiteral("数学组"), QUuid());
        QVERIFY(cloudsim::addMembership(sim, kTeacherA, group));
        QVERIFY(cloudsim::addMembership(sim, kTeacherB, group));
        page = std::make_unique<KxHomePageViewModel>();
    }
    void cleanupTestCase()
    {
        page.reset();
        disconnect();
    }
    void init()
    {
        // Qt Test calls init() before each data row, not just before each test function, so no row
        // inherits the recipients of the one before.
        page->resetList();
        sim.clearRequests();
    }

    void childrenAreMadeOnceAndOwnedHere()
    {
        QCOMPARE(page->parent(), nullptr);
        KxCourseSortFilterProxyModel* lessons = page->getCourseModel();
        // The second call has to return the same object; a new proxy per call would lose the
        // sorting and filtering QML had set on the first.
        QCOMPARE(page->getCourseModel(), lessons);
        QCOMPARE(lessons->sourceModel(), KxCourseModel::instance());
        // 257 is Qt::UserRole + 1, the role under which the lesson list hands out the lesson
        // object itself.
        QCOMPARE(lessons->sortRole(), 257);
        // QML may garbage-collect a parentless object it gets from a method call unless its
        // ownership was set explicitly. The page keeps using this one, so it must stay with C++.
        QCOMPARE(QQmlEngine::objectOwnership(lessons), QQmlEngine::CppOwnership);
        QCOMPARE(page->getMessageModel(), page->getMessageModel());
        QCOMPARE(page->getImageMode()->parent(), page.get());
        QCOMPARE(page->getUserDetailMode(), KxAccountDetails::instance());
        QCOMPARE(QQmlEngine::objectOwnership(KxAccountDetails::instance()), QQmlEngine::CppOwnership);
        QVERIFY(page->getSegmentIndicatorSuit());
    }

    // Which road a share takes, and which record id goes to the cloud.
    void shareRoads_data()
    {
        QTest::addColumn<bool>("onlyInHere");
        QTest::addColumn<bool>("recordRegistered");
        QTest::addColumn<QString>("road");
        // The third column is text that must appear in the log and tells which road was taken. The
        // second column has no influence in this row, because lessonOnRoad() returns before
        // reading it.
        QTest::newRow("only on this machine") << true << false << "课程未上云";
        QTest::newRow("lesson and record in the cloud") << false << true << "记录已上云";
        QTest::newRow("lesson in the cloud, record not") << false << false << "记录未上云";
    }
    void shareRoads()
    {
        QFETCH(bool, onlyInHere);
        QFETCH(bool, recordRegistered);
        QFETCH(QString, road);
        auto lesson = lessonOnRoad("分享" + road, onlyInHere, recordRegistered);
        QVERIFY(lesson);
        // Preparing the lesson already talked to the cloud, so those requests are dropped before
        // the share's own are counted.
        sim.clearRequests();
        select(kTeacherB);
        // Both spies must exist before the call, since the first state and the recipients can
        // change while shareEvaluation() is still running.
        QSignalSpy states(page.get(), &KxHomePageViewModel::shareResultChanged);
        QSignalSpy recipients(page.get(), &KxHomePageViewModel::sharedWithChanged);
        LogReader::Mark mark;

        page->shareEvaluation(QVariant::fromValue<QObject*>(lesson.data()));
        // The choice is cleared at once; whom the share goes to stays to be told.
        const QStringList expectedRecipients { QStringLiteral("老师%1").arg(kTeacherB) };
        QCOMPARE(page->sharedWith(), expectedRecipients);
        // Zero signals are accepted as well, because the names may equal those the preceding row
        // left, and an unchanged property need not announce itself.
        QVERIFY(recipients.count() <= 1);
        QCOMPARE(KxAccountDetails::instance()->selectedMemberList()->rowCount(), 0);
        QCOMPARE(KxAccountDetails::instance()->selectedMemberList()->selectedCount(), 0);
        QCOMPARE(KxAccountDetails::instance()->searchOrganizeList()->rowCount(), 0);
        // The list must hold exactly these two states, so the return to Share.Init has to come
        // noticeably later than the success. It is awaited separately further down.
        QVERIFY2(shareStates(states, 2) == QStringList({ "Share.Ing", "Share.Success" }),
            qPrintable(mark.since().filter("KxHomePageViewModel").join('\n')));
        QVERIFY(!mark.since().filter(road).isEmpty());

        const auto shares = sim.requests("evaluationinfo", "Share");
        QCOMPARE(shares.size(), 1);
        // The expected id is read from the cloud's side, because the lesson started without one.
        // The share must name the record the cloud really stores for teacher A, whichever road
        // registered it.
        const QUuid cloudRecord = cloudsim::courseRecordFiles(sim, lesson->id(), kTeacherA).recordGuid;
        QVERIFY(!cloudRecord.isNull());
        QCOMPARE(velmora::json::read<QUuid>(shares.first().inputs.value("recordId")), cloudRecord);
        QCOMPARE(shares.first().inputs.value("accountIds").toArray(), QJsonArray({ kTeacherB }));
        QCOMPARE(shareStates(states, 3).last(), QStringLiteral("Share.Init"));
        QCOMPARE(page->sharedWith(), expectedRecipients);
    }

    void failedShares_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("line");
        QTest::newRow("no finished record")
            << "noRecord" << QStringList({ "Share.Ing", "Share.Fail", "Share.Init" })
            << "evaluation record is null!";
        // An empty selection is not treated as a failure: the state goes from Share.Ing straight
        // back to Share.Init.
        QTest::newRow("nobody selected")
            << "nobody" << QStringList({ "Share.Ing", "Share.Init" }) << "selected_ids.isEmpty()";
        QTest::newRow("a teacher outside the organisations")
            << "outsider" << QStringList({ "Share.Ing", "Share.Fail", "Share.Init" })
            << "分享课程失败了哈~~~~~~~~~~~~~";
        QTest::newRow("the lesson step fails")
            << "stepFails" << QStringList({ "Share.Ing", "Share.Fail", "Share.Init" })
            << "UpLoad add course on the failure of cloud is: 0";
        QTest::newRow("an upload of the lesson runs")
            << "uploading" << QStringList({ "Share.Ing", "Share.Fail", "Share.Init" })
            << "update course on the failure of cloud is: 0";
    }
    void failedShares()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, states);
        QFETCH(QString, line);
        // Only the uploading row keeps the record id the fixture put on the lesson. The others
        // start with a null one, as a lesson never uploaded would.
        auto lesson = finishedLesson("失败" + setup, setup == "uploading");
        QVERIFY(lesson);
        // The update has no condition, so it reopens all of the teacher's records. Later rows are
        // not affected, because each saves and finishes a lesson of its own.
        if (setup == "noRecord")
            QVERIFY(LessonFixture::exec(kTeacherA, "UPDATE KxCourseRecord SET IsFinish = 0"));
        if (setup == "outsider")
            select(kOutsider);
        else if (setup != "nobody")
            select(kTeacherB);
        // The refusal is used up by the next course Add, which is the share's own, since
        // finishedLesson() does nothing but save locally.
        if (setup == "stepFails")
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::refusal(500, "down", "down"));
        // Imitates a running upload without starting one. With onlyInHere false the share takes
        // the update road, which is why this row expects the "update course" line and not the "add
        // course" one.
        if (setup == "uploading") {
            lesson->setOnlyInHere(false);
            lesson->setUploadState(KxCourseDetails::kUploading);
        }
        QSignalSpy spy(page.get(), &KxHomePageViewModel::shareResultChanged);
        LogReader::Mark mark;
        page->shareEvaluation(QVariant::fromValue<QObject*>(lesson.data()));
        QCOMPARE(shareStates(spy, states.size()), states);
        QVERIFY2(!mark.since().filter(line).isEmpty(), qPrintable(mark.since().join('\n')));
        // The selection goes with every share that found a record.
        QCOMPARE(KxAccountDetails::instance()->selectedMemberList()->rowCount(), setup == "noRecord" ? 1 : 0);
        // For the outsider the record did reach the cloud. The lesson step therefore worked, and
        // the failure came from the share request itself.
        if (setup == "outsider")
            QVERIFY(!cloudsim::courseRecordFiles(sim, lesson->id(), kTeacherA).recordGuid.isNull());
    }

    // The lesson object goes (a reload after another sign-in) while its road runs: the road never
    // reports, and the share ends as failed all the same.
    void aLessonReleasedMidwayFailsTheShare_data()
    {
        QTest::addColumn<bool>("onlyInHere");
        QTest::addColumn<bool>("recordRegistered");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        // Each row holds the request its road gets stuck on: Update when lesson and record are
        // both in the cloud, Add when the lesson is only here, SetRecord when just the record is
        // absent.
        QTest::newRow("updated and uploaded again") << false << true << "course"
                                                    << "Update"
                                                    << "update course on the failure of cloud is: 0";
        QTest::newRow("added") << true << false << "course"
                               << "Add"
                               << "UpLoad add course on the failure of cloud is: 0";
        QTest::newRow("uploaded") << false << false << "evaluationinfo"
                                  << "SetRecord"
                                  << "HandleUpload add record on the failure of cloud is: 0";
    }
    void aLessonReleasedMidwayFailsTheShare()
    {
        QFETCH(bool, onlyInHere);
        QFETCH(bool, recordRegistered);
        QFETCH(QString, service);
        QFETCH(QString, operation);
        QFETCH(QString, line);
        auto lesson = lessonOnRoad("中途" + operation, onlyInHere, recordRegistered);
        QVERIFY(lesson);
        select(kTeacherB);
        // Scripted only after lessonOnRoad(), whose own Add or SetRecord would otherwise be the
        // one held, and the setup would never finish.
        sim.scriptNext(service, operation, cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QSignalSpy states(page.get(), &KxHomePageViewModel::shareResultChanged);
        LogReader::Mark mark;
        page->shareEvaluation(QVariant::fromValue<QObject*>(lesson.data()));
        // One held request proves that the share has reached the cloud and is waiting for the
        // answer, so the lesson really goes in the middle of its road.
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 20000);
        QCOMPARE(strings(states), QStringList({ "Share.Ing" }));

        // Gives up the last reference to the lesson. It was never appended to the lesson list, so
        // the object is destroyed here.
        lesson.reset();
        // The answer is still held while these states arrive, so the failure can only come from
        // the lesson's end. The hold is released last, to leave nothing pending for the next row.
        QCOMPARE(shareStates(states, 3), QStringList({ "Share.Ing", "Share.Fail", "Share.Init" }));
        QVERIFY2(!mark.since().filter(line).isEmpty(), qPrintable(mark.since().join('\n')));
        QCOMPARE(sim.requests("evaluationinfo", "Share").size(), 0);
        sim.releaseHeld();
    }

    // A lesson only on this machine, shared while the answer to its registration is held, and
    // deleted before that answer came. The share fails, and the lesson stays deleted: the cloud's
    // copy is withdrawn, so the next synchronisation neither stores nor lists it again. Whether
    // QML still holds the lesson object makes no difference.
    void aLessonDeletedBeforeItsAddIsAnsweredStaysDeleted_data()
    {
        QTest::addColumn<bool>("objectKept");
        QTest::newRow("the lesson object is kept") << true;
        QTest::newRow("the lesson object goes") << false;
    }
    void aLessonDeletedBeforeItsAddIsAnsweredStaysDeleted()
    {
        QFETCH(bool, objectKept);
        auto lesson = finishedLesson(objectKept ? "删了仍在" : "删了即走", false);
        QVERIFY(lesson);
        QVERIFY(lesson->onlyInHere());
        const QUuid id = lesson->id();
        KxCourseModel* lessons = KxCourseModel::instance();
        // Unlike in the other share tests, the lesson has to be in the list, because
        // removeCourse() deletes it from there.
        lessons->append(lesson);
        select(kTeacherB);
        sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QSignalSpy states(page.get(), &KxHomePageViewModel::shareResultChanged);
        page->shareEvaluation(QVariant::fromValue<QObject*>(lesson.data()));
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 20000);

        // The deletion must succeed at once on this machine, although the cloud has not yet
        // confirmed that it knows the lesson.
        lessons->removeCourse(lesson.data());
        QCOMPARE(lessons->courseStatus(), QStringLiteral("kDeleteSuccess"));
        QVERIFY(lessons->indexOf(lesson.data()) < 0);
        if (!objectKept)
            lesson.reset();
        // Releasing exactly one request shows that the Add was unanswered throughout the deletion.
        // Its answer now tells of a lesson that no longer exists here.
        QCOMPARE(sim.releaseHeld(), 1);
        QCOMPARE(shareStates(states, 3), QStringList({ "Share.Ing", "Share.Fail", "Share.Init" }));
        QCOMPARE(sim.requests("evaluationinfo", "Share").size(), 0);
        // The withdrawal goes out asynchronously, so it is awaited. It must be through before the
        // synchronisation below, which could otherwise fetch the cloud's copy again.
        QTRY_COMPARE_WITH_TIMEOUT(sim.requests("course", "Delete").size(), 1, 20000);

        // The next synchronisation of the account.
        KxCourseUpdater updater(kTeacherA);
        QSignalSpy synced(&updater, &KxCourseUpdater::updatecomplete);
        updater.update();
        // The update may finish inside update() itself, in which case waiting for another signal
        // would time out.
        QVERIFY(synced.count() == 1 || synced.wait(30000));
        QVERIFY(LessonFixture::rows(
            kTeacherA, QString("SELECT Id FROM KxCourse WHERE Id = '%1'").arg(id.toString()))
                    .isEmpty());
        for (int row = 0; row < lessons->rowCount(); ++row)
            QVERIFY(lessons->at(row)->id() != id);
        // Nothing of it was uploaded either.
        QCOMPARE(sim.requests("evaluationinfo", "SetRecord").size(), 0);
        // In the row where the object goes, the pointer was reset above and there is no status
        // left to ask for.
        if (lesson)
            QVERIFY(lesson->uploadStatus() != QStringLiteral("kUploadSuccess"));
    }

    void notALessonDoesNothing()
    {
        QSignalSpy spy(page.get(), &KxHomePageViewModel::shareResultChanged);
        // Neither an empty value nor an object of another class may start a share: not even
        // Share.Ing is reported.
        page->shareEvaluation(QVariant());
        page->shareEvaluation(QVariant::fromValue<QObject*>(page.get()));
        QCOMPARE(spy.count(), 0);
    }

    void searches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("rows");
        QTest::newRow("a group's name") << "数学"
                                        << ""
                                        << "Search.Success" << 1;
        // An answer without matches is a result of its own, kept apart from Share-like failures:
        // refused and unreachable both give Search.Fail.
        QTest::newRow("nothing found") << "体育"
                                       << ""
                                       << "Search.NoResult" << 0;
        QTest::newRow("refused") << "数学"
                                 << "refuse"
                                 << "Search.Fail" << 0;
        QTest::newRow("unreachable") << "数学"
                                     << "drop"
                                     << "Search.Fail" << 0;
    }
    void searches()
    {
        QFETCH(QString, text);
        QFETCH(QString, script);
        QFETCH(QString, result);
        QFETCH(int, rows);
        // Clears rows and result of the preceding row, so that leftovers cannot meet this row's
        // expectations.
        page->resetSearchList();
        if (script == "refuse")
            sim.scriptNext(
                "organize", "LoadGroupOrganizeUsers", cloudsim::ScriptedAnswer::refusal(500, "x", "x"));
        else if (script == "drop")
            sim.scriptNext(
                "organize", "LoadGroupOrganizeUsers", cloudsim::ScriptedAnswer::dropConnection(), 2);
        QSignalSpy spy(page.get(), &KxHomePageViewModel::searchResultChanged);
        page->searchOrganizeInfos(text);
        // wait() sees only signals emitted from here on, so this also requires the result to
        // arrive after searchOrganizeInfos() has returned.
        QVERIFY(spy.wait(10000));
        QCOMPARE(page->searchResult(), result);
        QCOMPARE(KxAccountDetails::instance()->searchOrganizeList()->rowCount(), rows);
    }

    // A newer search wins: the answer of the one before it changes nothing.
    void anOlderSearchAnswerIsDropped()
    {
        page->resetSearchList();
        // Only the first search is delayed, by 300 ms, so the second one's answer overtakes it.
        sim.scriptNext("organize", "LoadGroupOrganizeUsers", cloudsim::ScriptedAnswer::real().after(300));
        QSignalSpy spy(page.get(), &KxHomePageViewModel::searchResultChanged);
        page->searchOrganizeInfos("数学");
        page->searchOrganizeInfos("体育");
        QVERIFY(spy.wait(10000));
        // 600 ms is twice the delay, long enough for the late answer to come in. Had it been
        // applied, 数学 would have brought one row and Search.Success, and the spy would have
        // counted a second change.
        QTest::qWait(600);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(page->searchResult(), QStringLiteral("Search.NoResult"));
        QCOMPARE(KxAccountDetails::instance()->searchOrganizeList()->rowCount(), 0);
    }

    // Through the script engine, as QML calls it: every call a new list that the engine owns.
    void organizeListsAreNewAndBelongToTheScriptEngine()
    {
        QVERIFY(KxAccountDetails::instance()->Save());
        // Must come before newQObject(): the page has no parent, and without this the engine could
        // delete an object that the unique_ptr also deletes.
        QQmlEngine::setObjectOwnership(page.get(), QQmlEngine::CppOwnership);
        QJSEngine engine;
        QJSValue wrapped = engine.newQObject(page.get());
        QObject* first = wrapped.property("getOrganizeList").call().toQObject();
        QObject* second = wrapped.property("getOrganizeList").call().toQObject();
        QVERIFY(qobject_cast<KxOrganizeList*>(first) && qobject_cast<KxOrganizeList*>(second));
        QVERIFY(first != second);
        // No parent and JavaScript ownership together let the garbage collector delete the list
        // once the script drops it. With a parent the lists would pile up until the page goes.
        QCOMPARE(first->parent(), nullptr);
        QCOMPARE(QQmlEngine::objectOwnership(first), QQmlEngine::JavaScriptOwnership);
        QCOMPARE(page->findOrganizeIndex(QUuid::createUuid()), -1);
    }

    // The share dialog's list is new on every call, belongs to the script engine and never
    // offers the signed-in teacher.
    void shareRecipientsLeaveOutTheTeacher()
    {
        KxOrganizeList source;
        auto school = KxOrganizeUiItemPtr::create();
        school->setOrganizeName(QStringLiteral("一中"));
        for (int id : { kTeacherA, kTeacherB }) {
            auto member = KxMemberUiItemPtr::create();
            member->setAccountId(id);
            school->AddMember(member);
        }
        source.Append(school);
        // This id decides who is left out. It is set explicitly, so the test does not depend on
        // which account earlier tests left signed in.
        KxAccountDetails::instance()->setAccountId(kTeacherA);
        QQmlEngine::setObjectOwnership(page.get(), QQmlEngine::CppOwnership);
        // The source lives on the stack, so the engine must never try to delete it.
        QQmlEngine::setObjectOwnership(&source, QQmlEngine::CppOwnership);
        QJSEngine engine;
        QJSValue wrapped = engine.newQObject(page.get());
        auto* offered = qobject_cast<KxOrganizeList*>(
            wrapped.property("getShareRecipientList").call({ engine.newQObject(&source) }).toQObject());
        QVERIFY(offered);
        QCOMPARE(QQmlEngine::objectOwnership(offered), QQmlEngine::JavaScriptOwnership);
        QCOMPARE(offered->rowCount(), 1);
        // Of the school's members 3101 and 3102 only 3102 is offered. The source still has both
        // afterwards, so the filtered list needs member lists of its own and must not remove
        // anything from the ones it was given.
        QCOMPARE(offered->items().first()->memberList()->GetAccountIds(), QVector<int>({ kTeacherB }));
        QCOMPARE(source.items().first()->memberList()->rowCount(), 2);
    }
};

// Supplies main() and runs the private slots in the order they are declared. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestKxHomePageViewModel)
#include "tst_kxhomepageviewmodel.moc"
