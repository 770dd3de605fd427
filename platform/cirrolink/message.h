#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>

// The system messages the cloud sends to an account: a title and a text, and for a message about a
// resource (a shared lesson, say) the resource's guid and category and the account that caused it.
namespace velmora {

// One message of a synchronisation page. available is false for a message the account deleted
// (on any machine); its other fields may then be empty.
class SyncMessageInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(QString, Title, "title")
    VELMORA_FIELD(QString, Contents, "contents")
    // The cloud's message type.
    VELMORA_FIELD(int, Type, "type")
    // The cloud's category of the resource the message is about.
    VELMORA_FIELD(int, Category, "category")
    // The resource the message is about; null for none. (The wire key keeps the cloud's spelling.)
    VELMORA_FIELD(QUuid, ResourseGuid, "resourseGuid")
    // The account whose action made the message; 0 for the service itself.
    VELMORA_FIELD(int, CreateAccountId, "createAccountId")
    VELMORA_FIELD(bool, IsFlag, "isFlag")
    VELMORA_FIELD(QDateTime, UpdateTime, "updateTime")
    VELMORA_FIELD(bool, Available, "available")
};

using SyncPagedListOfSyncMessageInfo = SyncPagedListOf<SyncMessageInfo>;
using InvokeResultOfSyncPagedListOfSyncMessageInfo = InvokeResultOf<SyncPagedListOfSyncMessageInfo>;

} // namespace velmora

namespace velmora::message {

// Deletes the account's messages guids; later synchronisation pages report them unavailable. The
// answer is how many were deleted (a message deleted before, or unknown, counts 0).
inline void DeleteByClient(QSharedPointer<bool> alive, const int* accountId, const QVector<QUuid>& guids,
    Callback<InvokeResultOfInt32> done)
{
    invoke("message", "DeleteByClient", alive, { { "accountId", accountId }, { "guids", guids } },
        std::move(done));
}

// Sets or clears the account's flag on the message guid; the answer is true. Refused for a message
// the account does not have.
inline void SetFlag(QSharedPointer<bool> alive, const int* accountId, const QUuid* guid, const bool* isFlag,
    Callback<InvokeResultOfBoolean> done)
{
    invoke("message", "SetFlag", alive,
        { { "accountId", accountId }, { "guid", guid }, { "isFlag", isFlag } }, std::move(done));
}

} // namespace velmora::message

// Synchronisation pages of an account's messages, as the template and lesson pages are: the
// messages whose update time lies in the half-open window (begin, end], ordered by update time,
// pageSize rows per page, pageIndex from 1; a null end asks for everything after begin.
namespace velmora::syncdata {

inline void LoadMessageListByAccount(QSharedPointer<bool> alive, const int* accountId, const QDateTime* begin,
    const QDateTime* end, const int* pageIndex, const int* pageSize,
    Callback<InvokeResultOfSyncPagedListOfSyncMessageInfo> done)
{
    invoke("syncdata", "LoadMessageListByAccount", alive,
        { { "accountId", accountId }, { "beginTime", begin }, { "endTime", end }, { "pageIndex", pageIndex },
            { "pageSize", pageSize } },
        std::move(done));
}

} // namespace velmora::syncdata
