#pragma once

#include "platform/cirrolink/indicator.h"

// Synchronisation pages of an account's templates: the templates whose update time lies in the
// half-open window (begin, end], ordered by update time, pageSize rows per page, pageIndex from 1.
// A null end asks for everything after begin; the page's end time is then the latest update time
// in the window. The page's count is the number of rows in the whole window.
namespace velmora::syncdata {

namespace detail {
    template <class Result>
    void loadTemplates(const char* operation, QSharedPointer<bool> alive, const int* accountId,
        const QDateTime* begin, const QDateTime* end, int pageIndex, int pageSize, Callback<Result> done)
    {
        invoke("syncdata", operation, alive,
            { { "accountId", accountId }, { "beginTime", begin }, { "endTime", end },
                { "pageIndex", pageIndex }, { "pageSize", pageSize } },
            std::move(done));
    }
} // namespace detail

inline void LoadEvaluateIndicatorListByAccount(QSharedPointer<bool> alive, const int* accountId,
    const QDateTime* begin, const QDateTime* end, int pageIndex, int pageSize,
    Callback<InvokeResultOfSyncPagedListOfSyncIndicatorInfo> done)
{
    detail::loadTemplates("LoadEvaluateIndicatorListByAccount", alive, accountId, begin, end, pageIndex,
        pageSize, std::move(done));
}
inline void LoadActivityIndicatorListByAccount(QSharedPointer<bool> alive, const int* accountId,
    const QDateTime* begin, const QDateTime* end, int pageIndex, int pageSize,
    Callback<InvokeResultOfSyncPagedListOfSyncIndicatorInfo> done)
{
    detail::loadTemplates("LoadActivityIndicatorListByAccount", alive, accountId, begin, end, pageIndex,
        pageSize, std::move(done));
}
inline void LoadSeatTableListByAccount(QSharedPointer<bool> alive, const int* accountId,
    const QDateTime* begin, const QDateTime* end, int pageIndex, int pageSize,
    Callback<InvokeResultOfSyncPagedListOfSyncSeatTableInfo> done)
{
    detail::loadTemplates(
        "LoadSeatTableListByAccount", alive, accountId, begin, end, pageIndex, pageSize, std::move(done));
}

} // namespace velmora::syncdata
