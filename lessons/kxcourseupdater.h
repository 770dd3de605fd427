#pragma once

#include "platform/cirrolink/course.h"
#include "storage/kxdataupdateritem.h"
#include "storage/kxsyncdatadbloader.h"

#include <QObject>
#include <QSharedPointer>

class KxCourseDBHelper;

// The account's background updater of the lesson list: each run asks the cloud, page by page, for
// the lessons changed inside the account's synchronisation window, merges every page into the
// account's lesson tables and the lesson list (KxCourseDBHelper::Save), records the window and
// announces updatecomplete() once at its end. A second update() during a run is ignored.
//
// A run serves only the signed-in account: for any other account update() completes at once and
// sends nothing. It ends on a failed or missing answer (the window stays, so the next run asks for
// the same page), a failed merge, a request the window cannot prepare, a page it refuses to
// commit, or after kMaxPages pages, so that a cloud that keeps answering cannot hold it.
// One updater per account, made on the first instance() and kept until the process ends.
// GUI thread.
class KxCourseUpdater : public QObject, public KxDataUpdaterItem {
    Q_OBJECT
    Q_INTERFACES(KxDataUpdaterItem)
public:
    static constexpr int kMaxPages = 100;
    static const QString kLoaderKey;

    static QSharedPointer<KxCourseUpdater> instance(int accountId);

    explicit KxCourseUpdater(int accountId);
    ~KxCourseUpdater() override;

    void update() override;
    bool running() const { return m_running; }
    int accountId() const { return m_accountId; }
    KxSyncDataDBLoader* loader() const { return m_loader; }

signals:
    void updatecomplete();

private:
    bool InitLoader();
    void DoUpdate();
    void DealSyncdata(const QSharedPointer<SyncPageRequest>& request,
        const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncCourseInfo>& result);
    void DealUpdateComplete();

    int m_accountId;
    bool m_running = false;
    KxCourseDBHelper* m_table; // owned (child)
    KxSyncDataDBLoader* m_loader = nullptr; // owned (child)
    int m_pages = 0; // pages asked for in the current run
};
