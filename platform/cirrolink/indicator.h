#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/item.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>

// Templates: the activity and evaluation indicator sets, seating charts and the segment
// indicator set, as the web API exchanges them. The operations live in the family headers
// activityindicator.h, evaluateindicator.h, seattable.h, segmentindicator.h and
// syncdatatemplates.h.
namespace velmora {

// A template sent for an add or an update. contents is the template's document as compact JSON
// text; level is the resource level (3 for an account's own template); state 1 is in use.
class TemplateItem : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(int, AccountId, "accountId")
    VELMORA_FIELD(QString, Contents, "contents")
    VELMORA_FIELD(int, Level, "level")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QUuid, OrganizeGuid, "organizeGuid")
    VELMORA_FIELD(QString, Version, "version")
    VELMORA_FIELD(int, State, "state")
};

class IndicatorItem : public TemplateItem { };
class SeatTableItem : public TemplateItem { };
inline long CreateIndicatorItem(IndicatorItem** item)
{
    return CreateItem(item);
}
inline long CreateSeatTableItem(SeatTableItem** item)
{
    return CreateItem(item);
}

// A template as the cloud stores it: the fields shared by the synchronisation rows and the
// segment indicator set.
class TemplateRecord : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QString, CreateAccountName, "createAccountName")
    VELMORA_FIELD(QString, Contents, "contents")
    VELMORA_FIELD(QDateTime, CreateTime, "createTime")
    VELMORA_FIELD(QDateTime, UpdateTime, "updateTime")
};

// One template row of a synchronisation page. available is false for a template the cloud no
// longer offers (deleted); its other fields may then be empty.
class SyncTemplateInfo : public TemplateRecord {
public:
    VELMORA_FIELD(int, Level, "level")
    VELMORA_FIELD(bool, Available, "available")
};
class SyncIndicatorInfo : public SyncTemplateInfo { };
class SyncSeatTableInfo : public SyncTemplateInfo { };

// The account's segment indicator set, fetched whole.
class ClientSegmentIndicatorInfo : public TemplateRecord { };

using SyncPagedListOfSyncIndicatorInfo = SyncPagedListOf<SyncIndicatorInfo>;
using SyncPagedListOfSyncSeatTableInfo = SyncPagedListOf<SyncSeatTableInfo>;
using InvokeResultOfSyncPagedListOfSyncIndicatorInfo = InvokeResultOf<SyncPagedListOfSyncIndicatorInfo>;
using InvokeResultOfSyncPagedListOfSyncSeatTableInfo = InvokeResultOf<SyncPagedListOfSyncSeatTableInfo>;
using InvokeResultOfClientSegmentIndicatorInfo = InvokeResultOf<ClientSegmentIndicatorInfo>;

namespace detail {
    // The calls every template family answers alike. Inputs: "item" (add, update), "guids"
    // (delete; the answer is the number of templates deleted), "accountId" and "guid" (set the
    // default), "accountId" (end the default).
    template <class ItemT>
    void templateAdd(const char* family, QSharedPointer<bool> alive, SharedPointer<ItemT> item,
        Callback<InvokeResultOfGuid> done)
    {
        invoke(family, "Add", alive, { { "item", item } }, std::move(done));
    }
    inline void templateDelete(const char* family, QSharedPointer<bool> alive, const QVector<QUuid>& guids,
        Callback<InvokeResultOfInt32> done)
    {
        invoke(family, "Delete", alive, { { "guids", guids } }, std::move(done));
    }
    inline void templateSetDefault(const char* family, const char* operation, QSharedPointer<bool> alive,
        const int* accountId, const QUuid* guid, Callback<InvokeResultOfBoolean> done)
    {
        invoke(family, operation, alive, { { "accountId", accountId }, { "guid", guid } }, std::move(done));
    }
    inline void templateCancelDefault(const char* family, QSharedPointer<bool> alive, const int* accountId,
        Callback<InvokeResultOfBoolean> done)
    {
        invoke(family, "CancelDefaulte", alive, { { "accountId", accountId } }, std::move(done));
    }
} // namespace detail

} // namespace velmora
