#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"

#include <QString>

// Feedback of the users to the cloud service.
namespace velmora {

class FeedbackItem : public Item {
public:
    VELMORA_FIELD(int, AccountId, "accountId")
    // How to reach the user again; the web API does not check its form.
    VELMORA_FIELD(QString, Phone, "phone")
    VELMORA_FIELD(QString, Contents, "contents")
};
inline long CreateFeedbackItem(FeedbackItem** item)
{
    return CreateItem(item);
}

} // namespace velmora

namespace velmora::feedback {

// Keeps the item's text for the item's account; the answer is the feedback's number.
inline void Add(
    QSharedPointer<bool> alive, SharedPointer<FeedbackItem> item, Callback<InvokeResultOfInt32> done)
{
    invoke("feedback", "Add", alive, { { "item", item } }, std::move(done));
}

} // namespace velmora::feedback
