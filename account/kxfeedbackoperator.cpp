/*
 * Packs the account id, the contact number and the text into one cloud feedback item and hands it
 * to the service; the operator's message tells how far it got.
 */
#include "account/kxfeedbackoperator.h"

#include "account/kxaccountdetails.h"
#include "platform/cirrolink/feedback.h"

KxFeedbackOperator::KxFeedbackOperator(QObject* parent)
    : KxCirrolinkOperator(parent)
{
}

void KxFeedbackOperator::sendFeedback(QString numer, QString content)
{
    // Tested first, so a refused start changes no message.
    if (!Begin())
        return;
    setMessage(QStringLiteral("sending"));
    velmora::SharedPointer<velmora::FeedbackItem> item;
    velmora::CreateFeedbackItem(item.out());
    item->setAccountId(KxAccountDetails::instance()->accountId());
    item->setPhone(numer);
    item->setContents(content);
    velmora::feedback::Add({}, item,
        Handler<velmora::InvokeResultOfInt32>([this] { setMessage(QStringLiteral("send success!")); }));
}
