/*
 * Pulls an account's messages from the cloud page by page and merges them into its local table. A
 * run loops through callbacks: DoUpdate asks the loader for the next request, DealSyncdata merges
 * the answer, commits the page and calls DoUpdate again. Each way a run ends leads through
 * DealUpdateComplete, which permits the next run.
 */
#include "account/kxmessageupdater.h"

#include "account/kxaccountdetails.h"
#include "account/kxmessagedbhelper.h"
#include "storage/kxsqlitedbmanager.h"

#include <QMap>
#include <QPointer>

const QString KxMessageUpdater::kSyncKey = QStringLiteral("MessageUpdater");

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
QMap<int, QSharedPointer<KxMessageUpdater>>& registry()
{
    static QMap<int, QSharedPointer<KxMessageUpdater>> updaters;
    return updaters;
}

} // namespace

QSharedPointer<KxMessageUpdater> KxMessageUpdater::instance(int accountId)
{
    // Indexing inserts a null pointer for a new account; the reference is to that map entry, so
    // the assignment below stores the updater in the registry.
    QSharedPointer<KxMessageUpdater>& updater = registry()[accountId];
    if (!updater)
        updater = QSharedPointer<KxMessageUpdater>::create(accountId);
    return updater;
}

KxMessageUpdater::KxMessageUpdater(int accountId)
    : m_loader(new KxSyncDataDBLoader(this))
    , m_store(new KxMessageDBHelper(this))
    , m_accountId(accountId)
{
    m_store->setAccountId(accountId);
    m_loader->Init(accountId, kSyncKey);
}

KxMessageUpdater::~KxMessageUpdater() = default;

// A call during a run is ignored, not queued. When a run cannot start, synccomplete is emitted
// before this returns.
void KxMessageUpdater::update()
{
    if (m_running)
        return;
    m_running = true;
    m_pages = 0;
    DoUpdate();
}

void KxMessageUpdater::DoUpdate()
{
    // Another account's sign-in carries another authorisation: this account's run ends here.
    if (KxAccountDetails::instance()->accountId() != m_accountId
        || !KxSQLLiteDBManager::instance()->GetUserDB(m_accountId) || m_pages >= kMaxPages) {
        DealUpdateComplete();
        return;
    }
    // Shared with the callback, so the page is committed against the very request it answers.
    auto request = QSharedPointer<SyncPageRequest>::create();
    if (!m_loader->PrepareRequest(request)) {
        DealUpdateComplete();
        return;
    }
    const QDateTime begin = request->begin;
    const QDateTime end = request->end;
    const int index = request->pageIndex;
    const int size = request->pageSize;
    QPointer<KxMessageUpdater> self(this);
    velmora::syncdata::LoadMessageListByAccount(QSharedPointer<bool>(), &m_accountId, &begin, &end, &index,
        &size,
        [self, request](
            velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncMessageInfo> result) {
            if (self)
                self->DealSyncdata(request, result);
        });
}

void KxMessageUpdater::DealSyncdata(const QSharedPointer<SyncPageRequest>& request,
    const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncMessageInfo>& result)
{
    if (!result || !result->getSuccess() || !result->getData()) {
        DealUpdateComplete();
        return;
    }
    // Counts each usable answer, before merging. With a limit of 3, requests go out at counts 0, 1
    // and 2, and the run stops at 3.
    ++m_pages;
    const auto page = result->getData();
    const SyncPageInfo info = SyncPageInfo::of(page);
    const bool empty = page->getItems().isEmpty();
    // A page that cannot be merged is not recorded: the next run asks for it again.
    if (!empty && m_store->MergeSyncedMessages(page) < 0) {
        DealUpdateComplete();
        return;
    }
    // A page the window does not take would be asked for again and again.
    if (!m_loader->CommitPage(&info, request) || (empty && m_loader->IsComplete())) {
        DealUpdateComplete();
        return;
    }
    DoUpdate();
}

void KxMessageUpdater::DealUpdateComplete()
{
    // Cleared before the signal, so a slot may call update() again straight away. The signal
    // follows failures too and means only that the run has ended.
    m_running = false;
    emit synccomplete();
}
