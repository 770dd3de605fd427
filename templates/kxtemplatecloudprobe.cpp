#include "templates/kxtemplatecloudprobe.h"

#include "core/kxlogwriter.h"
#include "platform/cirrolink/syncdatatemplates.h"

#include <QSharedPointer>

namespace {

struct Walk {
    int accountId = -1;
    int type = 0;
    QUuid templateId;
    QDateTime begin;
    QDateTime end; // null until the first page named it
    int pageIndex = 1;
    KxTemplateCloudProbe::Outcome outcome;
    KxTemplateCloudProbe::Handler done;
};

void askPage(const QSharedPointer<Walk>& walk);

template <class Result>
void onPage(const QSharedPointer<Walk>& walk, const velmora::SharedPointer<Result>& result)
{
    if (!result || !result->getSuccess() || !result->getData()) {
        logLine(QStringLiteral("KxTemplateCloudProbe::find"),
            QStringLiteral("the cloud did not answer a page about %1").arg(walk->templateId.toString()));
        walk->done(KxTemplateCloudProbe::Outcome());
        return;
    }
    const auto page = result->getData();
    const auto items = page->getItems();
    for (const auto& item : items) {
        if (item && item->getGuid() == walk->templateId)
            walk->outcome.item = item;
    }
    if (!walk->end.isValid())
        walk->end = page->getEndTime();
    const bool last = items.size() < KxTemplateCloudProbe::kPageSize
        || walk->pageIndex * KxTemplateCloudProbe::kPageSize >= page->getCount() || !walk->end.isValid();
    if (last || walk->pageIndex >= KxTemplateCloudProbe::kMaxPages) {
        // A window longer than the pages read leaves what it holds beyond them unknown.
        walk->outcome.answered = last;
        walk->done(walk->outcome);
        return;
    }
    ++walk->pageIndex;
    askPage(walk);
}

void askPage(const QSharedPointer<Walk>& walk)
{
    const int pageSize = KxTemplateCloudProbe::kPageSize;
    const int pageIndex = walk->pageIndex;
    const QDateTime begin = walk->begin;
    const QDateTime end = walk->end;
    const QDateTime* endInput = end.isValid() ? &end : nullptr;
    const auto indicators
        = [walk](velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncIndicatorInfo> result) {
              onPage(walk, result);
          };
    switch (walk->type) {
    case 1:
        velmora::syncdata::LoadEvaluateIndicatorListByAccount(
            {}, &walk->accountId, &begin, endInput, pageIndex, pageSize, indicators);
        return;
    case 3:
        velmora::syncdata::LoadActivityIndicatorListByAccount(
            {}, &walk->accountId, &begin, endInput, pageIndex, pageSize, indicators);
        return;
    case 2:
        velmora::syncdata::LoadSeatTableListByAccount({}, &walk->accountId, &begin, endInput, pageIndex,
            pageSize,
            [walk](velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncSeatTableInfo> result) {
                onPage(walk, result);
            });
        return;
    default:
        walk->done(KxTemplateCloudProbe::Outcome());
    }
}

} // namespace

void KxTemplateCloudProbe::find(
    int accountId, int type, const QUuid& templateId, const QDateTime& since, Handler done)
{
    auto walk = QSharedPointer<Walk>::create();
    walk->accountId = accountId;
    walk->type = type;
    walk->templateId = templateId;
    walk->begin = since.isValid() ? since : QDateTime::fromMSecsSinceEpoch(0);
    walk->done = std::move(done);
    askPage(walk);
}
