/*
 * Runs one template type's synchronisation as a chain of asynchronous cloud calls. Start resets
 * the page count and RequestPage asks for a page; the answer handler merges the rows into the
 * database, and commitAndContinue records the page and asks for the next one. The segment set
 * takes a shorter path: one answer, one store, and the run is over. Every way out emits
 * updatecomplete, which may happen before Start returns.
 */
#include "templates/kxindicatorupdateoperator.h"

#include "platform/cirrolink/segmentindicator.h"
#include "platform/cirrolink/syncdatatemplates.h"
#include "templates/kxindicatordbhelper.h"

#include <QPointer>

namespace {

QString loaderKey(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("EvaluateIndicators");
    case 2:
        return QStringLiteral("SeatTable");
    case 3:
        return QStringLiteral("ActivityIndicators");
    default:
        return QString();
    }
}

} // namespace

KxIndicatorUpdateOperator::KxIndicatorUpdateOperator(QObject* parent, int accountId, int type)
    : QObject(parent)
    , m_type(type)
    , m_accountId(accountId)
    , m_table(new KxIndicatorDBHelper(this))
{
    m_table->setAccountId(accountId);
    // Only the paged types get a loader. For the others m_loader stays null, which RequestPage and
    // commitAndContinue both test for.
    if (type >= 1 && type <= 3) {
        m_loader = new KxSyncDataDBLoader(this);
        m_loader->Init(accountId, loaderKey(type));
    }
}

KxIndicatorUpdateOperator::~KxIndicatorUpdateOperator() = default;

void KxIndicatorUpdateOperator::Start()
{
    // Type 0 has nothing to fetch, but still reports, so that whoever waits for the signal is not
    // left waiting.
    if (m_type == 0) {
        emit updatecomplete();
        return;
    }
    m_pages = 0;
    RequestPage();
}

void KxIndicatorUpdateOperator::finish()
{
    emit updatecomplete();
}

void KxIndicatorUpdateOperator::RequestPage()
{
    auto request = QSharedPointer<SyncPageRequest>::create();
    // Fills the request's time range, page index and page size from the loader. Type 4 has no
    // loader and uses none of these values.
    if (m_loader && !m_loader->PrepareRequest(request)) {
        finish();
        return;
    }
    // The count is tested before sending: once the 100th answered page is committed, m_pages is
    // 100 and the next RequestPage ends the run here.
    if (m_pages >= kMaxPages) {
        finish();
        return;
    }
    // The answer may arrive after the operator has been destroyed. The guarded pointer is null by
    // then, and the callbacks drop the answer.
    QPointer<KxIndicatorUpdateOperator> self(this);
    const QDateTime begin = request->begin;
    const QDateTime end = request->end;
    // An end that is not valid is passed as a null pointer, not as the address of an invalid time.
    const QDateTime* endInput = end.isValid() ? &end : nullptr;
    const int index = request->pageIndex;
    const int size = request->pageSize;
    switch (m_type) {
    case 1:
    case 3: {
        // The callback keeps the request alive and hands it back with the answer, so that the page
        // is committed against the very request that asked for it.
        auto done
            = [self, request](
                  velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncIndicatorInfo> result) {
                  if (self)
                      self->OnIndicatorPage(request, result);
              };
        if (m_type == 1)
            velmora::syncdata::LoadEvaluateIndicatorListByAccount(
                QSharedPointer<bool>(), &m_accountId, &begin, endInput, index, size, done);
        else
            velmora::syncdata::LoadActivityIndicatorListByAccount(
                QSharedPointer<bool>(), &m_accountId, &begin, endInput, index, size, done);
        return;
    }
    case 2:
        velmora::syncdata::LoadSeatTableListByAccount(QSharedPointer<bool>(), &m_accountId, &begin, endInput,
            index, size,
            [self, request](
                velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncSeatTableInfo> result) {
                if (self)
                    self->OnSeatTablePage(request, result);
            });
        return;
    case 4:
        velmora::segmentindicator::GetDefault(QSharedPointer<bool>(),
            [self](velmora::SharedPointer<velmora::InvokeResultOfClientSegmentIndicatorInfo> result) {
                if (self)
                    self->OnSegmentIndicator(result);
            });
        return;
    default:
        finish();
    }
}

void KxIndicatorUpdateOperator::commitAndContinue(
    const SyncPageInfo& info, const QSharedPointer<SyncPageRequest>& request, bool empty)
{
    // Counted before the commit, so a page that the loader refuses counts as answered too.
    ++m_pages;
    // A page the window does not take would be asked for again and again.
    if (!m_loader || !m_loader->CommitPage(&info, request)) {
        finish();
        return;
    }
    // An empty page alone does not end the run; the loader must also report completion. A page
    // with rows is always followed by another request, even if the loader is already complete.
    if (empty && m_loader->IsComplete()) {
        finish();
        return;
    }
    RequestPage();
}

void KxIndicatorUpdateOperator::OnIndicatorPage(const QSharedPointer<SyncPageRequest>& request,
    const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncIndicatorInfo>& result)
{
    if (!result || !result->getSuccess() || !result->getData()) {
        finish();
        return;
    }
    const auto page = result->getData();
    const SyncPageInfo info = SyncPageInfo::of(page);
    const bool empty = page->getItems().isEmpty();
    // Merging comes before committing: when the merge fails, the run ends without CommitPage, so
    // the loader never records a page whose rows were not all stored. An empty page skips the
    // merge but is still committed.
    if (!empty && m_table->MergeSyncedIndicators(m_type, page) < 0) {
        finish();
        return;
    }
    commitAndContinue(info, request, empty);
}

void KxIndicatorUpdateOperator::OnSeatTablePage(const QSharedPointer<SyncPageRequest>& request,
    const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncSeatTableInfo>& result)
{
    if (!result || !result->getSuccess() || !result->getData()) {
        finish();
        return;
    }
    const auto page = result->getData();
    // A page without a row list keeps the initial values.
    const SyncPageInfo info = page->isNullItems() ? SyncPageInfo() : SyncPageInfo::of(page);
    const bool empty = page->getItems().isEmpty();
    if (!empty && m_table->MergeSyncedSeatTables(page) < 0) {
        finish();
        return;
    }
    commitAndContinue(info, request, empty);
}

void KxIndicatorUpdateOperator::OnSegmentIndicator(
    const velmora::SharedPointer<velmora::InvokeResultOfClientSegmentIndicatorInfo>& result)
{
    // The result of the store is not looked at, because the run ends here whether or not the set
    // was saved.
    if (result && result->getSuccess())
        m_table->SaveSegmentIndicator(result->getData());
    finish();
}
