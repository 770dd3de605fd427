// Merges synchronisation pages of 1000 templates (a third updates of stored rows, a third new, a
// third withdrawn) into an activity-indicator table that already holds 10,000 rows, and reloads
// the activity indicator store over 10,000 templates; then reloads it 100 times and compares the
// resident memory before and after (targets: a merge within 50 ms, a reload within 1 s, memory
// flat across the reloads).
//
//   bench_templates APPDIR   APPDIR holds database/qkuser.db (the build's bin folder). The data
//                            lives in a temporary folder that is removed afterwards.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxsystemzone.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxindicatordbhelper.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAccount = 4242;
const QString kContents = QStringLiteral(
    "[{\"name\":\"讲授\",\"isMarked\":false,\"type\":1},{\"name\":\"提问\",\"isMarked\":true,\"type\":2}]");

velmora::SharedPointer<velmora::SyncIndicatorInfo> row(const QUuid& id, int n, bool available)
{
    velmora::SharedPointer<velmora::SyncIndicatorInfo> r;
    velmora::CreateItem(r.out());
    r->setGuid(id);
    r->setName(QStringLiteral("活动指标 %1").arg(n));
    r->setCreateAccountName(QStringLiteral("云端"));
    r->setContents(kContents);
    r->setCreateTime(QDateTime::currentDateTime());
    r->setUpdateTime(QDateTime::currentDateTime());
    r->setLevel(3);
    r->setAvailable(available);
    return r;
}

velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo> pageOf(
    const QVector<velmora::SharedPointer<velmora::SyncIndicatorInfo>>& rows)
{
    velmora::SharedPointer<velmora::SyncPagedListOfSyncIndicatorInfo> page;
    velmora::CreateItem(page.out());
    page->setItems(rows);
    return page;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lets the event loop run until no deferred deletion is left, as the program's event loop does
// between two reloads: a deletion may schedule more (a set's destructor schedules its items).
// Delivering only the deferred deletions (sendPostedEvents with QEvent::DeferredDelete) would not
// do: Qt drops delivered entries from the thread's event list only on an unfiltered pass, so the
// list would keep one entry for every object ever deleted and grow with each reload.
void flushDeletes(const TestSupport::LiveObjectCounter& objects)
{
    for (qint64 live = objects.balance();;) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        if (objects.balance() == live)
            return;
        live = objects.balance();
    }
}

} // namespace

int main(int argc, char** argv)
{
    KxSystemZone::readOnce(); // as the program does at start-up
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_templates APPDIR\n");
        return 2;
    }
    KxDirHelper::setApplicationDirForTesting(QString::fromLocal8Bit(argv[1]));
    const TestSupport::LiveObjectCounter objects;
    KxAccountDetails::instance()->setAccountId(kAccount);
    KxIndicatorDBHelper table;
    table.setAccountId(kAccount);

    QVector<QUuid> stored;
    QVector<velmora::SharedPointer<velmora::SyncIndicatorInfo>> fill;
    for (int i = 0; i < 10000; ++i) {
        stored << QUuid::createUuid();
        fill << row(stored.last(), i, true);
        if (fill.size() == 1000) {
            if (table.MergeSyncedIndicators(3, pageOf(fill)) < 0) {
                std::fprintf(stderr, "filling the table failed\n");
                return 1;
            }
            fill.clear();
        }
    }

    // Ten pages, each a third updates, a third new, a third withdrawn; the slowest counts.
    qint64 slowest = 0, total = 0;
    int next = 0;
    for (int p = 0; p < 10; ++p) {
        QVector<velmora::SharedPointer<velmora::SyncIndicatorInfo>> rows;
        for (int i = 0; i < 1000; ++i) {
            switch (i % 3) {
            case 0:
                rows << row(stored.at(next++ % stored.size()), i, true);
                break;
            case 1:
                rows << row(QUuid::createUuid(), i, true);
                break;
            default:
                rows << row(stored.at(next++ % stored.size()), i, false);
            }
        }
        const auto page = pageOf(rows);
        QElapsedTimer timer;
        timer.start();
        if (table.MergeSyncedIndicators(3, page) < 0) {
            std::fprintf(stderr, "merge failed\n");
            return 1;
        }
        const qint64 ms = timer.elapsed();
        slowest = std::max(slowest, ms);
        total += ms;
    }
    std::printf("page merge (1000 rows into about 10000): slowest %lld ms, mean %.1f ms (target <= 50 ms)\n",
        static_cast<long long>(slowest), total / 10.0);

    // Bring the table back to 10,000 rows for the reload.
    {
        KxStoreGeneralViewModel probe;
        table.GetAll(3, &probe);
        std::printf("table rows: %d\n", probe.rowCount());
    }
    flushDeletes(objects);

    KxActivityIndicatorStoreModel* store = KxActivityIndicatorStoreModel::instance();
    QElapsedTimer timer;
    timer.start();
    store->reloadData();
    flushDeletes(objects);
    const qint64 reloadMs = timer.elapsed();
    std::printf("store reload (%d templates): %lld ms (target <= 1000 ms)\n", store->rowCount(),
        static_cast<long long>(reloadMs));

    for (int i = 0; i < 5; ++i) { // settle the allocator
        store->reloadData();
        flushDeletes(objects);
    }
    const long before = residentKiB();
    const qint64 objectsBefore = objects.balance();
    qint64 slowestReload = 0;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        t.start();
        store->reloadData();
        flushDeletes(objects);
        slowestReload = std::max(slowestReload, t.elapsed());
        if (i == 49)
            std::printf("after 50 reloads: %+lld live objects, resident memory %+ld KiB\n",
                static_cast<long long>(objects.balance() - objectsBefore), residentKiB() - before);
    }
    const long after = residentKiB();
    std::printf(
        "100 reloads: slowest %lld ms; live objects %+lld; resident memory %ld KiB before, %ld KiB after "
        "(%+ld KiB)\n",
        static_cast<long long>(slowestReload), static_cast<long long>(objects.balance() - objectsBefore),
        before, after, after - before);
    KxActivityIndicatorStoreModel::Destroy();
    flushDeletes(objects);
    return 0;
}
