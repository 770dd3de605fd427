/*
 * Maps a template type to the account-wide list call of its kind and leaves the paging to
 * KxCloudPageWalk, which passes its outcome to the handler. find chooses the loader and the page
 * type; walk binds the account and the page size, so the walker supplies just the page number and
 * the time range.
 */
#include "templates/kxtemplatecloudprobe.h"

#include "platform/cirrolink/syncdatatemplates.h"

namespace {
using IndicatorPage = velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncIndicatorInfo>;
using SeatTablePage = velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncSeatTableInfo>;

// Result is named at each call, because no parameter carries it; Load is deduced from the loader.
template <class Result, class Load>
void walk(int accountId, const QUuid& templateId, const QDateTime& since, Load load,
    KxTemplateCloudProbe::Handler done)
{
    KxTemplateCloudProbe::Walk::find<Result>(
        QStringLiteral("KxTemplateCloudProbe::find"), templateId, since,
        [accountId, load](int pageIndex, const QDateTime& begin, const QDateTime* end,
            std::function<void(const Result&)> answer) {
            // The account was captured by value, so later pages still ask for the one given to
            // find.
            load({}, &accountId, &begin, end, pageIndex, KxTemplateCloudProbe::Walk::kPageSize,
                std::move(answer));
        },
        std::move(done));
}
} // namespace

void KxTemplateCloudProbe::find(
    int accountId, int type, const QUuid& templateId, const QDateTime& since, Handler done)
{
    switch (type) {
    case 1:
        walk<IndicatorPage>(accountId, templateId, since,
            velmora::syncdata::LoadEvaluateIndicatorListByAccount, std::move(done));
        return;
    case 3:
        walk<IndicatorPage>(accountId, templateId, since,
            velmora::syncdata::LoadActivityIndicatorListByAccount, std::move(done));
        return;
    case 2:
        walk<SeatTablePage>(
            accountId, templateId, since, velmora::syncdata::LoadSeatTableListByAccount, std::move(done));
        return;
    default:
        // Here the handler runs before find returns.
        done(Outcome());
    }
}
