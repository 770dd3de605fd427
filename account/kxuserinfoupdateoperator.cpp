/*
 * Copies the profile page's values into one client item, sends it, and writes the same values into
 * the account details only when the handler given to the request runs. Only the item gets
 * converted codes; the handler works with the captured page values, so nothing has to be converted
 * back.
 */
#include "account/kxuserinfoupdateoperator.h"

#include "account/kxaccountdetails.h"
#include "account/kxaccountlabels.h"
#include "account/kxlessonlabels.h"
#include "account/kxorganizelist.h"
#include "platform/cirrolink/account.h"

KxUserInfoUpdateOperator::KxUserInfoUpdateOperator(QObject* parent)
    : KxCirrolinkOperator(parent)
{
}

void KxUserInfoUpdateOperator::updateUserInfo(QString sex, QDateTime birthDay, QString subjectCode,
    QString postionName, QString email, QString about, QString title, int seniority, QString stage)
{
    if (!Begin())
        return;
    KxAccountDetails* details = KxAccountDetails::instance();
    const int accountId = details->accountId();
    // Read once before sending: the current organisation may change while the request runs, and
    // the position must still go to the organisation it was sent for.
    const QUuid organizeGuid = details->currentOrganizeGuid();
    velmora::SharedPointer<velmora::AccountClientItem> item;
    velmora::CreateAccountClientItem(item.out());
    item->setAbout(about);
    item->setBirthDay(birthDay);
    item->setEmail(email);
    item->setOrganizeGuid(organizeGuid);
    item->setPostionName(postionName);
    item->setSex(labelToSex(sex));
    item->setSubjectCode(labelToSubjectCode(subjectCode));
    item->setLearnStage(labelToTeachersStage(stage));
    item->setProfessionalTitles(labelToJobTitle(title));
    item->setSeniority(seniority);
    // The details take the labels as the page showed them, and the organisation that was sent.
    velmora::account::UpdateForClient({}, &accountId, item, Handler<velmora::InvokeResultOfInt32>([=] {
        details->setAbout(about);
        details->setBirthday(birthDay);
        details->setEmail(email);
        details->setSex(sex);
        details->setSubject(subjectCode);
        details->setCurrentOrganizeGuid(organizeGuid);
        // The list may hold no such organisation by now; then only the position is left out and
        // the remaining values are still stored.
        if (const KxOrganizeUiItemPtr organize = details->organizeList()->FindOrganizeItem(organizeGuid))
            organize->setOrganizePostion(postionName);
        details->setSeniorityAge(seniority);
        details->setStage(stage);
        details->setTitle(title);
    }));
}
