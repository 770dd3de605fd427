// A second machine for the updater test: its own data folder (given by the caller's
// environment), signed in to the same emulator account with a session of its own (the
// authorisation value in the environment variable VELMORA_TEST_AUTHORIZATION). It runs the account's template
// updater once, then lists the activity indicator store: one line "<id>\t<name>" per set.

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "platform/cirrolink/client.h"
#include "platform/cloudtrust/cloudtrust.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxindicatorupdater.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2; // appDir port accountId
    KxDirHelper::setApplicationDirForTesting(args.at(1));
    if (!velmora::Init(QStringLiteral("127.0.0.1"), args.at(2).toInt(),
            cloudtrust::fromPem(qgetenv("VELMORA_TEST_CERTIFICATE")))
        || !velmora::SetAppToken("QUJDREVGR0g="))
        return 3;
    velmora::SetAuthorization(qgetenv("VELMORA_TEST_AUTHORIZATION"));
    const int accountId = args.at(3).toInt();
    KxAccountDetails::instance()->setAccountId(accountId);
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
