/*
 * Runs the singleton lesson list through its whole life: rows appended, updated, removed and
 * cleared, lessons created, opened, saved, marked as favorite and deleted. Besides the model's own
 * state and signals, the checks read the account's database rows, lesson folders, log lines and
 * the requests that reached a cloud emulator running in the same process. The model, the signed-in
 * account and the template stores are shared by all test functions, so init gives each run a fresh
 * account and puts the model back to a known state. Opening a lesson reads its stored
 * configuration, fills the courseware list and sets the choice in the template stores, so those
 * tests store the configuration first and open the lesson after. Deletions answered by the
 * emulator arrive later and are waited for through the status signal or the database.
 */
#include "core/kxbusyindicatorstate.h"
#include "core/logreader.h"
#include "lessonfixture.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesaver.h"
#include "platform/cirrolink/client.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/courseanswers.h"
#include "storefixture.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxgeneralattribute.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

using namespace LessonFixture;
using namespace StoreFixture;

// The lesson list's part that the lesson tables fill: append, Update, remove and Clear.
class TestKxCourseModel : public QObject {
    Q_OBJECT
    KxCourseModel* model = KxCourseModel::instance();
    // Lives from initTestCase to cleanupTestCase. Tests script its answers before they trigger a
    // request, and read back what it received.
    std::unique_ptr<cloudsim::CloudSim> sim;
    // Replaced by init before every test function and every data row, so the row counts read from
    // the database start from an account of its own. Tests use account + 1 and similar numbers for
    // a colleague who owns a shared lesson.
    int account = 0;

    // A lesson of the signed-in account, registered in the cloud as the emulator keeps it.
    QSharedPointer<KxCourseDetails> cloudLesson(const QString& name)
    {
        auto l = lesson(name, account);
        // The flag is cleared before the save, and it is what sends a later removeCourse through
        // the cloud. The test for local deletion sets it back to true by hand.
        l->setOnlyInHere(false);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        helper.SaveCourse(l.data());
        return l;
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        sim = std::make_unique<cloudsim::CloudSim>();
        // The emulator has to listen first, because Init is given its host, port and certificate.
        QVERIFY(sim->listen());
        QVERIFY(velmora::Init(sim->host(), sim->port(), { sim->certificate() }));
        velmora::SetTimeout(10000);
        velmora::SetAppToken("dGVzdHRva2Vu");
    }
    void cleanupTestCase()
    {
        // The client is shut down before the emulator it talks to is destroyed.
        velmora::Fini();
        sim.reset();
    }
    // QtTest calls this before each data row as well as before each plain test function. The model
    // is a singleton, so whatever a run leaves in it would otherwise reach the next one.
    void init()
    {
        account = freshAccount();
        KxAccountDetails::instance()->setAccountId(account);
        KxAccountDetails::instance()->setRealName(QStringLiteral("王老师"));
        model->Clear();
        // Drops a lesson that an earlier run created and left as the current one.
        model->cancelCreateCourse();
        // The status signal is sent only when the value changes. If a run left kDeleteSuccess
        // here, the next successful deletion would announce nothing, and a test waiting for that
        // signal would time out.
        model->setCourseStatus(KxCourseModel::kNormal);
        // An empty function takes away the fixed clock that createCourse installs, so later runs
        // do not get its 2018 date.
        model->setClock({});
        resetStores();
    }

    void clear_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << 0;
        QTest::newRow("three rows") << 3;
    }
    // Clearing reports the rows as one removed range, not row by row. With 3 rows there is one
    // signal with first 0 and last 2; with 0 rows there is no signal, since there is no range to
    // report.
    void clear()
    {
        QFETCH(int, rows);
        // The tester listens to the model's signals and checks its indexes and row counts at each
        // change, turning a violation into a test failure. It has to exist before the first append
        // in order to see every change.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < rows; ++i)
            model->append(lesson(QString::number(i), 1));
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        // Taken after the appends, so that the lines read back below come from Clear alone.
        LogReader::Mark mark;
        model->Clear();
        // The whole list is compared, so Clear has to log exactly one line, also when the list was
        // empty. The comma and the space after it belong to the logged text.
        QCOMPARE(mark.since(), QStringList { "KxCourseModel::Clear, " });
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(removed.count(), rows ? 1 : 0);
        if (rows) {
            // The arguments of rowsRemoved are parent, first and last, so 1 and 2 are the ends of
            // the range.
            QCOMPARE(removed.first().at(1).toInt(), 0);
            QCOMPARE(removed.first().at(2).toInt(), rows - 1);
        }
    }

    void rolesAndBounds()
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = lesson("a", 1);
        model->append(QList<KxCourseModel::LessonPtr> { a, lesson("b", 1) });
        QCOMPARE(model->rowCount(), 2);
        // Qt::UserRole is 256, so the two roles are UserRole + 1 and UserRole + 2. The first hands
        // out the plain object pointer, the second the shared pointer that also keeps the lesson
        // alive.
        QCOMPARE(model->roleNames().value(257), QByteArray("courseItem"));
        QCOMPARE(model->roleNames().value(258), QByteArray("courseItemPtr"));
        QCOMPARE(model->data(model->index(0), 257).value<QObject*>(), a.data());
        QCOMPARE(model->data(model->index(0), 258).value<KxCourseModel::LessonPtr>(), a);
        // 259 is the first number past the two roles. For an unknown role, and for rows 2 and -1
        // of a list that holds rows 0 and 1, data answers with an invalid variant and reads no
        // lesson.
        QVERIFY(!model->data(model->index(0), 259).isValid());
        QVERIFY(!model->data(model->index(2, 0), 257).isValid());
        QVERIFY(!model->data(model->index(-1, 0), 257).isValid());
    }

    // Update copies values into the row's existing object and does not put the given object in its
    // place. Descriptive fields such as name, subject and creator name come from the given lesson.
    // Creator id, upload state, the privacy flag and the local-only flag stay as the row had them:
    // creator 7 survives although the given lesson says 9.
    void updateCopiesFieldsOnly()
    {
        auto row = lesson("旧", 7);
        row->setNeedUpload(true);
        row->setOnlyInHere(true);
        row->setIsPrivate(true);
        row->setUploadStatus("kUploadFailed");
        auto twin = lesson("twin", 7);
        // Two rows now carry the same id, which the list permits. Update stops at the first one,
        // so the twin keeps its name.
        twin->setId(row->id());
        model->append(row);
        model->append(twin);

        auto given = lesson("新", 9);
        given->setId(row->id());
        given->setAsOpenClass(true);
        given->setIsFavorite(true);
        given->setSubject("物理");
        given->setCreatorName("王五");
        given->setCreateDateTime(QDateTime(QDate(2020, 1, 1), QTime(1, 1)));
        given->setNeedUpload(false);
        given->setOnlyInHere(false);
        given->setIsPrivate(false);
        // No row has this lesson's id. Update skips it and inserts nothing, so the row count stays
        // 2.
        auto stranger = lesson("无关", 1);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Watches the row's own object, because that is where a change shows. The flag goes from
        // false to true once, which gives one signal.
        QSignalSpy favorite(row.data(), &KxCourseDetails::isFavoriteChanged);
        model->Update({ given, stranger });

        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->at(0), row);
        QCOMPARE(row->courseName(), QStringLiteral("新"));
        QCOMPARE(row->subject(), QStringLiteral("物理"));
        QCOMPARE(row->creatorName(), QStringLiteral("王五"));
        QCOMPARE(row->createDateTime(), given->createDateTime());
        QVERIFY(row->asOpenClass());
        QVERIFY(row->isFavorite());
        QCOMPARE(favorite.count(), 1);
        QVERIFY(row->needUpload());
        QVERIFY(row->onlyInHere());
        QVERIFY(row->isPrivate());
        QCOMPARE(row->creatorId(), 7);
        QCOMPARE(row->uploadStatus(), QStringLiteral("kUploadFailed"));
        QCOMPARE(twin->courseName(), QStringLiteral("twin")); // only the first row of an id
        QCOMPARE(inserted.count(), 0);
        // Both roles still return the same object after the update, so dataChanged stays silent. A
        // view learns of new values through the lesson's own signals, such as isFavoriteChanged.
        QCOMPARE(changed.count(), 0);
    }

    void removeFirstRowOfEachId()
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = lesson("a", 1);
        auto b = lesson("b", 1);
        auto a2 = lesson("a2", 1);
        a2->setId(a->id());
        model->append({ a, b, a2 });
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        // One id removes one row, even when two rows share it, and an id that no row has is passed
        // over. From a, b, a2 only row 0 goes, which leaves b at 0 and a2 at 1.
        model->remove({ a->id(), QUuid::createUuid() });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->at(0), b);
        QCOMPARE(model->at(1), a2);
    }

    // Rows are found by the id their lesson has now: an id set after the lesson joined the list,
    // a removal before, a twin that becomes the first row of its id.
    void rowsAreFoundByTheirCurrentId()
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = lesson("a", 1);
        auto b = lesson("b", 1);
        auto c = lesson("c", 1);
        auto twin = lesson("twin", 1);
        twin->setId(a->id());
        model->append({ a, b, c, twin });
        // indexOf searches by id and not by object. The twin sits in row 3 but shares its id with
        // a, so the answer is row 0.
        QCOMPARE(model->indexOf(twin.data()), 0);

        const QUuid renamed = QUuid::createUuid();
        const QUuid old = c->id();
        // The lesson changes its id while it is already a row. A lookup table filled at append
        // time would still know it by the old id, so this shows that the current one counts: the
        // new id finds row 2, and removing the old id leaves all 4 rows.
        c->setId(renamed);
        QCOMPARE(model->indexOf(c.data()), 2);
        model->remove({ old });
        QCOMPARE(model->rowCount(), 4);

        // Rows 0 and 2 go in one call, so b and twin move to rows 0 and 1. With a gone, twin is
        // the first row of the id they share, and indexOf now answers 1 for it.
        model->remove({ a->id(), renamed });
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->at(0), b);
        QCOMPARE(model->at(1), twin);
        QCOMPARE(model->indexOf(twin.data()), 1);

        auto given = lesson("新", 1);
        given->setId(a->id());
        // The update now reaches twin. The object a is still held by this test but is no longer a
        // row, so it keeps its name.
        model->Update({ given });
        QCOMPARE(twin->courseName(), QStringLiteral("新"));
        QCOMPARE(a->courseName(), QStringLiteral("a"));

        // A slot that empties the list while rows are being removed: the rest are looked up again.
        auto d = lesson("d", 1);
        model->append(d);
        const auto connection = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            // Disconnects before the nested removal, which emits rowsRemoved again and would
            // otherwise enter this slot a second time.
            disconnect(model, &QAbstractItemModel::rowsRemoved, this, nullptr);
            model->remove({ model->at(0)->id() });
        });
        // The rows are b, twin, d. If d goes first, the slot takes out b as well, and twin moves
        // from row 1 to row 0. A row number worked out before the signal would then miss it or
        // point past the end.
        model->remove({ d->id(), twin->id() });
        QCOMPARE(model->rowCount(), 0);
        // Covers the case in which the slot never ran. Disconnecting a connection that is already
        // gone has no effect.
        disconnect(connection);
    }

    // Three assignments give two signals, because the repeated kDeleteFailed is not a change. The
    // last one goes through the property system, the way QML writes it, and setProperty returns
    // true only for a declared property. The signal carries the new status as its argument.
    void courseStatusAnnouncesChangesOnly()
    {
        QCOMPARE(model->courseStatus(), QString("kNormal"));
        QSignalSpy changed(model, &KxCourseModel::courseStatusChanged);
        model->setCourseStatus("kDeleteFailed");
        model->setCourseStatus("kDeleteFailed");
        QVERIFY(model->setProperty("courseStatus", "kNormal"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).first().toString(), QString("kNormal"));
    }

    void createCourse()
    {
        // A courseware file left in the list, which creating a lesson has to clear away. The count
        // of 1 checked further down is the add tile, which always stays.
        model->getOriginalCoursewareModel()->add(QUrl::fromLocalFile("/lessons/unit1.pptx"));
        const QDateTime now(QDate(2018, 5, 3), QTime(14, 5, 27));
        // With a fixed clock the name and the dates can be compared exactly. The name is cut to
        // the minute, 2018/05/03 14:05, while the three date fields keep the 27 seconds.
        model->setClock([now] { return now; });
        KxCourseDetails* created = model->createCourse();
        QVERIFY(created);
        QCOMPARE(model->currentCourse().data(), created);
        // QML would otherwise take over a parentless object returned from an invokable method, and
        // its garbage collector could delete a lesson that the model still holds.
        QCOMPARE(QQmlEngine::objectOwnership(created), QQmlEngine::CppOwnership);
        QCOMPARE(created->name(), QString("2018/05/03 14:05"));
        QVERIFY(!created->id().isNull());
        QVERIFY(created->recordId().isNull());
        QCOMPARE(created->courseDatetime(), now);
        QCOMPARE(created->createDateTime(), now);
        QCOMPARE(created->updateDateTime(), now);
        QCOMPARE(created->creatorId(), account);
        QCOMPARE(created->creatorName(), QString("王老师"));
        QVERIFY(created->isPrivate());
        QCOMPARE(model->getOriginalCoursewareModel()->count(), 1);
        // Creating makes the lesson current but does not list it. It becomes a row only through
        // finishCreateCourse or addCurrentCourse.
        QCOMPARE(model->rowCount(), 0);

        QPointer<KxCourseDetails> first(created);
        // The id is copied now because the next createCourse destroys the first lesson, after
        // which the plain pointer must not be used. The QPointer turns null at that moment, which
        // is how the check below sees it.
        const QUuid firstId = created->id();
        KxCourseDetails* second = model->createCourse();
        QVERIFY(second->id() != firstId);
        QVERIFY(!first); // the earlier lesson had no other holder
        model->cancelCreateCourse();
        QVERIFY(!model->currentCourse());
    }

    // Finishing saves and lists the lesson once, however often it is called.
    void finishCreateCourseListsOnce()
    {
        // With no current lesson, finishing does nothing and lists nothing.
        model->finishCreateCourse();
        QCOMPARE(model->rowCount(), 0);
        KxCourseDetails* created = model->createCourse();
        created->setCourseName("新课");
        model->finishCreateCourse();
        model->finishCreateCourse();
        // Adding the current lesson after it has been finished twice still leaves one row. The
        // lesson also stays current, so the page that edits it keeps its object.
        model->addCurrentCourse();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->at(0).data(), created);
        QCOMPARE(model->currentCourse().data(), created);
        QCOMPARE(
            rows(account, "SELECT Name FROM KxCourse").value(0).value("Name").toString(), QString("新课"));
        QVERIFY(QFile::exists(KxDirHelper::materialDir(created->id()) + "spec.json"));
    }

    void addAndRemoveCurrentCourse()
    {
        // Neither call has a current lesson to work on, and both leave the list as it is.
        model->addCurrentCourse();
        model->removeCurrentCourse();
        QCOMPARE(model->rowCount(), 0);
        KxCourseDetails* created = model->createCourse();
        model->saveCourse(created);
        model->addCurrentCourse();
        model->addCurrentCourse();
        QCOMPARE(model->rowCount(), 1);
        // Removes the stored lesson and its record from the database only. The row in the list and
        // the current lesson remain, so a caller that wants the row gone has to remove it
        // separately.
        model->removeCurrentCourse();
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 0);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), 0);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->currentCourse().data(), created);
    }

    // The configuration fills the courseware list and chooses the stores' templates: listed ones
    // for the account's own lessons, stand-ins carrying the stored names for shared ones.
    void changeCurrentCourse_data()
    {
        // Each data row sets three conditions: whose lesson it is, whether the account's store
        // holds the templates, and whether the configuration names them at all.
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("withKeys");
        QTest::newRow("own lesson, listed templates") << true << true << true;
        QTest::newRow("own lesson, templates not in the store") << true << false << true;
        QTest::newRow("shared lesson") << false << false << true;
        QTest::newRow("keys absent") << true << true << false;
    }
    void changeCurrentCourse()
    {
        QFETCH(bool, isPrivate);
        QFETCH(bool, listed);
        QFETCH(bool, withKeys);
        const QUuid activity = QUuid::createUuid();
        const QUuid evaluation = QUuid::createUuid();
        const QUuid seats = QUuid::createUuid();
        if (listed) {
            // The first number is the template type. The order 3, 1, 2 follows the order of
            // stores(), so index i in the lists below means the same kind of template everywhere.
            QVERIFY(putTemplate(account, 3, activity, "本地活动", "[]"));
            QVERIFY(putTemplate(account, 1, evaluation, "本地评价", "[]"));
            QVERIFY(putTemplate(account, 2, seats, "本地座位", "{}"));
        }
        resetStores();
        // A choice made before, which this lesson's configuration replaces.
        KxGeneralAttribute earlier;
        // Every store starts with a choice already made. Without it, a lesson that names no
        // template would pass even if opening it left the old choice standing.
        for (KxStoreGeneralViewModel* store : stores())
            store->setShiftyItem(&earlier);

        auto l = lesson("编辑", isPrivate ? account : account + 1);
        l->setIsPrivate(isPrivate);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        // Each courseware entry is a file name and a folder relative to the lesson's material
        // folder. Opening the lesson joins them, so unit1.pptx becomes the material folder plus
        // originalCoursewares/unit1.pptx.
        QJsonObject config { { "courseDetails", l->ToJson() },
            { "originalCoursewares",
                QJsonArray { QJsonObject { { "name", "unit1.pptx" }, { "path", "originalCoursewares" } },
                    QJsonObject { { "name", "第二课.pptx" }, { "path", "originalCoursewares" } } } } };
        if (withKeys) {
            config.insert("activityIndicator",
                QJsonObject { { "guid", activity.toString() }, { "activityIndicatorName", "云端活动" } });
            config.insert("evaluationIndicator",
                QJsonObject { { "guid", evaluation.toString() }, { "evaluationIndicatorName", "云端评价" } });
            config.insert(
                "seatsTable", QJsonObject { { "guid", seats.toString() }, { "seatsTableName", "云端座位" } });
        }
        // The configuration goes in under the lesson's creator, which for a shared lesson is
        // account + 1, while the helper still works for the signed-in account.
        QCOMPARE(helper.SetMaterialContentSpec(l->creatorId(), l->id(), QJsonDocument(config)), 0);
        // The shared lesson's own copy of its activity set, as it was downloaded with it.
        QVERIFY(
            TestSupport::writeFile(KxDirHelper::activityIndicatorDir(l->id()) + activity.toString() + ".json",
                R"([{"name":"讲授"},{"name":"提问"},{"name":"讨论"},{"name":"练习"}])"));
        model->append(l);
        // A leftover from a lesson opened earlier. The count of 3 below is the two configured
        // files and the add tile, so this one must be gone.
        model->getOriginalCoursewareModel()->add(QUrl::fromLocalFile("/old/left.pptx"));

        LogReader::Mark mark;
        model->changeCurrentCourse(l.data());
        QCOMPARE(model->currentCourse(), l);
        QVERIFY(
            mark.since().contains("KxCourseModel::changeCurrentCourse, changeCurrentCourse editCourseItem"));
        QCOMPARE(
            mark.since().filter("KxCourseModel::changeCurrentCourse, materialContentSpec is {").size(), 1);

        // The configured files keep their order in rows 0 and 1, and the add tile, the entry of
        // type 1, comes last.
        KxOriginalCoursewareModel* coursewares = model->getOriginalCoursewareModel();
        const QString folder = KxDirHelper::materialDir(l->id()) + "originalCoursewares/";
        QCOMPARE(coursewares->count(), 3);
        QCOMPARE(coursewares->at(0)->url(), QUrl::fromLocalFile(folder + "unit1.pptx"));
        QCOMPARE(coursewares->at(1)->url(), QUrl::fromLocalFile(folder + "第二课.pptx"));
        QCOMPARE(coursewares->at(1)->name(), QString("第二课.pptx"));
        QCOMPARE(coursewares->at(2)->type(), 1);

        const QList<QUuid> ids { activity, evaluation, seats };
        const QStringList cloudNames { "云端活动", "云端评价", "云端座位" };
        const QStringList localNames { "本地活动", "本地评价", "本地座位" };
        for (int i = 0; i < 3; ++i) {
            KxStoreGeneralViewModel* store = stores().at(i);
            auto* chosen = qobject_cast<KxGeneralAttribute*>(store->shiftyItem());
            // Only a listed template can be changed, deleted or made default.
            QCOMPARE(store->shiftyListed(), isPrivate && listed && withKeys);
            QCOMPARE(store->shiftyIndex(),
                chosen ? store->items().indexOf(qobject_cast<KxIndicatorGeneralAttribute*>(chosen)) : -1);
            if (!withKeys) {
                // Nothing of the choice made before: the lesson names none.
                QVERIFY(!chosen);
            } else if (!isPrivate) {
                QVERIFY(chosen);
                QCOMPARE(chosen->id(), ids.at(i));
                QCOMPARE(chosen->name(), cloudNames.at(i));
                QCOMPARE(store->shiftyIndex(), -1);
            } else if (listed) {
                // The template in the store wins over the configuration: the name shown is the
                // local one, although the configuration carries the cloud name for the same id.
                QVERIFY(chosen);
                QCOMPARE(chosen->id(), ids.at(i));
                QCOMPARE(chosen->name(), localNames.at(i));
            } else {
                QVERIFY(!chosen);
            }
        }
        if (!isPrivate) {
            // The colleague's activity set shows its content, from the lesson's own copy.
            auto* set = qobject_cast<KxActivityIndicator*>(stores().at(0)->shiftyItem());
            QVERIFY(set);
            QStringList names;
            for (QObject* item : set->firstClassIndicatorSuit())
                names << item->property("name").toString();
            QCOMPARE(names, QStringList({ "讲授", "提问", "讨论", "练习" }));
        }
        // Empties the stores' choices so that nothing chosen here is left for the next test.
        for (KxStoreGeneralViewModel* store : stores())
            store->setShiftyItem(nullptr);
    }

    // The lesson page's activity section over the template a lesson chose: a colleague's, on a
    // shared lesson, opens in the editor with its content and cannot be deleted, made default or
    // saved; the account's own can.
    void templateSectionOfTheChosenTemplate_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("a colleague's template on a shared lesson") << true;
        QTest::newRow("the account's own template") << false;
    }
    void templateSectionOfTheChosenTemplate()
    {
        QFETCH(bool, shared);
        const QByteArray content = R"([{"name":"讲授"},{"name":"提问"},{"name":"讨论"},{"name":"练习"}])";
        const QUuid activity = QUuid::createUuid();
        auto l = lesson("模板页", shared ? account + 1 : account);
        l->setIsPrivate(!shared);
        // Decides where the content can come from. A colleague's template exists only as a file in
        // the lesson's own folder, while the account's own is put into the store and has no such
        // file.
        if (shared)
            QVERIFY(TestSupport::writeFile(
                KxDirHelper::activityIndicatorDir(l->id()) + activity.toString() + ".json", content));
        else
            QVERIFY(putTemplate(account, 3, activity, "我的活动", content));
        resetStores();
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        const QJsonObject config { { "courseDetails", l->ToJson() },
            { "activityIndicator",
                QJsonObject {
                    { "guid", activity.toString() }, { "activityIndicatorName", "同事的活动" } } } };
        QCOMPARE(helper.SetMaterialContentSpec(l->creatorId(), l->id(), QJsonDocument(config)), 0);
        model->append(l);
        model->changeCurrentCourse(l.data());

        QQmlEngine engine;
        engine.rootContext()->setContextProperty("busyIndicatorState", KxBusyIndicatorState::instance());
        QQmlComponent component(&engine);
        const QString folder = TestSupport::sourceDir() + "/platform/qmlui/lesson";
        // A small QML document written in place. It imports the lesson folder by its URL and
        // creates one StoreSection. The test.qml address is only the base for resolving names, so
        // no such file needs to exist.
        component.setData("import QtQuick 2.15\nimport \"" + QUrl::fromLocalFile(folder).toString().toUtf8()
                + "\"\nStoreSection { objectName: \"activityTemplates\"; kind: \"activity\" }\n",
            QUrl::fromLocalFile(folder + "/test.qml"));
        // Creation is split in two so that the store can be set before completeCreate finishes the
        // bindings and runs the completion handlers. The section is declared after the engine and
        // the component, so it is destroyed before them.
        std::unique_ptr<QObject> section(component.beginCreate(engine.rootContext()));
        QVERIFY2(section, qPrintable(component.errorString()));
        section->setProperty("store", QVariant::fromValue(static_cast<QObject*>(stores().at(0))));
        component.completeCreate();
        // Controls are found by the section's object name followed by their own, for example
        // activityTemplatesDelete. The result is null when there is no such child.
        auto control = [&](const char* name) {
            return section->findChild<QObject*>(QString("activityTemplates") + name);
        };
        // All the controls are looked up first, so a missing one fails here with its name and is
        // not used as a null pointer below. Items is left out because it belongs to the editor
        // that is loaded later.
        for (const char* name :
            { "Delete", "Default", "Copy", "Edit", "StandInNote", "Editor", "Name", "Save", "Cancel" })
            QVERIFY2(control(name), name);
        for (const char* name : { "Delete", "Default" })
            QCOMPARE(control(name)->property("enabled").toBool(), !shared);
        QVERIFY(control("Copy")->property("enabled").toBool());
        QCOMPARE(control("StandInNote")->property("visible").toBool(), shared);
        QVERIFY(control("Edit")->property("enabled").toBool());
        // Emits the button's clicked signal directly, which runs its handler without a window or a
        // mouse event.
        QVERIFY(QMetaObject::invokeMethod(control("Edit"), "clicked"));
        QVERIFY(control("Editor")->property("visible").toBool());
        QCOMPARE(control("Name")->property("text").toString(),
            shared ? QString("同事的活动") : QString("我的活动"));
        QVERIFY(control("Items")); // the loaded editor's
        // Four is the number of entries in the content above, so the editor has read the right
        // source in both cases.
        QCOMPARE(control("Items")->property("count").toInt(), 4);
        QCOMPARE(control("Save")->property("enabled").toBool(), !shared);
        QVERIFY(QMetaObject::invokeMethod(control("Cancel"), "clicked"));
        QVERIFY(!control("Editor")->property("visible").toBool());
        for (KxStoreGeneralViewModel* store : stores())
            store->setShiftyItem(nullptr);
    }

    // A lesson opened after another shows its own configuration alone: a key it lacks chooses
    // nothing, so its save stores nothing of the lesson before (no template, no empty document).
    void lessonOpenedAfterAnotherShowsItsOwn_data()
    {
        QTest::addColumn<bool>("colleagueBefore");
        QTest::newRow("after an own lesson with three templates") << false;
        QTest::newRow("after a colleague's lesson") << true;
    }
    void lessonOpenedAfterAnotherShowsItsOwn()
    {
        QFETCH(bool, colleagueBefore);
        // Parallel arrays in the order of stores(): index 0 is type 3 with the activityIndicator
        // key and folder, 1 is the evaluation, 2 the seating chart. A new kind needs an entry at
        // the same position in each of them.
        const int types[] = { 3, 1, 2 };
        const QByteArray contents[] = { "[{\"name\":\"讲授\"}]", "[]", "{}" };
        const QString keys[] = { "activityIndicator", "evaluationIndicator", "seatsTable" };
        const QString nameKeys[] = { "activityIndicatorName", "evaluationIndicatorName", "seatsTableName" };
        // Pointers to the three folder functions, so that the loops can build each kind's path
        // from a lesson id.
        QString (*folders[])(const QUuid&) = { &KxDirHelper::activityIndicatorDir,
            &KxDirHelper::evaluationIndicatorDir, &KxDirHelper::seatsTableDir };
        auto a = lesson("A", colleagueBefore ? account + 1 : account);
        a->setIsPrivate(!colleagueBefore);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SaveCourse(a.data()), 0);
        QJsonObject config { { "courseDetails", a->ToJson() } };
        for (int i = 0; i < 3; ++i) {
            const QUuid id = QUuid::createUuid();
            if (colleagueBefore)
                QVERIFY(TestSupport::writeFile(folders[i](a->id()) + id.toString() + ".json", contents[i]));
            else
                QVERIFY(putTemplate(account, types[i], id, "模板" + QString::number(i), contents[i]));
            config.insert(keys[i], QJsonObject { { "guid", id.toString() }, { nameKeys[i], "A的模板" } });
        }
        QCOMPARE(helper.SetMaterialContentSpec(a->creatorId(), a->id(), QJsonDocument(config)), 0);
        resetStores();
        auto b = lesson("B", account);
        QCOMPARE(helper.SaveCourse(b.data()), 0);
        // B's configuration has its details and none of the three template keys. Everything the
        // stores show after it is opened could only come from A.
        QCOMPARE(helper.SetMaterialContentSpec(
                     account, b->id(), QJsonDocument(QJsonObject { { "courseDetails", b->ToJson() } })),
            0);
        model->append(a);
        model->append(b);

        model->changeCurrentCourse(a.data());
        for (KxStoreGeneralViewModel* store : stores())
            QVERIFY(store->shiftyItem());
        model->changeCurrentCourse(b.data());
        for (KxStoreGeneralViewModel* store : stores()) {
            QVERIFY(!store->shiftyItem());
            QCOMPARE(store->shiftyIndex(), -1);
        }
        // A save returns 0 on success. The configuration is then read back from the database, and
        // the template folders are listed, to show that neither a key nor a file was written for
        // B.
        QCOMPARE(model->saveCourse(b.data()), 0);
        QJsonDocument saved;
        QCOMPARE(helper.GetMaterialContentSpec(account, b->id(), &saved), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(!saved.object().contains(keys[i]), qPrintable(keys[i]));
            QCOMPARE(filesUnder(folders[i](b->id())), QStringList());
        }
    }

    // 保存 on a colleague's shared lesson is refused with a word and changes nothing: no row of
    // it (the owner's record row among them) and no file; it stays as the cloud gave it, so that
    // the owner's later edits keep reaching it.
    void aSharedLessonIsNotSaved_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("untouched") << false;
        QTest::newRow("remark edited") << true;
    }
    void aSharedLessonIsNotSaved()
    {
        QFETCH(bool, edited);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        const int owner = account + 1;
        auto shared = lesson("同事的课", owner);
        shared->setIsPrivate(false);
        // Both flags start out false, so a save that marked the lesson for upload before refusing
        // it would be noticed below.
        shared->setNeedUpload(false);
        shared->setOnlyInHere(false);
        QCOMPARE(helper.SaveCourse(shared.data()), 0);
        QCOMPARE(helper.SetMaterialContentSpec(
                     owner, shared->id(), QJsonDocument(QJsonObject { { "owner", "spec" } })),
            0);
        model->append(shared);
        model->changeCurrentCourse(shared.data());
        // The snapshots are taken after the lesson was opened, so a difference later can only come
        // from the save.
        const auto lessonRows = rows(account, "SELECT * FROM KxCourse");
        const auto recordRows = rows(account, "SELECT * FROM KxCourseRecord");
        // Changes only the object in memory. The stored rows must still equal the snapshots after
        // the refusal.
        if (edited)
            shared->setRemark("同事写的备注");

        // The refusal has a result code of its own, and saveFailure holds the text for the user,
        // which has to say that the lesson was shared by a colleague.
        QCOMPARE(model->saveCourse(shared.data()), int(KxCourseSaver::SharedLesson));
        QVERIFY2(model->saveFailure().contains("同事分享"), qPrintable(model->saveFailure()));
        QCOMPARE(rows(account, "SELECT * FROM KxCourse"), lessonRows);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord"), recordRows);
        QVERIFY(!shared->needUpload());
        QVERIFY(!QFileInfo::exists(KxDirHelper::materialDir(shared->id()) + "spec.json"));
    }

    // A new lesson chooses the account's default templates (or none), whatever the lesson edited
    // before chose: the account's own older lesson, or a colleague's shared one whose templates
    // the store does not hold.
    void newLessonStartsFromTheDefaults_data()
    {
        QTest::addColumn<bool>("sharedBefore");
        QTest::addColumn<bool>("withDefaults");
        QTest::newRow("after an own lesson") << false << true;
        QTest::newRow("after a colleague's lesson") << true << true;
        QTest::newRow("after a colleague's lesson, no defaults") << true << false;
    }
    void newLessonStartsFromTheDefaults()
    {
        QFETCH(bool, sharedBefore);
        QFETCH(bool, withDefaults);
        const int types[] = { 3, 1, 2 }; // activity, evaluation, seating chart: the stores' order
        const QByteArray contents[] = { "[]", "[]", "{}" };
        QList<QUuid> defaults;
        QList<QUuid> older;
        // Each kind gets two templates: one that may become the default and one that the earlier
        // lesson uses. Their ids differ, so it is always clear which of the two was chosen.
        for (int i = 0; i < 3; ++i) {
            defaults.append(QUuid::createUuid());
            older.append(QUuid::createUuid());
            QVERIFY(putTemplate(account, types[i], defaults.last(), "默认", contents[i]));
            QVERIFY(putTemplate(account, types[i], older.last(), "旧课", contents[i]));
            KxIndicatorDBHelper helper;
            helper.setAccountId(account);
            if (withDefaults)
                QVERIFY(helper.SetDefault(types[i], defaults.last(), true));
        }
        // Called after the templates and their default marks are stored, because the checks below
        // expect the stores to show them.
        resetStores();
        auto edited = lesson("编辑过的课", sharedBefore ? account + 1 : account);
        edited->setIsPrivate(!sharedBefore);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SaveCourse(edited.data()), 0);
        const QJsonObject config { { "courseDetails", edited->ToJson() },
            { "activityIndicator",
                QJsonObject { { "guid", older.at(0).toString() }, { "activityIndicatorName", "数学活动" } } },
            { "evaluationIndicator",
                QJsonObject {
                    { "guid", older.at(1).toString() }, { "evaluationIndicatorName", "数学评价" } } },
            { "seatsTable",
                QJsonObject { { "guid", older.at(2).toString() }, { "seatsTableName", "数学座位" } } } };
        QCOMPARE(helper.SetMaterialContentSpec(edited->creatorId(), edited->id(), QJsonDocument(config)), 0);
        model->append(edited);
        model->changeCurrentCourse(edited.data());
        // The older templates have to be chosen at this point, so that the change seen later is
        // the work of createCourse.
        for (int i = 0; i < 3; ++i) {
            auto* chosen = qobject_cast<KxGeneralAttribute*>(stores().at(i)->shiftyItem());
            QVERIFY(chosen);
            QCOMPARE(chosen->id(), older.at(i));
        }

        model->createCourse();
        for (int i = 0; i < 3; ++i) {
            KxStoreGeneralViewModel* store = stores().at(i);
            auto* chosen = qobject_cast<KxGeneralAttribute*>(store->shiftyItem());
            // Without a default the choice is emptied. Keeping the older template would carry it
            // into the new lesson.
            if (!withDefaults) {
                QVERIFY(!chosen);
                QCOMPARE(store->shiftyIndex(), -1);
                continue;
            }
            QVERIFY(chosen);
            QCOMPARE(chosen->id(), defaults.at(i));
            // The choice is the store's own default object and not a copy, which is why its
            // position among the items can be found.
            QCOMPARE(chosen, store->defaultIndicator());
            QCOMPARE(store->shiftyIndex(), store->items().indexOf(store->defaultIndicator()));
        }
        model->cancelCreateCourse();
        for (KxStoreGeneralViewModel* store : stores())
            store->setShiftyItem(nullptr);
    }

    // A lesson that is not a row is loaded all the same; the current lesson stays.
    void changeCurrentCourseWithoutARow()
    {
        // The created lesson is current but not a row. Opening another unlisted lesson loads its
        // courseware and yet leaves this one current.
        KxCourseDetails* created = model->createCourse();
        auto other = lesson("不在列表", account);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        helper.SaveCourse(other.data());
        helper.SetMaterialContentSpec(account, other->id(),
            QJsonDocument(QJsonObject { { "originalCoursewares",
                QJsonArray { QJsonObject { { "name", "a.pptx" }, { "path", "originalCoursewares" } } } } }));
        model->changeCurrentCourse(other.data());
        QCOMPARE(model->currentCourse().data(), created);
        // One configured file and the add tile.
        QCOMPARE(model->getOriginalCoursewareModel()->count(), 2);
        // Without a configuration (or a lesson) the list keeps only its add tile.
        model->changeCurrentCourse(lesson("无配置", account).data());
        // The lesson passed in was a temporary that ended with that statement, so its pointer was
        // valid only during the call.
        QCOMPARE(model->getOriginalCoursewareModel()->count(), 1);
        // Puts the count back to 2, so that the null call has something to clear.
        model->getOriginalCoursewareModel()->add(QUrl::fromLocalFile("/x/y.pptx"));
        model->changeCurrentCourse(nullptr);
        QCOMPARE(model->getOriginalCoursewareModel()->count(), 1);
    }

    // Every descriptive field reaches the row (a later save must not write empty values over the
    // user's); an unlisted lesson is listed as a copy and the current lesson is cleared.
    void updateCourse_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed") << true;
        QTest::newRow("not listed") << false;
    }
    void updateCourse()
    {
        QFETCH(bool, listed);
        auto row = lesson("旧名", account);
        if (listed)
            model->append(row);
        // Gives the model a current lesson, so that the test can tell whether updateCourse keeps
        // it, as for a listed lesson, or clears it, as for an unlisted one.
        model->createCourse();
        auto edited = lesson("新名", account);
        // The row is matched by this id. The record id is copied too, so that the two lessons can
        // be compared as a whole through their JSON.
        edited->setId(row->id());
        edited->setRecordId(row->recordId());
        edited->setClassName("五年级一班");
        edited->setLessonType("复习课");
        edited->setRemark("新备注");
        edited->setAsOpenClass(true);
        edited->setIsFavorite(true);
        edited->setSubject("英语");
        // The one value that tells the two cases apart: an existing row keeps its own true, while
        // the newly listed copy takes over the false.
        edited->setIsPrivate(false);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        model->updateCourse(edited.data());
        QCOMPARE(model->rowCount(), 1);
        KxCourseModel::LessonPtr target = model->at(0);
        QCOMPARE(target == row, listed);
        // The list never takes the caller's object. It changes the existing row or makes a copy,
        // so the edited lesson still belongs to the caller.
        QVERIFY(target != edited);
        QCOMPARE(inserted.count(), listed ? 0 : 1);
        QCOMPARE(!model->currentCourse(), !listed);
        QCOMPARE(target->id(), edited->id());
        QCOMPARE(target->courseName(), QString("新名"));
        QCOMPARE(target->className(), QString("五年级一班"));
        QCOMPARE(target->lessonType(), QString("复习课"));
        QCOMPARE(target->remark(), QString("新备注"));
        QCOMPARE(target->subject(), QString("英语"));
        QVERIFY(target->asOpenClass());
        QVERIFY(target->isFavorite());
        // Equal for the listed row as well, although its privacy flag differs, so this comparison
        // does not cover that flag and it is checked separately below.
        QCOMPARE(target->ToJson(), edited->ToJson());
        QCOMPARE(target->isPrivate(), listed ? true : false);
        QCOMPARE(target->creatorId(), account);
        model->updateCourse(nullptr);
        QCOMPARE(model->rowCount(), 1);
    }

    // Each call flips the flag and writes it to the database at once. Three calls give five log
    // lines: two for each real change, and one for the null call, which logs the press and then
    // stops.
    void changeFavoriteTwice()
    {
        auto l = cloudLesson("收藏");
        model->append(l);
        LogReader::Mark mark;
        model->changeFavorite(l.data());
        QVERIFY(l->isFavorite());
        QCOMPARE(rows(account, "SELECT IsFavorite FROM KxCourse").value(0).value("IsFavorite").toInt(), 1);
        model->changeFavorite(l.data());
        QVERIFY(!l->isFavorite());
        QCOMPARE(rows(account, "SELECT IsFavorite FROM KxCourse").value(0).value("IsFavorite").toInt(), 0);
        model->changeFavorite(nullptr);
        QCOMPARE(mark.since(),
            QStringList({ "KxCourseModel::changeFavorite, collect button is pressed",
                "KxCourseModel::changeFavorite, KxCourseModel::changeFavorite course_details->onlyInHere() "
                "== true "
                "change isFavorite is:  1",
                "KxCourseModel::changeFavorite, collect button is pressed",
                "KxCourseModel::changeFavorite, KxCourseModel::changeFavorite course_details->onlyInHere() "
                "== true "
                "change isFavorite is:  0",
                "KxCourseModel::changeFavorite, collect button is pressed" }));
    }

    // Deleting a lesson: locally for lessons never registered or not the account's own, through
    // the cloud otherwise; the answer is matched by the lesson it was asked for.
    void removeCourse_data()
    {
        // The kind selects the preparation in the test body. The other columns are the final
        // status, whether the lesson disappears, and how many delete requests the emulator has to
        // see.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<int>("cloudRequests");
        QTest::newRow("only here") << "local"
                                   << "kDeleteSuccess" << true << 0;
        QTest::newRow("shared by another account") << "shared"
                                                   << "kDeleteSuccess" << true << 0;
        QTest::newRow("cloud success") << "success"
                                       << "kDeleteSuccess" << true << 1;
        // Two requests, because the client asks once more after the connection is dropped. Both
        // attempts fail, and the lesson stays.
        QTest::newRow("no result") << "drop"
                                   << "kDeleteFailed" << false << 2;
        QTest::newRow("refusal") << "refusal"
                                 << "kDeleteFailed" << false << 1;
        QTest::newRow("lesson replaced before the answer") << "replaced"
                                                           << "kDeleteSuccess" << true << 1;
        QTest::newRow("lesson replaced before a refusal") << "replacedRefused"
                                                          << "kDeleteFailed" << false << 1;
    }
    void removeCourse()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(bool, gone);
        QFETCH(int, cloudRequests);
        auto l = cloudLesson("删除");
        // A second lesson in row 0 that has to survive every case, in the list and in the
        // database.
        auto keep = cloudLesson("保留");
        if (kind == "local")
            l->setOnlyInHere(true);
        // The creator is no longer the signed-in account, so only the local copy is deleted and
        // the cloud is not asked.
        if (kind == "shared") {
            l->setCreatorId(account + 7);
            l->setIsPrivate(false);
        }
        model->append({ keep, l });
        // From here on the emulator's request list holds only what this deletion sends.
        sim->clearRequests();
        if (kind == "success")
            sim->scriptNext("course", "Delete", cloudsim::ScriptedAnswer::success(1));
        // The count of 2 drops the repeated attempt as well. With a single drop, the second
        // request would get a regular answer.
        if (kind == "drop")
            sim->scriptNext("course", "Delete", cloudsim::ScriptedAnswer::dropConnection(), 2);
        if (kind == "refusal")
            sim->scriptNext("course", "Delete", cloudsim::ScriptedAnswer::refusal(403, "forbidden"));
        if (kind == "replaced")
            sim->scriptNext("course", "Delete", cloudsim::ScriptedAnswer::success(1).heldUntilReleased());
        if (kind == "replacedRefused")
            sim->scriptNext(
                "course", "Delete", cloudsim::ScriptedAnswer::refusal(403, "forbidden").heldUntilReleased());
        if (kind == "emulator" || kind == "foreign") {
            velmora::SetAuthorization(cloudsim::signInForTests(*sim, account));
            velmora::SharedPointer<velmora::CourseItem> item;
            velmora::CreateCourseItem(item.out());
            item->setGuid(l->id());
            item->setName(l->courseName());
            item->setAccountId(kind == "emulator" ? account : account + 9);
            QVERIFY(cloudsim::putCourse(*sim, item));
        }

        // Init left the status at kNormal, so success and failure are both changes and both send
        // the signal.
        QSignalSpy changed(model, &KxCourseModel::courseStatusChanged);
        const QUuid id = l->id();
        model->removeCourse(l.data());
        if (kind.startsWith("replaced")) {
            // Waits until the request has reached the emulator and its answer is held back. Only
            // then is the row replaced, so the swap surely happens between question and answer.
            QTRY_COMPARE_WITH_TIMEOUT(sim->heldCount(), 1, 10000);
            // A reload replaces the row by a new object of the same id; the answer is the id's.
            auto reloaded = lesson("删除", account);
            reloaded->setId(id);
            model->remove({ id });
            model->append(reloaded);
            // Gives up the test's hold on the old lesson before the answer is released, so the
            // answer has to find its row by the id.
            l.reset();
            sim->releaseHeld();
            QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 20000);
        } else if (cloudRequests > 0) {
            // Only cloud deletions need waiting. The local ones are finished when removeCourse
            // returns.
            QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        }
        QCOMPARE(model->courseStatus(), status);
        QCOMPARE(sim->requests("course", "Delete").size(), cloudRequests);
        // The lesson id travels as the single element of the guids array.
        if (cloudRequests > 0)
            QCOMPARE(sim->requests("course", "Delete").first().inputs.value("guids").toArray(),
                QJsonArray({ id.toString() }));
        QCOMPARE(model->rowCount(), gone ? 1 : 2);
        QCOMPARE(model->at(0), keep);
        const int stored
            = rows(account, QString("SELECT * FROM KxCourse WHERE Id = '%1'").arg(id.toString())).size();
        QCOMPARE(stored, gone ? 0 : 1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), gone ? 1 : 2);

        // A second local deletion while the status is unchanged announces nothing.
        if (kind == "local") {
            // The status is already kDeleteSuccess from the first deletion, so this one removes
            // its row without a signal. Code that reacts to the signal alone would not notice it.
            auto another = cloudLesson("再删");
            another->setOnlyInHere(true);
            model->append(another);
            changed.clear();
            model->removeCourse(another.data());
            QCOMPARE(changed.count(), 0);
            QCOMPARE(model->rowCount(), 1);
        }
        model->removeCourse(nullptr);
    }

    // Another account signs in while the deletion is out: the asking account's rows go, the list
    // now shown (which may hold a shared lesson of the same id) and its status stay.
    void deletionAnsweredAfterAnotherSignIn()
    {
        auto l = cloudLesson("删除");
        const QUuid id = l->id();
        model->append(l);
        // The answer is held so that the change of account happens while the deletion is still on
        // its way.
        sim->scriptNext("course", "Delete", cloudsim::ScriptedAnswer::success(1).heldUntilReleased());
        QSignalSpy changed(model, &KxCourseModel::courseStatusChanged);
        model->removeCourse(l.data());
        QTRY_COMPARE_WITH_TIMEOUT(sim->heldCount(), 1, 10000);

        // The account that asked is remembered here, because its database is the one the late
        // answer has to clean.
        const int asking = account;
        const int other = freshAccount();
        KxAccountDetails::instance()->setAccountId(other);
        model->Clear();
        l.reset();
        auto shared = lesson("共享", asking);
        // The new account's list holds a lesson with the very id being deleted. Matching the
        // answer by id alone would remove this row too.
        shared->setId(id);
        shared->setIsPrivate(false);
        KxCourseDBHelper helper;
        helper.setAccountId(other);
        QCOMPARE(helper.SaveCourse(shared.data()), 0);
        model->append(shared);
        sim->releaseHeld();

        // The wait looks at the database of the asking account, because no status signal is
        // expected here; the count checked below stays 0.
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(asking, QString("SELECT * FROM KxCourse WHERE Id = '%1'").arg(id.toString())).size(), 0,
            20000);
        QCOMPARE(
            rows(asking, QString("SELECT * FROM KxCourseRecord WHERE CourseGuid = '%1'").arg(id.toString()))
                .size(),
            0);
        QCOMPARE(model->rowCount(), 1);
        // The same object is still the only row, and its stored copy in the other account is
        // untouched.
        QCOMPARE(model->at(0), shared);
        QCOMPARE(rows(other, "SELECT * FROM KxCourse").size(), 1);
        QCOMPARE(changed.count(), 0);
        model->remove({ id });
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the code that moc
// generates for it has to be included after it.
QTEST_MAIN(TestKxCourseModel)
#include "tst_kxcoursemodel.moc"
