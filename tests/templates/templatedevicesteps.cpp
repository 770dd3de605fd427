/*
 * Drives the template stores and the updater of one account as plain calls that process events
 * until the work has ended or 30 seconds have passed. start() comes first, because it sets the
 * application folder, the web client and the account. add(), save() and remove() share the one
 * busy state: they reset it, start the store's operation and read the outcome from it. sync()
 * waits for the updater's signal instead and then reloads the three stores.
 */
#include "templatedevicesteps.h"

#include "account/kxaccountdetails.h"
#include "core/kxbusyindicatorstate.h"
#include "core/kxdirhelper.h"
#include "platform/cirrolink/client.h"
#include "platform/cloudtrust/cloudtrust.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxindicatorupdater.h"
#include "templates/kxseatstablestoremodel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace {

// The condition is tested before the deadline, so one that came true during the last round still
// counts.
bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

KxBusyIndicatorState* busy()
{
    return KxBusyIndicatorState::instance();
}

TemplateDevice::Outcome waitOutcome(KxIndicatorGeneralAttribute* item)
{
    // The item may be destroyed while events are processed; the guard then turns null and the
    // outcome carries a null id.
    QPointer<KxIndicatorGeneralAttribute> guard(item);
    // The result of the wait is not used: after a timeout the outcome's state simply still reads
    // kBusy.
    waitFor([] { return busy()->state() != KxBusyIndicatorState::kBusy; });
    return { busy()->state(), busy()->message(), guard ? guard->id() : QUuid() };
}

KxIndicatorGeneralAttribute* listed(int type, const QUuid& id)
{
    return qobject_cast<KxIndicatorGeneralAttribute*>(TemplateDevice::storeOf(type)->getStoreItem(id));
}

} // namespace

namespace TemplateDevice {

int start(const QStringList& args)
{
    // The program name counts too: name, appDir, port, accountId. The callers negate the result,
    // so -2 becomes exit code 2.
    if (args.size() != 4)
        return -2;
    KxDirHelper::setApplicationDirForTesting(args.at(1));
    if (!velmora::Init(QStringLiteral("127.0.0.1"), args.at(2).toInt(),
            cloudtrust::fromPem(qgetenv("VELMORA_TEST_CERTIFICATE")))
        || !velmora::SetAppToken("QUJDREVGR0g="))
        return -3;
    velmora::SetTimeout(10000);
    velmora::SetAuthorization(qgetenv("VELMORA_TEST_AUTHORIZATION"));
    const int accountId = args.at(3).toInt();
    KxAccountDetails::instance()->setAccountId(accountId);
    KxAccountDetails::instance()->setRealName(QStringLiteral("王老师"));
    return accountId;
}

KxTemplateStoreModel* storeOf(int type)
{
    // Any code other than 1 and 2 selects the activity store.
    switch (type) {
    case 1:
        return KxEvaluationIndicatorStoreModel::instance();
    case 2:
        return KxSeatsTableStoreModel::instance();
    default:
        return KxActivityIndicatorStoreModel::instance();
    }
}

bool sync(int accountId)
{
    const QSharedPointer<KxIndicatorUpdater> updater = KxIndicatorUpdater::instance(accountId);
    bool ended = false;
    // Connected before update(), so a completion signalled within that call is seen as well. The
    // lambda refers to a local variable, so it must be disconnected before this function returns.
    const QMetaObject::Connection c
        = QObject::connect(updater.data(), &KxIndicatorUpdater::updatecomplete, [&ended] { ended = true; });
    updater->update();
    const bool done = waitFor([&ended] { return ended; });
    QObject::disconnect(c);
    for (int type : { 1, 2, 3 })
        storeOf(type)->reloadTemplates();
    return done;
}

QUuid add(int type, const QString& name)
{
    KxTemplateStoreModel* store = storeOf(type);
    KxIndicatorGeneralAttribute* created = store->createTemplate();
    created->setName(name);
    // Taken before the wait, during which the new object may go.
    const QUuid id = created->id();
    // Clears what an earlier step left, so that the state read afterwards belongs to this one.
    // waitOutcome() returns at once if the store has not set kBusy by then.
    busy()->setState(KxBusyIndicatorState::kNullId);
    busy()->setMessage(QString());
    store->finishCreateTemplate();
    const Outcome outcome = waitOutcome(created);
    return outcome.state == KxBusyIndicatorState::kDone ? id : QUuid();
}

Outcome save(int type, const QUuid& id, const QString& name)
{
    KxIndicatorGeneralAttribute* item = listed(type, id);
    if (!item)
        return { QStringLiteral("not listed"), QString(), QUuid() };
    item->setName(name);
    // Edited as the page edits it: the chosen template, which a reload keeps.
    storeOf(type)->setShiftyItem(item);
    busy()->setState(KxBusyIndicatorState::kNullId);
    busy()->setMessage(QString());
    storeOf(type)->saveTemplate(item);
    return waitOutcome(item);
}

Outcome remove(int type, const QUuid& id)
{
    KxIndicatorGeneralAttribute* item = listed(type, id);
    if (!item)
        return { QStringLiteral("not listed"), QString(), QUuid() };
    busy()->setState(KxBusyIndicatorState::kNullId);
    busy()->setMessage(QString());
    storeOf(type)->remove(item);
    return waitOutcome(item);
}

QStringList list(int type)
{
    QStringList lines;
    for (KxIndicatorGeneralAttribute* item : storeOf(type)->items())
        lines << item->id().toString() + QLatin1Char('\t') + item->name() + QLatin1Char('\t')
                + item->cloudNote();
    // By name: the rounds of the tests pick from this list, and the ids are new in every run.
    std::sort(lines.begin(), lines.end(),
        [](const QString& a, const QString& b) { return a.section('\t', 1) < b.section('\t', 1); });
    return lines;
}

} // namespace TemplateDevice
