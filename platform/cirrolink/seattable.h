#pragma once

#include "platform/cirrolink/indicator.h"

// The account's seating-chart templates in the cloud.
namespace velmora::seattable {

// Stores a new chart; the answer is its guid.
inline void Add(
    QSharedPointer<bool> alive, SharedPointer<SeatTableItem> item, Callback<InvokeResultOfGuid> done)
{
    detail::templateAdd("seattable", alive, item, std::move(done));
}
// Replaces the stored chart guid with item (name, contents, level); refused when there is none or
// when item carries another guid.
inline void Update(QSharedPointer<bool> alive, const QUuid* guid, SharedPointer<SeatTableItem> item,
    Callback<InvokeResultOfGuid> done)
{
    invoke("seattable", "Update", alive, { { "guid", guid }, { "item", item } }, std::move(done));
}
// Withdraws the charts; later synchronisation pages report them unavailable.
inline void Delete(
    QSharedPointer<bool> alive, const QVector<QUuid>& guids, Callback<InvokeResultOfInt32> done)
{
    detail::templateDelete("seattable", alive, guids, std::move(done));
}
// Makes the chart the account's one default chart.
inline void SetDefaulte(
    QSharedPointer<bool> alive, const int* accountId, const QUuid* guid, Callback<InvokeResultOfBoolean> done)
{
    detail::templateSetDefault("seattable", "SetDefaulte", alive, accountId, guid, std::move(done));
}
// The account has no default chart any more.
inline void CancelDefaulte(
    QSharedPointer<bool> alive, const int* accountId, Callback<InvokeResultOfBoolean> done)
{
    detail::templateCancelDefault("seattable", alive, accountId, std::move(done));
}

} // namespace velmora::seattable
