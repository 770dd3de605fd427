#pragma once

#include "account/kxgroupuiitem.h"
#include "account/kxmemberuiitem.h"
#include "account/kxorganizeuiitem.h"
#include "platform/cirrolink/account.h"
#include "platform/cirrolink/organize.h"

#include <QList>
#include <QString>
#include <QVector>

// Turn the web API's organisation, group and member records into new list items, each with a new
// record of its own; fields that a record does not carry keep their initial values, selection and
// the shared-user flag start false. A null record gives an item with an empty record.

// An organisation item from any record with a guid and a name (a group outside any organisation,
// a group or an organisation of the shared users).
template <typename Source>
KxOrganizeUiItemPtr organizeUiItemFromGuidAndName(const velmora::SharedPointer<Source>& source)
{
    auto item = KxOrganizeUiItemPtr::create();
    if (source) {
        auto record = QSharedPointer<KxOrganizeRecord>::create();
        record->guid = source->getGuid();
        record->name = source->getName();
        item->SetRecord(record);
    }
    return item;
}

KxOrganizeUiItemPtr organizeUiItemFromOrganizeInfo(
    const velmora::SharedPointer<velmora::AccountOrganizeInfo>& info);
KxOrganizeUiItemPtr organizeUiItemFromGroupInfo(
    const velmora::SharedPointer<velmora::AccountGroupInfo>& info);
KxOrganizeUiItemPtr organizeUiItemFromGroupUsers(const velmora::SharedPointer<velmora::GroupUsers>& users);
KxOrganizeUiItemPtr organizeUiItemFromOrganizeUsers(
    const velmora::SharedPointer<velmora::OrganizeUsersInfo>& users);

KxGroupUiItemPtr groupUiItemFromGroupInfo(
    const velmora::SharedPointer<velmora::AccountGroupInfo>& info, const QString& organizeName);
KxGroupUiItemPtr groupUiItemFromGroupUsers(const velmora::SharedPointer<velmora::GroupUsers>& users);

// organizeName: the organisation under which the member is listed (also for a group's member).
KxMemberUiItemPtr memberUiItemFromMemberInfo(
    const velmora::SharedPointer<velmora::MemberInfo>& info, const QString& organizeName);
QList<KxMemberUiItemPtr> memberUiItemsFromMemberInfos(
    const QVector<velmora::SharedPointer<velmora::MemberInfo>>& infos, const QString& organizeName);
// A shareable user: account id, account and the real name as user name; nothing else.
KxMemberUiItemPtr memberUiItemFromShareUser(const velmora::SharedPointer<velmora::ShareUserInfo>& user);
