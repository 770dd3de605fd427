// A small program that uses the account objects the way the program does (details file, database,
// synchronisation window, update manager) and exits; its test checks that it prints nothing.
#include "account/kxaccountdetails.h"
#include "account/kxorganizelist.h"
#include "account/kxupdatemanager.h"
#include "account/registeraccountlisttypes.h"
#include "core/kxdirhelper.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsyncdatadbloader.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {
// Stands in for a real updater and only counts how often the update manager calls update(); main()
// turns that count into its exit code.
class Updater : public QObject, public KxDataUpdaterItem {
public:
    void update() override { ++runs; }
    int runs = 0;
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc > 1)
        KxDirHelper::setApplicationDirForTesting(QString::fromLocal8Bit(argv[1]));
    registerAccountListTypes();

    KxAccountDetails* details = KxAccountDetails::instance();
    details->setAccountId(77);
    details->setPassword(QStringLiteral("secret"));
    details->setRememberAccountDetails(true);
    // A default item makes Save() and Load() go through a list that is not empty.
    details->organizeList()->Append(KxOrganizeUiItemPtr::create());
    details->Save();
    details->Load();

    if (!KxSQLLiteDBManager::instance()->GetUserDB(77)) {
        std::puts("no database");
        return 1;
    }
    KxSyncDataDBLoader loader;
    loader.Init(77, QStringLiteral("MessageUpdater"));
    auto request = QSharedPointer<SyncPageRequest>::create();
    loader.PrepareRequest(request);
    SyncPageInfo info;
    // The same request goes through PrepareRequest() first; the page committed for it is a default
    // one, with nothing set.
    loader.CommitPage(&info, request);

    auto updater = QSharedPointer<Updater>::create();
    KxUpdateManager::instance(77)->Add(updater);
    // A second account's manager, besides that of 77; its updater is not held here and does not
    // count for the exit code.
    KxUpdateManager::instance(78)->Add(QSharedPointer<Updater>::create());
    // Set before exec(), so the loop ends after about 10 ms; an update that has not run by then is
    // not counted.
    QTimer::singleShot(10, &app, &QCoreApplication::quit);
    app.exec();
    // 0 means exactly one run, 2 none or several; 1 was returned above when the database was not
    // there.
    return updater->runs == 1 ? 0 : 2;
}
