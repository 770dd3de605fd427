#pragma once

#include "platform/cirrolink/indicator.h"

// The account's activity indicator sets in the cloud.
namespace velmora::activityindicator {

// Stores a new set; the answer is its guid.
inline void Add(
    QSharedPointer<bool> alive, SharedPointer<IndicatorItem> item, Callback<InvokeResultOfGuid> done)
{
    detail::templateAdd("activityindicator", alive, item, std::move(done));
}
// Replaces the stored set of item's guid (name, contents, level); refused when there is none.
inline void Update(
    QSharedPointer<bool> alive, SharedPointer<IndicatorItem> item, Callback<InvokeResultOfGuid> done)
{
    invoke("activityindicator", "Update", alive, { { "item", item } }, std::move(done));
}
// Withdraws the sets; later synchronisation pages report them unavailable.
inline void Delete(
    QSharedPointer<bool> alive, const QVector<QUuid>& guids, Callback<InvokeResultOfInt32> done)
{
    detail::templateDelete("activityindicator", alive, guids, std::move(done));
}
// Makes the set the account's one default set.
inline void SetDefault(
    QSharedPointer<bool> alive, const int* accountId, const QUuid* guid, Callback<InvokeResultOfBoolean> done)
{
    detail::templateSetDefault("activityindicator", "SetDefault", alive, accountId, guid, std::move(done));
}
// The account has no default set any more.
inline void CancelDefaulte(
    QSharedPointer<bool> alive, const int* accountId, Callback<InvokeResultOfBoolean> done)
{
    detail::templateCancelDefault("activityindicator", alive, accountId, std::move(done));
}

} // namespace velmora::activityindicator
