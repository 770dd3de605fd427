// First: it allows the deprecated API that reads the saved details file.
#include "account/signinfixture.h"
#include "evaluation/kxlessonevaluationsprovider.h"

#include "account/kxaccountmanagermodel.h"
#include "account/kxmessagemode.h"
#include "account/kxmessageupdater.h"
#include "account/kxupdatemanager.h"
#include "app/kxhomepageviewmodel.h"
#include "app/kxmainmodel.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourseupdater.h"
#include "lessons/storefixture.h"
#include "lessons/transferfixture.h"
#include "platform/cloudsim/messageanswers.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxindicatorupdater.h"
#include "templates/kxseatstablestoremodel.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;
using namespace TransferFixture;

namespace {
const int kFirst = 3201;
const int kSecond = 3202;

QList<KxStoreGeneralViewModel*> stores()
{
    return { KxActivityIndicatorStoreModel::instance(), KxEvaluationIndicatorStoreModel::instance(),
        KxSeatsTableStoreModel::instance() };
}

// The updaters of the account's manager, as the three kinds in the order they were added.
QStringList updaterKinds(int accountId)
{
    QStringList kinds;
    for (const auto& item : KxUpdateManager::instance(accountId)->items()) {
        if (item == KxIndicatorUpdater::instance(accountId))
            kinds << "templates";
        else if (item == KxMessageUpdater::instance(accountId))
            kinds << "messages";
        else if (item == KxCourseUpdater::instance(accountId))
            kinds << "lessons";
        else
            kinds << "other";
    }
    return kinds;
}

// A saved lesson of the account, so that a reload of the list shows whose lessons it holds.
void saveLesson(int accountId, const QString& name)
{
    KxAccountDetails::instance()->setAccountId(accountId);
    auto lesson = LessonFixture::lesson(name, accountId);
    KxCourseDBHelper helper;
    helper.setAccountId(accountId);
    QCOMPARE(helper.SaveCourse(lesson.data()), 0);
}

// What QML would see at the moment "accountManagerModel" is published: the home page property and
// the updaters the saved account holds by then. A QML binding on the manager calls published().
class PublishingSpy : public QObject {
    Q_OBJECT
public:
    explicit PublishingSpy(QQmlEngine* engine)
        : m_engine(engine)
    {
    }
    int accountId = 0;
    int calls = 0;
    QObject* homePage = nullptr;
    QStringList updaters;

    Q_INVOKABLE void published()
    {
        ++calls;
        homePage = m_engine->rootContext()->contextProperty("homePageViewModel").value<QObject*>();
        updaters = updaterKinds(accountId);
    }

private:
    QQmlEngine* m_engine;
};

// Saved details that start the program signed in as the account name under the id; a start has
// no session until it signs in.
bool saveForAnAutomaticStart(const QString& name, const QString& password, int accountId)
{
    KxAccountDetails* details = KxAccountDetails::instance();
    details->setAccount(name);
    details->setPassword(password);
    details->setAccountId(accountId);
    details->setSkipLogin(true);
    details->setRememberAccountDetails(true);
    const bool saved = details->Save();
    details->FromJson(QJsonObject());
    velmora::SetAuthorization(QByteArray());
    downloader::SetAuthorization(QByteArray());
    return saved;
}

// The first request of each kind of background synchronisation.
const QList<QPair<QString, QString>> kFirstRound { { "syncdata", "LoadEvaluateIndicatorListByAccount" },
    { "syncdata", "LoadActivityIndicatorListByAccount" }, { "syncdata", "LoadSeatTableListByAccount" },
    { "segmentindicator", "GetDefault" }, { "syncdata", "LoadMessageListByAccount" },
    { "syncdata", "LoadCourseListByAccount" } };

QStringList listedLessons()
{
    QStringList names;
    for (int row = 0; row < KxCourseModel::instance()->rowCount(); ++row)
        names << KxCourseModel::instance()->index(row).data(257).value<KxCourseDetails*>()->courseName();
    return names;
}
} // namespace

// The root model: the account manager it publishes, and what each sign-in prepares, against the
// embedded emulator.
class TestKxMainModel : public QObject {
    Q_OBJECT
    cloudsim::CloudSim sim;
    QQmlEngine engine;

    void signInAs(KxMainModel& model, int accountId)
    {
        QVERIFY(signIn(sim, accountId));
        emit model.accountManager()->loginSuccess(accountId);
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        QVERIFY(connectTo(sim));
        KxQmlContext::setEngine(&engine);
        for (int id : { kFirst, kSecond })
            QVERIFY(signIn(sim, id));
        saveLesson(kFirst, "第一位的课");
        saveLesson(kSecond, "第二位的课");
    }
    void cleanupTestCase() { disconnect(); }

    void aSecondInitMakesAndPublishesNothing()
    {
        KxMainModel model(QCoreApplication::instance());
        QCOMPARE(model.accountManager(), nullptr);
        QCOMPARE(model.currentAccountId(), -1);
        model.init();
        KxAccountManagerModel* manager = model.accountManager();
        QVERIFY(manager);
        QCOMPARE(engine.rootContext()->contextProperty("accountManagerModel").value<QObject*>(), manager);
        QCOMPARE(QQmlEngine::objectOwnership(manager), QQmlEngine::CppOwnership);
        engine.rootContext()->setContextProperty("accountManagerModel", nullptr);
        model.init();
        QCOMPARE(model.accountManager(), manager);
        QCOMPARE(engine.rootContext()->contextProperty("accountManagerModel").value<QObject*>(), nullptr);
    }

    // The first account, the same one again, then a second one in the same run.
    void signInsPrepareOnlyWhatIsNew()
    {
        KxMainModel model(QCoreApplication::instance());
        model.init();
        sim.clearRequests();
        // Looked up once: instance() reloads a marked store, which clears its mark.
        const QList<KxStoreGeneralViewModel*> marked = stores();

        for (KxStoreGeneralViewModel* store : marked)
            store->setNeedReload(false);
        signInAs(model, kFirst);
        // Marked; each reloads from the new account's tables at its next use.
        for (KxStoreGeneralViewModel* store : marked)
            QVERIFY(store->needReload());
        KxHomePageViewModel* home = model.homePage();
        QVERIFY(home);
        QCOMPARE(engine.rootContext()->contextProperty("homePageViewModel").value<QObject*>(), home);
        QCOMPARE(QQmlEngine::objectOwnership(home), QQmlEngine::CppOwnership);
        QCOMPARE(model.currentAccountId(), kFirst);
        QCOMPARE(listedLessons(), QStringList({ "第一位的课" }));
        QCOMPARE(updaterKinds(kFirst), QStringList({ "templates", "messages", "lessons" }));
        // A new updater runs at once.
        QVERIFY(QTest::qWaitFor(
            [&] { return !sim.requests("syncdata", "LoadCourseListByAccount").isEmpty(); }, 10000));

        // The same account again: nothing is made, reloaded, marked or added.
        for (KxStoreGeneralViewModel* store : marked)
            store->setNeedReload(false);
        QSignalSpy resets(KxCourseModel::instance(), &QAbstractItemModel::modelReset);
        QSignalSpy removals(KxCourseModel::instance(), &QAbstractItemModel::rowsRemoved);
        emit model.accountManager()->loginSuccess(kFirst);
        QCOMPARE(model.homePage(), home);
        QCOMPARE(resets.count() + removals.count(), 0);
        for (KxStoreGeneralViewModel* store : marked)
            QVERIFY(!store->needReload());
        QCOMPARE(updaterKinds(kFirst), QStringList({ "templates", "messages", "lessons" }));

        // A second account: the one home page serves it, its list and messages follow, and only it
        // is synchronised from now on.
        auto* messages = static_cast<KxMessageMode*>(home->getMessageModel());
        QCOMPARE(messages->accountId(), kFirst);
        for (KxStoreGeneralViewModel* store : marked)
            store->setNeedReload(false);
        signInAs(model, kSecond);
        QCOMPARE(model.homePage(), home);
        QCOMPARE(model.currentAccountId(), kSecond);
        QCOMPARE(listedLessons(), QStringList({ "第二位的课" }));
        for (KxStoreGeneralViewModel* store : marked)
            QVERIFY(store->needReload());
        QCOMPARE(messages->accountId(), kSecond);
        QCOMPARE(updaterKinds(kSecond), QStringList({ "templates", "messages", "lessons" }));
        QVERIFY(KxUpdateManager::instance(kFirst)->items().isEmpty());
        QVERIFY(!KxUpdateManager::instance(kFirst)->isTimerActive());

        // Back to the first: its updaters are added again and run at once.
        sim.clearRequests();
        signInAs(model, kFirst);
        QCOMPARE(updaterKinds(kFirst), QStringList({ "templates", "messages", "lessons" }));
        QVERIFY(KxUpdateManager::instance(kSecond)->items().isEmpty());
        QVERIFY(QTest::qWaitFor(
            [&] { return !sim.requests("syncdata", "LoadCourseListByAccount").isEmpty(); }, 10000));
    }

    void eachMessageSynchronisationReloadsTheListOnce()
    {
        KxMainModel model(QCoreApplication::instance());
        model.init();
        signInAs(model, kFirst);
        emit model.accountManager()->loginSuccess(kFirst); // no second connection
        auto* messages = static_cast<KxMessageMode*>(model.homePage()->getMessageModel());
        QSignalSpy done(KxMessageUpdater::instance(kFirst).data(), &KxMessageUpdater::synccomplete);
        done.wait(2000); // a run the sign-in may have started ends first
        cloudsim::NewMessage message;
        message.accountId = kFirst;
        message.title = QStringLiteral("通知");
        QVERIFY(!cloudsim::postMessage(sim, message).isNull());
        const int before = messages->rowCount();
        QSignalSpy inserted(messages, &QAbstractItemModel::rowsInserted);
        done.clear();
        KxMessageUpdater::instance(kFirst)->update();
        QVERIFY(done.wait(10000));
        QCOMPARE(messages->rowCount(), before + 1);
        // One reload: each row inserted once.
        QCOMPARE(inserted.count(), before + 1);
    }

    // A chose templates, began a lesson and has a message; A signs out and B, who owns no
    // templates, signs in within the same run. From the sign-out on, no list, store or choice
    // holds anything of A's, and B's new lesson offers none of A's templates.
    void signOutLeavesNothingOfTheAccount()
    {
        const QUuid activity = QUuid::createUuid();
        QVERIFY(StoreFixture::putTemplate(kFirst, 3, activity, "A的活动", "[{\"name\":\"讲授\"}]"));
        QVERIFY(
            StoreFixture::putTemplate(kFirst, 1, QUuid::createUuid(), "A的评价", "[{\"name\":\"目标\"}]"));
        QVERIFY(StoreFixture::putTemplate(kFirst, 2, QUuid::createUuid(), "A的座位", "{\"seats\":[]}"));
        KxMainModel model(QCoreApplication::instance());
        model.init();
        signInAs(model, kFirst);
        const QList<KxStoreGeneralViewModel*> first = stores();
        for (KxStoreGeneralViewModel* store : first) {
            QVERIFY(store->rowCount() > 0);
            store->setShiftyItem(
                store->data(store->index(0), KxStoreGeneralViewModel::kStoreItemRole).value<QObject*>());
            store->setDefaultIndicator(qobject_cast<KxIndicatorGeneralAttribute*>(store->shiftyItem()));
        }
        auto* messages = static_cast<KxMessageMode*>(model.homePage()->getMessageModel());
        QSignalSpy synced(KxMessageUpdater::instance(kFirst).data(), &KxMessageUpdater::synccomplete);
        synced.wait(2000); // a run the sign-in may have started ends first
        cloudsim::NewMessage message;
        message.accountId = kFirst;
        message.title = QStringLiteral("给A的通知");
        QVERIFY(!cloudsim::postMessage(sim, message).isNull());
        synced.clear();
        KxMessageUpdater::instance(kFirst)->update();
        QVERIFY(synced.wait(10000));
        QVERIFY(messages->rowCount() > 0);
        KxCourseModel::instance()->createCourse();
        QVERIFY(!listedLessons().isEmpty());

        model.accountManager()->logout();
        QVERIFY(listedLessons().isEmpty());
        QVERIFY(!KxCourseModel::instance()->currentCourse());
        for (KxStoreGeneralViewModel* store : first) {
            QCOMPARE(store->rowCount(), 0);
            QCOMPARE(store->shiftyItem(), nullptr);
            QCOMPARE(store->defaultIndicator(), nullptr);
        }
        QCOMPARE(messages->rowCount(), 0);
        // A round of A's that ends after the sign-out brings nothing back.
        messages->OnSynccomplete();
        emit KxMessageUpdater::instance(kFirst)->synccomplete();
        QCOMPARE(messages->rowCount(), 0);
        // Looking at the stores before the next sign-in finds them empty too.
        for (KxStoreGeneralViewModel* store : stores())
            QCOMPARE(store->rowCount(), 0);

        signInAs(model, kSecond);
        KxCourseModel::instance()->createCourse();
        for (KxStoreGeneralViewModel* store : stores()) {
            QCOMPARE(store->rowCount(), 0);
            QCOMPARE(store->shiftyItem(), nullptr);
            QCOMPARE(store->defaultIndicator(), nullptr);
        }
        QCOMPARE(listedLessons(), QStringList({ "第二位的课" }));
        QCOMPARE(messages->accountId(), kSecond);
        for (int row = 0; row < messages->rowCount(); ++row)
            QVERIFY(messages->messages().at(row).title != message.title);
        model.accountManager()->logout();
    }

    // Switching straight from one account to another, without a sign-out: the stores' choices
    // of the first account go with their reload.
    void anotherSignInDropsTheChoices()
    {
        QVERIFY(
            StoreFixture::putTemplate(kFirst, 3, QUuid::createUuid(), "A的活动", "[{\"name\":\"讲授\"}]"));
        KxMainModel model(QCoreApplication::instance());
        model.init();
        signInAs(model, kFirst);
        KxStoreGeneralViewModel* activities = KxActivityIndicatorStoreModel::instance();
        QVERIFY(activities->rowCount() > 0);
        activities->setShiftyItem(
            activities->data(activities->index(0), KxStoreGeneralViewModel::kStoreItemRole)
                .value<QObject*>());
        signInAs(model, kSecond);
        QCOMPARE(KxActivityIndicatorStoreModel::instance()->rowCount(), 0);
        QCOMPARE(activities->shiftyItem(), nullptr);
        // The same account's reload keeps what it chose.
        QVERIFY(
            StoreFixture::putTemplate(kSecond, 3, QUuid::createUuid(), "B的活动", "[{\"name\":\"提问\"}]"));
        activities->setNeedReload(true);
        KxActivityIndicatorStoreModel::instance();
        QObject* chosen = activities->data(activities->index(0), KxStoreGeneralViewModel::kStoreItemRole)
                              .value<QObject*>();
        activities->setShiftyItem(chosen);
        activities->setNeedReload(true);
        KxActivityIndicatorStoreModel::instance();
        QCOMPARE(activities->shiftyItem(), chosen);
        model.accountManager()->logout();
    }

    // Staying signed in: the saved account is prepared while init runs, so the home page and the
    // account's synchronisation are there before QML can reach the account manager.
    void savedDetailsStartPreparesTheAccountBeforePublishingTheManager()
    {
        const int saved = SignInFixture::kTeacher;
        cloudsim::NewAccount teacher;
        teacher.name = "teacher";
        teacher.password = SignInFixture::kPassword;
        teacher.id = saved;
        QCOMPARE(cloudsim::addAccount(sim, teacher), saved);
        SignInFixture::saveTeacher();
        QVERIFY(KxUpdateManager::instance(saved)->items().isEmpty());

        QQmlContext* root = engine.rootContext();
        root->setContextProperty("accountManagerModel", nullptr);
        root->setContextProperty("homePageViewModel", nullptr);
        PublishingSpy spy(&engine);
        spy.accountId = saved;
        root->setContextProperty("publishingSpy", &spy);
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\n"
                          "QtObject {\n"
                          "    property var manager: accountManagerModel\n"
                          "    onManagerChanged: if (manager) publishingSpy.published()\n"
                          "}\n",
            QUrl());
        std::unique_ptr<QObject> watcher(component.create());
        QVERIFY2(watcher, qPrintable(component.errorString()));
        QCOMPARE(spy.calls, 0);

        KxMainModel model(QCoreApplication::instance());
        model.init();
        QCOMPARE(spy.calls, 1);
        QVERIFY(model.homePage());
        QCOMPARE(spy.homePage, model.homePage());
        QCOMPARE(spy.updaters, QStringList({ "templates", "messages", "lessons" }));
        QCOMPARE(model.currentAccountId(), saved);
        QCOMPARE(root->contextProperty("accountManagerModel").value<QObject*>(), model.accountManager());

        // The background sign-in of the saved account goes on quietly and succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(
            model.accountManager()->loginState(), KxAccountManagerModel::kLoginSuccess, 20000);
        QCOMPARE(model.homePage(), spy.homePage);
        QCOMPARE(updaterKinds(saved), QStringList({ "templates", "messages", "lessons" }));
        SignInFixture::forget();
    }

    // An automatic start: the saved account's updaters wait for its session, and their first round
    // goes out as soon as the first step of the background sign-in has opened it, also when only a
    // later attempt reaches the cloud. No request of the start leaves without the session's
    // authorisation.
    void anAutomaticStartSynchronisesOnlyWithTheSession_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("signed in at once") << kSecond + 1 << false;
        QTest::newRow("cloud unreachable at first") << kSecond + 2 << true;
    }
    void anAutomaticStartSynchronisesOnlyWithTheSession()
    {
        QFETCH(int, saved);
        QFETCH(bool, firstFails);
        cloudsim::NewAccount account;
        account.name = QString("autostart%1").arg(saved);
        account.password = SignInFixture::kPassword;
        account.id = saved;
        QCOMPARE(cloudsim::addAccount(sim, account), saved);
        QVERIFY(saveForAnAutomaticStart(account.name, account.password, saved));
        sim.clearRequests();

        if (firstFails)
            sim.scriptNext("account", "Login", cloudsim::ScriptedAnswer::status(503));

        KxMainModel model(QCoreApplication::instance());
        model.init();
        QCOMPARE(updaterKinds(saved), QStringList({ "templates", "messages", "lessons" }));
        if (firstFails) {
            KxAccountManagerModel* manager = model.accountManager();
            QTRY_COMPARE_WITH_TIMEOUT(manager->loginState(), KxAccountManagerModel::kLoginFail, 20000);
            QTest::qWait(300);
            QCOMPARE(sim.requests().size(), 1); // the login alone
            QMetaObject::invokeMethod(manager, "OnTimeOut"); // the re-sign-in timer's next attempt
        }
        // Each kind asks once with the session, long before the timer's next round.
        const auto askedWithTheSession = [&](const QPair<QString, QString>& kind) {
            for (const cloudsim::Request& r : sim.requests(kind.first, kind.second))
                if (cloudsim::callerOf(r, sim) == saved)
                    return true;
            return false;
        };
        for (const auto& kind : kFirstRound)
            QTRY_VERIFY2_WITH_TIMEOUT(askedWithTheSession(kind), qPrintable(kind.second), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            model.accountManager()->loginState(), KxAccountManagerModel::kLoginSuccess, 20000);
        for (const cloudsim::Request& r : sim.requests()) {
            if (r.family == "account" && r.operation == "Login")
                continue;
            QVERIFY2(cloudsim::callerOf(r, sim) == saved, qPrintable(r.family + "/" + r.operation));
        }
        SignInFixture::forget();
    }

    // An automatic start on saved details whose account id is not the one the cloud's sign-in
    // gives (the account was made again under the same name): the account the cloud signed in
    // is the one prepared, listed and synchronised, and the saved id's updaters let go.
    void anAutomaticStartUnderAnotherAccountId()
    {
        const int saved = 4190;
        const int inCloud = 4102;
        cloudsim::NewAccount account;
        account.name = "remade";
        account.password = SignInFixture::kPassword;
        account.id = inCloud;
        QCOMPARE(cloudsim::addAccount(sim, account), inCloud);
        saveLesson(saved, "旧账号的课");
        saveLesson(inCloud, "云端账号的课");
        QVERIFY(saveForAnAutomaticStart(account.name, account.password, saved));
        KxAccountDetails* details = KxAccountDetails::instance();
        sim.clearRequests();

        KxMainModel model(QCoreApplication::instance());
        model.init();
        QCOMPARE(model.currentAccountId(), saved); // announced before the cloud answers
        QTRY_COMPARE_WITH_TIMEOUT(model.currentAccountId(), inCloud, 20000);
        QCOMPARE(details->accountId(), inCloud);
        QCOMPARE(updaterKinds(inCloud), QStringList({ "templates", "messages", "lessons" }));
        QVERIFY(updaterKinds(saved).isEmpty());
        QVERIFY(!KxUpdateManager::instance(saved)->isHeld());
        QCOMPARE(listedLessons(), QStringList({ "云端账号的课" }));
        for (const auto& kind : kFirstRound) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                !sim.requests(kind.first, kind.second).isEmpty(), qPrintable(kind.second), 30000);
            for (const cloudsim::Request& r : sim.requests(kind.first, kind.second))
                QCOMPARE(cloudsim::callerOf(r, sim), inCloud);
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            model.accountManager()->loginState(), KxAccountManagerModel::kLoginSuccess, 20000);
        QCOMPARE(model.currentAccountId(), inCloud);
        SignInFixture::forget();
    }
};

QTEST_MAIN(TestKxMainModel)
#include "tst_kxmainmodel.moc"
