/*
 * Runs the three template stores against a simulated cloud and compares what each action leaves in
 * the list, in the account's local table, in the recorded requests and in the busy state. Apart
 * from listModel, the tests start with freshStore, usually add templates with addThroughStore,
 * script or hold the cloud's next answer, act, and wait for the busy state to end. The StoreKind
 * table lets one test body serve all three stores by method name. The busy state is a singleton
 * shared by all tests, so it is reset before an action whose outcome is read from it.
 */
#include "templatecloudfixture.h"

#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxfirstlevelevaluationindicatormodel.h"
#include "templates/kxindicatordbhelper.h"
#include "templates/kxseatsmodel.h"
#include "templates/kxseatstablestoremodel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {

// What differs between the three stores, as the tests drive them through their invokables.
struct StoreKind {
    // Plain function pointers. The lambdas in kinds() capture nothing, so they convert to this
    // type, and their cast to the base class lets one signature serve the three singletons.
    KxTemplateStoreModel* (*instance)();
    void (*destroy)();
    // The family selects the store's operations in the simulated cloud; the table is where the
    // same templates lie in the account's local database.
    QString family;
    QString table;
    QString noun; // of the failure texts
    // Bare method names for calls through the meta-object. callReturning appends the parentheses
    // itself, so they must not be written here.
    QByteArray create, cancel, finish, save, saveAs;
    // The stores do not share one spelling of this cloud operation: the seating charts use
    // "SetDefaulte". A script or request lookup under the wrong spelling would not match.
    QString setDefaultOperation;
};

const QMap<QString, StoreKind>& kinds()
{
    // Built once and const, so a lookup with an unknown key inserts nothing but yields an empty
    // StoreKind whose function pointers are null. The keys come out sorted: activity, evaluation,
    // seats.
    static const QMap<QString, StoreKind> k {
        { "activity",
            { [] { return static_cast<KxTemplateStoreModel*>(KxActivityIndicatorStoreModel::instance()); },
                &KxActivityIndicatorStoreModel::Destroy, "activityindicator", "KxActivityIndicator",
                "活动指标", "createIndicator", "cancelCreateIndicator", "finishCreateIndicator",
                "saveIndicator", "saveAsIndicator", "SetDefault" } },
        { "evaluation",
            { [] { return static_cast<KxTemplateStoreModel*>(KxEvaluationIndicatorStoreModel::instance()); },
                &KxEvaluationIndicatorStoreModel::Destroy, "evaluateindicator", "KxEvaluateIndicator",
                "评价指标", "createIndicator", "cancelCreateIndicator", "finishCreateIndicator",
                "saveIndicator", "saveAsIndicator", "SetDefault" } },
        { "seats",
            { [] { return static_cast<KxTemplateStoreModel*>(KxSeatsTableStoreModel::instance()); },
                &KxSeatsTableStoreModel::Destroy, "seattable", "KxSeatsTable", "座次表", "createSeatsTable",
                "cancelCreateSeatsTable", "finishCreateSeatsTable", "saveSeatsTable", "saveAsSeatsTable",
                "SetDefaulte" } },
    };
    return k;
}

// The rows of a test that runs once for each store.
void oneRowPerKind()
{
    QTest::addColumn<QString>("kind");
    for (const QString& kind : kinds().keys())
        QTest::newRow(qPrintable(kind)) << kind;
}

// Calls an invokable without parameters and hands back the object it returns. If the target has no
// such method, the invocation fails and the result stays null, which callers can test for.
QObject* callReturning(QObject* target, const char* method)
{
    QObject* result = nullptr;
    const QMetaMethod m
        = target->metaObject()->method(target->metaObject()->indexOfMethod(QByteArray(method) + "()"));
    // The return type is passed under its declared name because invoke() compares the names. The
    // pointer is then written straight into a QObject*, which holds only while QObject is the
    // first base of the returned class.
    m.invoke(target, Qt::DirectConnection, QGenericReturnArgument(m.typeName(), &result));
    return result;
}

void call(QObject* target, const char* method)
{
    // A QVERIFY in a helper leaves only the helper. The test is marked as failed, but its body
    // goes on after the call.
    QVERIFY(QMetaObject::invokeMethod(target, method, Qt::DirectConnection));
}

// Calls the one-argument invokable with the object, whatever its declared pointer type.
void callWith(QObject* target, const QByteArray& method, QObject* argument)
{
    const QMetaObject* meta = target->metaObject();
    // The search starts at the methods the target's own class declares, so an invokable inherited
    // from a base store is not found and ends in the QFAIL below.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.name() == method && m.parameterCount() == 1) {
            // The argument goes in by address under the parameter's own type name, so a null
            // pointer passes through just as an object does.
            QVERIFY(m.invoke(
                target, Qt::DirectConnection, QGenericArgument(m.parameterTypes().at(0), &argument)));
            return;
        }
    }
    QFAIL("no such invokable: " + method);
}

QString busyState()
{
    return KxBusyIndicatorState::instance()->state();
}

// Puts the state at kNullId, so a test can tell "no operation began" from a finished one, and
// drops the text of an earlier failure that a later check would otherwise read.
void resetBusy()
{
    KxBusyIndicatorState::instance()->setState(KxBusyIndicatorState::kNullId);
    KxBusyIndicatorState::instance()->setMessage(QString());
}

bool waitNotBusy()
{
    // Returns at once when the state is not kBusy, so the action must have set kBusy before this
    // is called. The wait runs the event loop, which lets the cloud's answer arrive; after 15
    // seconds it gives up and returns false.
    return QTest::qWaitFor([] { return busyState() != KxBusyIndicatorState::kBusy; }, 15000);
}

// Null when the store lists no template under the id. A save or reload puts new objects into the
// list, so look the template up again afterwards instead of keeping the old pointer.
KxIndicatorGeneralAttribute* listed(KxTemplateStoreModel* store, const QUuid& id)
{
    return qobject_cast<KxIndicatorGeneralAttribute*>(store->getStoreItem(id));
}

} // namespace

class TestTemplateStores : public QObject {
    Q_OBJECT

    TemplateCloudFixture cloud;
    // Counted up and not reused, so a test does not meet rows that another test wrote for its
    // account.
    int nextAccount = 1000;
    TestSupport::LiveObjectCounter counter;

    // A fresh account and a fresh store of that kind for it.
    KxTemplateStoreModel* freshStore(const StoreKind& kind, int* accountId = nullptr)
    {
        const int account = nextAccount++;
        // qFatal ends the whole run. QVERIFY cannot be used here, since it returns without a value
        // and this function has to return a store.
        if (!cloud.signIn(account))
            qFatal("the emulator opened no session");
        // Comes after the sign-in and before instance(), so the store handed out is built under
        // the new session and does not carry over the previous account's list.
        kind.destroy();
        if (accountId)
            *accountId = account;
        return kind.instance();
    }

    // Creates and adds a template through the store; its id, or null when the add failed.
    QUuid addThroughStore(KxTemplateStoreModel* store, const StoreKind& kind, const QString& name = QString())
    {
        QObject* created = callReturning(store, kind.create);
        if (!created)
            return QUuid();
        if (!name.isEmpty())
            created->setProperty("name", name);
        // Read before the add is finished: in the indicator stores a successful add also frees the
        // object being created.
        const QUuid id = created->property("id").toUuid();
        resetBusy();
        QMetaObject::invokeMethod(store, kind.finish.constData(), Qt::DirectConnection);
        // A timeout and a failed add both give a null id; only kDone counts as success.
        if (!waitNotBusy() || busyState() != KxBusyIndicatorState::kDone)
            return QUuid();
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cloud.start());
        KxActivityIndicatorStoreModel::registerTypes();
        KxEvaluationIndicatorStoreModel::registerTypes();
        KxSeatsTableStoreModel::registerTypes();
    }
    void cleanupTestCase()
    {
        // The stores go first, while the cloud they talk to is still running.
        for (const StoreKind& kind : kinds())
            kind.destroy();
        cloud.stop();
    }

    void operations_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("outcome");
        for (const QString& kind : kinds().keys()) {
            // Three stores, five operations and three outcomes make 45 rows. The operations carry
            // the cloud's own spelling, except that "SetDefault" is translated per store in the
            // test.
            for (const QString& op :
                QStringList { "Add", "Update", "Delete", "SetDefault", "CancelDefaulte" }) {
                for (const QString& outcome : QStringList { "success", "refusal", "no answer" })
                    QTest::addRow("%s %s %s", qPrintable(kind), qPrintable(op), qPrintable(outcome))
                        << kind << op << outcome;
            }
        }
    }
    // Prepares a template if the operation needs one, scripts the answer, acts once, and then
    // compares the busy states, the message, the request, the local row and the list for that
    // outcome.
    void operations()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operation);
        QFETCH(QString, outcome);
        const StoreKind& k = kinds()[kind];
        int account = 0;
        KxTemplateStoreModel* store = freshStore(k, &account);

        QUuid id;
        if (operation != "Add") {
            id = addThroughStore(store, k, "before");
            QVERIFY(!id.isNull());
            // changeDefault works as a toggle: on a template that is already the default it
            // cancels. So the template is made the default first, and the same call further down
            // then sends the cancellation.
            if (operation == "CancelDefaulte") {
                resetBusy();
                store->changeDefault(listed(store, id));
                QVERIFY(waitNotBusy());
                QCOMPARE(TemplateCloudFixture::column(account, k.table, id, "IsDefault").toInt(), 1);
            }
        }
        const QString cloudOperation = operation == "SetDefault" ? k.setDefaultOperation : operation;
        if (outcome == "refusal")
            cloud.sim->scriptNext(
                k.family, cloudOperation, cloudsim::ScriptedAnswer::refusal(2, QString(), "d"));
        else if (outcome == "no answer")
            cloud.sim->scriptNext(k.family, cloudOperation, cloudsim::ScriptedAnswer::status(503));
        // Drops the requests of the preparation, so the later count of one covers the tested
        // action alone.
        cloud.sim->clearRequests();

        resetBusy();
        // Created after resetBusy, so the reset is not among the recorded changes and the list
        // starts with kBusy.
        QSignalSpy states(KxBusyIndicatorState::instance(), &KxBusyIndicatorState::stateChanged);
        if (operation == "Add") {
            QObject* created = callReturning(store, k.create);
            QVERIFY(created);
            // Taken before finish, as the object may be gone once the add has succeeded.
            id = created->property("id").toUuid();
            call(store, k.finish);
        } else if (operation == "Update") {
            KxIndicatorGeneralAttribute* item = listed(store, id);
            item->setName("after");
            callWith(store, k.save, item);
        } else if (operation == "Delete") {
            store->remove(listed(store, id));
        } else {
            store->changeDefault(listed(store, id));
        }
        QVERIFY(waitNotBusy());

        const bool ok = outcome == "success";
        // Exactly two changes are expected: kBusy, then kDone on success or kIdle on failure. A
        // repeated or additional state would fail the comparison.
        QStringList seen;
        for (const QList<QVariant>& s : qAsConst(states))
            seen << s.at(0).toString();
        QCOMPARE(seen,
            QStringList({ KxBusyIndicatorState::kBusy,
                ok ? KxBusyIndicatorState::kDone : KxBusyIndicatorState::kIdle }));
        const QMap<QString, QString> texts { { "Add", "新建%1失败" }, { "Update", "保存%1失败" },
            { "Delete", "删除%1失败" }, { "SetDefault", "设置%1默认值失败" },
            { "CancelDefaulte", "取消%1默认值失败" } };
        // For an update of a seating chart this gives "保存座次表失败". The scripted refusal with code 2
        // and text "d" extends it to "保存座次表失败(2.d.)"; status 503 appends the connection text
        // instead.
        const QString text = texts[operation].arg(k.noun);
        if (outcome == "refusal")
            QCOMPARE(KxBusyIndicatorState::instance()->message(), text + "(2.d.)");
        else if (outcome == "no answer")
            QCOMPARE(KxBusyIndicatorState::instance()->message(), text + "(连接云端失败.)");
        else
            QCOMPARE(KxBusyIndicatorState::instance()->message(), QString());
        // One request even after a 503: a failed operation is not sent again on its own.
        QCOMPARE(cloud.sim->requests(k.family, cloudOperation).size(), 1);

        // An invalid value means that the table has no row for the id, so isValid() serves below
        // as the test for the row's existence.
        const QVariant name = TemplateCloudFixture::column(account, k.table, id, "Name");
        const int isDefault = TemplateCloudFixture::column(account, k.table, id, "IsDefault").toInt();
        if (operation == "Add") {
            // A new template is written locally and listed only once the cloud has taken it,
            // unlike an update.
            QCOMPARE(name.isValid(), ok);
            QCOMPARE(listed(store, id) != nullptr, ok);
        } else if (operation == "Update") {
            // A save keeps its work here whatever the cloud answers; what the cloud did not take
            // stays marked as unsent, and the list says so.
            QCOMPARE(name.toString(), QString("after"));
            QCOMPARE(TemplateCloudFixture::column(account, "KxTemplateUnsent", id, "Id").isValid(), !ok);
            QCOMPARE(listed(store, id)->cloudNote().contains("尚未上传"), !ok);
            const QJsonObject inputs = cloud.sim->requests(k.family, "Update").at(0).inputs;
            QCOMPARE(inputs.value("item").toObject().value("guid").toString(), id.toString());
            // Only the seating chart's request repeats the id beside the item; for the indicator
            // stores the key must be absent.
            if (kind == "seats")
                QCOMPARE(inputs.value("guid").toString(), id.toString());
            else
                QVERIFY(!inputs.contains("guid"));
        } else if (operation == "Delete") {
            // A failed deletion leaves both the local row and the list entry in place.
            QCOMPARE(name.isValid(), !ok);
            QCOMPARE(listed(store, id) != nullptr, !ok);
        } else if (operation == "SetDefault") {
            QCOMPARE(isDefault, ok ? 1 : 0);
            QCOMPARE(store->defaultIndicator() == listed(store, id), ok);
            QCOMPARE(cloudsim::isDefaultTemplate(*cloud.sim, k.family, account, id), ok);
        } else {
            QCOMPARE(isDefault, ok ? 0 : 1);
            QCOMPARE(store->defaultIndicator() == nullptr, ok);
            // Cancelling concerns the account as a whole, so the request names no template.
            QCOMPARE(cloud.sim->requests(k.family, cloudOperation).at(0).inputs.keys(),
                QStringList({ "accountId" }));
        }
    }

    // The page deletes the template it holds, which a save's reload has replaced in the list by
    // another object of the same id: the deletion takes the listed row all the same.
    void removeAfterASaveTakesTheListedRow_data() { oneRowPerKind(); }
    void removeAfterASaveTakesTheListedRow()
    {
        QFETCH(QString, kind);
        const StoreKind& k = kinds()[kind];
        int account = 0;
        KxTemplateStoreModel* store = freshStore(k, &account);
        // A second template shows that the deletion takes one row and leaves its neighbour alone.
        const QUuid kept = addThroughStore(store, k, "kept");
        const QUuid id = addThroughStore(store, k, "held");
        QVERIFY(!kept.isNull() && !id.isNull());
        QPointer<KxIndicatorGeneralAttribute> held = listed(store, id);
        // Being the chosen item keeps the object alive when the save's reload replaces it in the
        // list. Without this, held could be null by the time it is passed to remove().
        store->setShiftyItem(held);
        resetBusy();
        held->setName("renamed");
        callWith(store, k.save, held);
        QVERIFY(waitNotBusy());
        QCOMPARE(busyState(), KxBusyIndicatorState::kDone);
        QVERIFY(held);
        QVERIFY2(listed(store, id) != held, "the save's reload lists the template anew");
        QCOMPARE(store->rowCount(), 2);

        resetBusy();
        store->remove(held);
        QVERIFY(waitNotBusy());
        QCOMPARE(busyState(), KxBusyIndicatorState::kDone);
        QCOMPARE(store->rowCount(), 1);
        QVERIFY(listed(store, id) == nullptr);
        QVERIFY(listed(store, kept) != nullptr);
        QVERIFY(!TemplateCloudFixture::column(account, k.table, id, "Name").isValid());
        // The deleted template was the chosen one, so the choice has to be cleared along with the
        // row, although the row held another object.
        QVERIFY(store->shiftyItem() == nullptr);
    }

    void creatingItem_data() { oneRowPerKind(); }
    // Follows the object being created through a repeated create, a failed add, a copy of another
    // template and its own successful add. The indicator stores and the seating charts differ in
    // when they let go of it.
    void creatingItem()
    {
        QFETCH(QString, kind);
        const StoreKind& k = kinds()[kind];
        KxTemplateStoreModel* store = freshStore(k);
        const bool seats = kind == "seats";

        QPointer<QObject> first = callReturning(store, k.create);
        QVERIFY(first);
        const QUuid firstId = first->property("id").toUuid();
        QCOMPARE(first->property("creatorName").toString(), QString("王老师"));
        if (kind == "evaluation") {
            auto* set = qobject_cast<KxEvaluationIndicator*>(first);
            QVERIFY(set->firstLevelIndicatorModel());
            QCOMPARE(set->ToJson().array(), QJsonArray());
        }
        if (seats) {
            QCOMPARE(first->property("name").toString(), QString());
            QVERIFY(qobject_cast<KxSeatsTable*>(first)->seatsTableModel()->rowCount() > 0);
        }
        // Creating again gives a new id in every store. The indicator stores reuse the pending
        // object, while the seating charts make a new one and destroy the old.
        QPointer<QObject> second = callReturning(store, k.create);
        QVERIFY(second->property("id").toUuid() != firstId);
        TemplateCloudFixture::flushDeletes();
        if (seats) {
            QVERIFY(second != first.data());
            QVERIFY(!first); // replaced, destroyed
        } else {
            QCOMPARE(second.data(), first.data());
        }

        // A failed add keeps it; QML may try again.
        cloud.sim->scriptNext(k.family, "Add", cloudsim::ScriptedAnswer::status(500));
        resetBusy();
        call(store, k.finish);
        QVERIFY(waitNotBusy());
        // Runs any pending deletion first; otherwise an object already marked for deletion would
        // still look alive in the next check.
        TemplateCloudFixture::flushDeletes();
        QVERIFY(second);
        QCOMPARE(store->creatingItem(), second.data());

        // Copying another set while one is being created never ends the creation.
        const QUuid other = addThroughStore(store, k, "other");
        QVERIFY(!other.isNull());
        if (!seats)
            QVERIFY(store->creatingItem() == nullptr); // the add of the set being created ended it
        QPointer<QObject> third = callReturning(store, k.create);
        resetBusy();
        callWith(store, k.saveAs, listed(store, other));
        QVERIFY(waitNotBusy());
        QCOMPARE(busyState(), KxBusyIndicatorState::kDone);
        TemplateCloudFixture::flushDeletes();
        QVERIFY(third);
        QCOMPARE(store->creatingItem(), third.data());
        int named = 0;
        // Adds 1 for each item whose name matches, since the comparison converts to 0 or 1.
        for (KxIndicatorGeneralAttribute* item : store->items())
            named += item->name() == "other";
        QCOMPARE(named, 2); // the source and its copy

        // Its own successful add: gone for the indicator stores, kept for the seating charts.
        resetBusy();
        call(store, k.finish);
        QVERIFY(waitNotBusy());
        TemplateCloudFixture::flushDeletes();
        QCOMPARE(bool(third), seats);
        if (seats) {
            QCOMPARE(store->creatingItem(), third.data());
            // The list holds an object of its own for the saved chart, so further edits to the
            // chart being created do not reach the listed one through a shared pointer.
            KxIndicatorGeneralAttribute* readBack = listed(store, third->property("id").toUuid());
            QVERIFY(readBack && readBack != third.data());
        }
    }

    void lateAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("destroyStore");
        for (const QString& kind : kinds().keys()) {
            QTest::addRow("%s, set cancelled", qPrintable(kind)) << kind << false;
            QTest::addRow("%s, store destroyed", qPrintable(kind)) << kind << true;
        }
    }
    // The cloud accepts the add, but the set has been cancelled or the store destroyed by the time
    // the answer comes. The answer must then write no row and list nothing.
    void lateAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(bool, destroyStore);
        const StoreKind& k = kinds()[kind];
        int account = 0;
        KxTemplateStoreModel* store = freshStore(k, &account);
        QObject* created = callReturning(store, k.create);
        const QUuid id = created->property("id").toUuid();
        cloud.sim->scriptNext(k.family, "Add", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        resetBusy();
        call(store, k.finish);
        // Waits until the request has reached the cloud. Cancelling earlier could stop the request
        // from being sent, and the test would then have no late answer to release.
        QTRY_COMPARE_WITH_TIMEOUT(cloud.sim->heldCount(), 1, 10000);
        if (destroyStore)
            k.destroy();
        else
            call(store, k.cancel);
        // Lets objects marked for deletion go before the answer is released, so that it finds the
        // state a running program would have by then.
        TemplateCloudFixture::flushDeletes();
        QCOMPARE(cloud.sim->releaseHeld(), 1);
        // That nothing happens cannot be awaited as a condition, so the event loop gets a fixed
        // time in which a stray handler would show itself.
        QTest::qWait(300);
        QCOMPARE(busyState(), KxBusyIndicatorState::kBusy); // nobody handled the answer
        QVERIFY(!TemplateCloudFixture::column(account, k.table, id, "Name").isValid());
        // Fetched again because the old pointer dangles when the store was destroyed.
        store = k.instance();
        QVERIFY(!listed(store, id));
        // The unanswered operation leaves the shared state at kBusy, which would otherwise carry
        // over into the next test.
        resetBusy();
    }

    // 另存为模板 by one account, answered only after it signed out and another signed in (as the
    // main model does): nothing of the other account changes; the copy stays the first account's.
    void anAddAnsweredAfterAnotherSignInStaysWithItsAccount_data() { oneRowPerKind(); }
    void anAddAnsweredAfterAnotherSignInStaysWithItsAccount()
    {
        QFETCH(QString, kind);
        const StoreKind& k = kinds()[kind];
        int first = 0;
        KxTemplateStoreModel* store = freshStore(k, &first);
        const QUuid original = addThroughStore(store, k, "原版");
        QVERIFY(!original.isNull());
        cloud.sim->scriptNext(k.family, "Add", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        resetBusy();
        callWith(store, k.saveAs, listed(store, original));
        QTRY_COMPARE_WITH_TIMEOUT(cloud.sim->heldCount(), 1, 10000);

        // The account change runs in order: forget the old account, sign in, mark the list for
        // reloading, and only then ask for the store. The new account has no templates, so its
        // list has to be empty.
        store->forgetAccount();
        const int second = nextAccount++;
        QVERIFY(cloud.signIn(second, "李老师"));
        store->setNeedReload(true);
        store = k.instance();
        QCOMPARE(store->rowCount(), 0);
        QSignalSpy inserted(store, &QAbstractItemModel::rowsInserted);

        QCOMPARE(cloud.sim->releaseHeld(), 1);
        // The original and its copy make two rows in the first account's table, although the
        // second account is signed in when the answer arrives.
        QTRY_COMPARE_WITH_TIMEOUT(TemplateCloudFixture::rowCount(first, k.table), 2, 10000);
        QTest::qWait(100);
        QCOMPARE(TemplateCloudFixture::rowCount(second, k.table), 0);
        QCOMPARE(store->rowCount(), 0);
        QCOMPARE(inserted.count(), 0);
        // Reads the second account's table once more, which would bring up a copy that had been
        // stored there without being announced.
        store->reloadTemplates();
        QCOMPARE(store->rowCount(), 0);
        resetBusy();
    }

    // Holds the cloud's answer to a change of default from A to B. Until it is released, the
    // flags, the table and the signal must all still speak for A.
    void defaultMovesOnlyAfterTheAnswer()
    {
        const StoreKind& k = kinds()["activity"];
        int account = 0;
        KxTemplateStoreModel* store = freshStore(k, &account);
        const QUuid a = addThroughStore(store, k, "A");
        const QUuid b = addThroughStore(store, k, "B");
        resetBusy();
        store->changeDefault(listed(store, a));
        QVERIFY(waitNotBusy());
        QCOMPARE(store->defaultIndicator(), listed(store, a));

        cloud.sim->scriptNext(k.family, "SetDefault", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QSignalSpy defaults(store, &KxStoreGeneralViewModel::defaultIndicatorChanged);
        store->changeDefault(listed(store, b));
        QTRY_COMPARE_WITH_TIMEOUT(cloud.sim->heldCount(), 1, 10000);
        QVERIFY(listed(store, a)->isDefault());
        QVERIFY(!listed(store, b)->isDefault());
        QCOMPARE(TemplateCloudFixture::column(account, k.table, a, "IsDefault").toInt(), 1);
        QCOMPARE(defaults.count(), 0);

        cloud.sim->releaseHeld();
        QVERIFY(waitNotBusy());
        QVERIFY(!listed(store, a)->isDefault());
        QVERIFY(listed(store, b)->isDefault());
        QCOMPARE(store->defaultIndicator(), listed(store, b));
        // One signal for the whole move: clearing A and setting B are not announced separately.
        QCOMPARE(defaults.count(), 1);
        QCOMPARE(TemplateCloudFixture::column(account, k.table, a, "IsDefault").toInt(), 0);
        QCOMPARE(TemplateCloudFixture::column(account, k.table, b, "IsDefault").toInt(), 1);
        QVERIFY(store->shiftyItem() != listed(store, b)); // the chosen template is not touched

        // Reloading brings the default back from the table; removing it clears both choices.
        call(store, "reloadData");
        QCOMPARE(store->defaultIndicator(), listed(store, b));
        // The reload also makes the default the chosen template, which changeDefault alone had not
        // done.
        QCOMPARE(store->shiftyItem(), static_cast<QObject*>(listed(store, b)));
        QPointer<KxIndicatorGeneralAttribute> removed = listed(store, b);
        resetBusy();
        store->remove(removed);
        QVERIFY(waitNotBusy());
        QCOMPARE(store->defaultIndicator(), nullptr);
        QCOMPARE(store->shiftyItem(), nullptr);
        QVERIFY(removed); // alive until the next reload
        call(store, "reloadData");
        TemplateCloudFixture::flushDeletes();
        QVERIFY(!removed);
    }

    void nullArgumentsAreIgnored()
    {
        for (const StoreKind& k : kinds()) {
            KxTemplateStoreModel* store = freshStore(k);
            resetBusy();
            cloud.sim->clearRequests();
            callWith(store, k.save, nullptr);
            callWith(store, k.saveAs, nullptr);
            store->remove(nullptr);
            store->changeDefault(nullptr);
            call(store, k.finish); // nothing is being created
            // Still kNullId, so none of the calls even began an operation.
            QCOMPARE(busyState(), KxBusyIndicatorState::kNullId);
            // Gives a request that was only queued the time to reach the cloud before the count is
            // read.
            QTest::qWait(50);
            QCOMPARE(cloud.sim->requests().size(), 0);
        }
    }

    // Edits a saved chart in memory and resets it from its stored document. Then it resets a chart
    // that has never been saved.
    void resetSeatsTable()
    {
        const StoreKind& k = kinds()["seats"];
        auto* store = static_cast<KxSeatsTableStoreModel*>(freshStore(k));
        const QUuid id = addThroughStore(store, k, "room");
        auto* chart = qobject_cast<KxSeatsTable*>(listed(store, id));
        const QJsonDocument stored = chart->ToJson();
        chart->seatsTableModel()->setLecternPos(KXSeatsModel::LecternRight);
        // Inverts whatever the first seat holds, so the chart changes regardless of how a new one
        // starts out.
        chart->seatsTableModel()->setIsBlank(0, !chart->seatsTableModel()->get(0).value("isBlank").toBool());
        // Makes sure the edits show in the document; otherwise the comparison after the reset
        // would pass even if nothing had been reset.
        QVERIFY(chart->ToJson() != stored);
        resetBusy();
        store->resetSeatsTable(chart);
        QCOMPARE(chart->ToJson(), stored);
        // The reset is local and does not touch the busy state.
        QCOMPARE(busyState(), KxBusyIndicatorState::kNullId);

        // A chart without a row reads an empty document: no seats.
        KxSeatsTable* fresh = store->createSeatsTable();
        store->resetSeatsTable(fresh);
        QCOMPARE(fresh->seatsTableModel()->rowCount(), 0);
        QCOMPARE(int(fresh->seatsTableModel()->lecternPos()), 0);
    }

    void reloadFreesWhatItReplaced()
    {
        const StoreKind& k = kinds()["evaluation"];
        KxTemplateStoreModel* store = freshStore(k);
        for (const QString& name : QStringList { "one", "two", "three" })
            QVERIFY(!addThroughStore(store, k, name).isNull());
        QPointer<QObject> placeholder
            = store->getStoreItem(listed(store, store->items().at(0)->id())->id(), "x");
        QVERIFY(placeholder != store->getStoreItem(QUuid(), "x"));
        // Makes the second of the three templates the chosen one, the single object that is
        // expected to outlive the reloads.
        store->ShiftTo(store->items().at(1)->id());
        QPointer<QObject> chosen = store->shiftyItem();
        QList<QPointer<QObject>> before;
        for (QObject* item : store->items())
            before << item;
        for (int i = 0; i < 200; ++i) {
            call(store, "reloadData");
            TemplateCloudFixture::flushDeletes();
        }
        QCOMPARE(store->rowCount(), 3);
        QVERIFY(!placeholder);
        QVERIFY(chosen); // still the lesson's choice
        for (const QPointer<QObject>& item : before)
            QCOMPARE(bool(item), item == chosen);
        // Moving the choice to a null id gives the old template up. It is freed with the next
        // reload.
        store->ShiftTo(QUuid());
        call(store, "reloadData");
        TemplateCloudFixture::flushDeletes();
        QVERIFY(!chosen);
    }

    // Reloading frees every object the reload before made: the sets, their items, suits, models
    // and seats. Counted over all QObjects, with the deferred deletions run until none is left.
    void reloadLeavesTheObjectCountFlat_data() { oneRowPerKind(); }
    void reloadLeavesTheObjectCountFlat()
    {
        QFETCH(QString, kind);
        const StoreKind& k = kinds()[kind];
        int account = 0;
        KxTemplateStoreModel* store = freshStore(k, &account);
        for (const QString& name : QStringList { "one", "two", "three" })
            QVERIFY(!addThroughStore(store, k, name).isNull());
        // The update has no WHERE clause, so all three sets get the same nested content. The
        // reloads then have items and a suit to build and free, not just empty sets.
        if (kind == "activity") {
            // Sets with items and a suit of second-level items.
            KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
            QVERIFY(db);
            // Held for the direct query only. It is released at the end of this block, so the
            // reloads below run without it.
            QMutexLocker lock(&db->mutex);
            QSqlQuery query = db->Query();
            // The content is placed between single quotes in the SQL text, which works because
            // this JSON contains none.
            QVERIFY(query.exec(QStringLiteral("UPDATE KxActivityIndicator SET Content = '%1'")
                                   .arg(QString::fromUtf8(
                                       R"([{"isMarked":true,"name":"讲授","secondClassIndicatorSuit":)"
                                       R"({"indicators":[{"name":"板书"},{"name":"演示"}],"name":"方式"},)"
                                       R"("type":1},{"isMarked":false,"name":"讨论","type":0}])"))));
        }
        // Deleting an object can mark others for deletion. The loop therefore runs the deferred
        // deletions until a pass leaves the count unchanged.
        auto reloadAndSettle = [&] {
            call(store, "reloadData");
            for (qint64 live = counter.balance();;) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (counter.balance() == live)
                    break;
                live = counter.balance();
            }
        };
        // This first reload clears what the adds left behind and loads the new content, so the
        // count taken next is a settled baseline.
        reloadAndSettle();
        QCOMPARE(store->rowCount(), 3);
        const qint64 before = counter.balance();
        for (int i = 0; i < 50; ++i)
            reloadAndSettle();
        // A single object left behind per reload would show here as 50.
        QCOMPARE(counter.balance() - before, qint64(0));
        QCOMPARE(store->rowCount(), 3);
    }

    // Exercises the list model on its own, without an account or a cloud, including the calls that
    // must stay silent.
    void listModel()
    {
        KxStoreGeneralViewModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy index(&model, &KxStoreGeneralViewModel::shiftyIndexChanged);
        // The index starts at -1, so setting it again is no change and emits nothing.
        model.setShiftyIndex(-1);
        QCOMPARE(index.count(), 0);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.Clear();
        QCOMPARE(removed.count(), 0);
        QVERIFY(!model.data(model.index(0), KxStoreGeneralViewModel::kStoreItemRole).isValid());
        auto* a = new KxIndicatorGeneralAttribute;
        auto* b = new KxIndicatorGeneralAttribute;
        a->setIsDefault(true);
        // Two items are flagged as default on purpose: the one added last becomes both the default
        // and the chosen item.
        b->setIsDefault(true);
        model.AddStoreItem(a);
        model.AddStoreItem(b);
        QCOMPARE(model.defaultIndicator(), b);
        QCOMPARE(model.shiftyItem(), static_cast<QObject*>(b));
        QCOMPARE(model.roleNames().value(257), QByteArray("storeItem"));
        QCOMPARE(model.data(model.index(1), 257).value<QObject*>(), static_cast<QObject*>(b));
        QVERIFY(!model.data(model.index(1), 258).isValid());
        // Never added to the model, so remove() has to leave the rows alone.
        KxIndicatorGeneralAttribute stranger;
        model.remove(&stranger);
        QCOMPARE(removed.count(), 0);
        model.changeDefault(a); // was default: cleared, defaultIndicator follows
        QVERIFY(!a->isDefault());
        QCOMPARE(model.defaultIndicator(), nullptr);
        QSignalSpy shifty(&model, &KxStoreGeneralViewModel::shiftyItemChanged);
        // The same name under two different ids: each call moves the choice to another object, so
        // two signals are expected.
        model.ShiftTo(QUuid::createUuid(), "n");
        model.ShiftTo(QUuid::createUuid(), "n");
        QCOMPARE(shifty.count(), 2);
    }

    void qmlListsTheItems()
    {
        const StoreKind& k = kinds()["activity"];
        KxTemplateStoreModel* store = freshStore(k);
        QVERIFY(!addThroughStore(store, k, "晨读").isNull());
        QVERIFY(!addThroughStore(store, k, "讨论").isNull());
        QQmlEngine engine;
        // The delegate below reaches each template through the model's role name storeItem, so
        // this also tests roleNames() from the QML side.
        engine.rootContext()->setContextProperty("store", store);
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\n"
                          "Item {\n"
                          "  property var names: []\n"
                          "  Repeater {\n"
                          "    model: store\n"
                          "    delegate: Item { property string name: storeItem.name }\n"
                          "    onItemAdded: names = names.concat([item.name])\n"
                          "  }\n"
                          "}\n",
            QUrl());
        // Declared after the engine and the component, so it is destroyed before them.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QStringList names = root->property("names").toStringList();
        // Sorted because the order in which the store lists the templates is not what is being
        // tested.
        names.sort();
        QCOMPARE(names, QStringList({ "晨读", "讨论" }));
        // A collection deletes objects that the JavaScript engine owns. Forcing one, and then
        // running the deferred deletions, would bring to light items whose ownership had passed to
        // QML.
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(store->rowCount(), 2); // QML never took the items over
    }
};

QTEST_MAIN(TestTemplateStores)
#include "tst_kxtemplatestores.moc"
