#pragma once

#include "platform/cirrolink/message.h"
#include "storage/kxdataupdateritem.h"
#include "storage/kxsyncdatadbloader.h"

#include <QObject>
#include <QSharedPointer>

class KxMessageDBHelper;

// The account's background updater of system messages: each run asks the cloud page by page for
// the messages changed inside the synchronisation window kept under the key "MessageUpdater",
// merges every page into the table KxMessage and announces synccomplete() once when the run ends.
//
// A run ends on a failed or missing answer, a page that cannot be merged (the window stays, so the
// next run asks again), a request the window cannot prepare, a page it does not take, a missing
// database, after kMaxPages pages, and before any request once the account is no longer the
// signed-in one, so that neither a cloud that keeps answering nor another account's sign-in keeps
// it going. A second update() during a run is ignored. One updater per account, made on the first
// instance() and kept until the process ends. GUI thread.
class KxMessageUpdater : public QObject, public KxDataUpdaterItem {
    Q_OBJECT
    Q_INTERFACES(KxDataUpdaterItem)
public:
    static constexpr int kMaxPages = 100;
    static const QString kSyncKey; // "MessageUpdater"

    static QSharedPointer<KxMessageUpdater> instance(int accountId);

    explicit KxMessageUpdater(int accountId);
    ~KxMessageUpdater() override;

    void update() override;
    bool running() const { return m_running; }
    int accountId() const { return m_accountId; }
    KxSyncDataDBLoader* loader() const { return m_loader; }

signals:
    void synccomplete();

private:
    void DoUpdate();
    void DealSyncdata(const QSharedPointer<SyncPageRequest>& request,
        const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncMessageInfo>& result);
    void DealUpdateComplete();

    KxSyncDataDBLoader* m_loader; // child
    KxMessageDBHelper* m_store; // child
    int m_accountId;
    bool m_running = false;
    int m_pages = 0; // pages answered in the current run
};
