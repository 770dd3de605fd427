// A second machine for the updater test: its own data folder (given by the caller's
// environment), signed in to the same emulator account with a session of its own (the
// authorisation value in the environment variable VELMORA_TEST_AUTHORIZATION). It runs the account's template
// updater once, then lists the activity indicator store: one line "<id>\t<name>" per set.

#include "templatedevicesteps.h"

#include "platform/cirrolink/client.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxindicatorupdater.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int accountId = TemplateDevice::start(app.arguments());
    if (accountId < 0)
        return -accountId; // 2: not appDir port accountId
    const QSharedPointer<KxIndicatorUpdater> updater = KxIndicatorUpdater::instance(accountId);
    QObject::connect(updater.data(), &KxIndicatorUpdater::updatecomplete, &app, &QCoreApplication::quit);
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(4); });
    updater->update();
    const int code = app.exec();
    if (code != 0)
        return code;
    QTextStream out(stdout);
    for (KxIndicatorGeneralAttribute* set : KxActivityIndicatorStoreModel::instance()->items())
        out << set->id().toString() << '\t' << set->name() << '\n';
    KxActivityIndicatorStoreModel::Destroy();
    velmora::Fini();
    return 0;
}
