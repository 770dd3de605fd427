#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"

#include <QString>
#include <QUuid>
#include <QVector>

// The evaluation records of lessons: the material and record archives an account registers for a
// lesson after it uploaded them through the transfer library.
namespace velmora {

// The material of an evaluation record: the lesson's material configuration.
class EvaluationResourceItem : public Item {
public:
    // The material configuration, compact JSON text.
    VELMORA_FIELD(QString, Contents, "contents")
};
inline long CreateEvaluationResourceItem(EvaluationResourceItem** item)
{
    return CreateItem(item);
}

} // namespace velmora

namespace velmora::evaluationinfo {

// Registers the uploaded material archive fileId (and the item's contents) as the material of the
// account's evaluation record of the lesson, making the record when the account has none; the
// answer is the record's guid. Refused when the lesson is not registered, when the account did not
// create it, or when the file store holds no file fileId.
inline void SetResource(QSharedPointer<bool> alive, const int* accountId, const QUuid* courseId,
    const QUuid* fileId, SharedPointer<EvaluationResourceItem> item, Callback<InvokeResultOfGuid> done)
{
    invoke("evaluationinfo", "SetResource", alive,
        { { "accountId", accountId }, { "courseId", courseId }, { "fileId", fileId }, { "item", item } },
        std::move(done));
}
// Registers the uploaded record archive fileId under the record name as the record of the account's
// evaluation record of the lesson (made when missing); the answer is the record's guid. Refused as
// SetResource is.
inline void SetRecord(QSharedPointer<bool> alive, const int* accountId, const QUuid* courseId,
    const QString* name, const QUuid* fileId, const QUuid* organizeId, Callback<InvokeResultOfGuid> done)
{
    invoke("evaluationinfo", "SetRecord", alive,
        { { "accountId", accountId }, { "courseId", courseId }, { "name", name }, { "fileId", fileId },
            { "organizeId", organizeId } },
        std::move(done));
}

// Shares the evaluation record recordId with the accounts: each must belong to an organisation or a
// group of the caller (else refused with 403), and the record must be the caller's. The lesson and
// its record then come into each account's lesson pages as a lesson of the caller, and each account
// gets a message about it. The answer is true.
inline void Share(QSharedPointer<bool> alive, const QUuid* recordId, const QVector<int>& accountIds,
    Callback<InvokeResultOfBoolean> done)
{
    invoke("evaluationinfo", "Share", alive, { { "recordId", recordId }, { "accountIds", accountIds } },
        std::move(done));
}

} // namespace velmora::evaluationinfo
