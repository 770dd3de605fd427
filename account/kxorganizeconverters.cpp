/*
 * Copies fields of the cloud's organisation, group, member and shared-user records into newly
 * created list items, which lists such as KxOrganizeList then take in. The organisation variants
 * share the organizeUiItemFromGuidAndName template and differ in their source type, plus the
 * position for the account's own organisations. Nothing is remembered or looked up here, so
 * converting one record twice gives two separate items, and keeping duplicates out is left to the
 * receiving list.
 */
#include "account/kxorganizeconverters.h"

KxOrganizeUiItemPtr organizeUiItemFromOrganizeInfo(
    const velmora::SharedPointer<velmora::AccountOrganizeInfo>& info)
{
    KxOrganizeUiItemPtr item = organizeUiItemFromGuidAndName(info);
    // The item has a record even when info is null, so the check guards the reads from info; the
    // position goes into the item's own new record.
    if (info)
        item->record()->postion = info->getPostionName();
    return item;
}

KxOrganizeUiItemPtr organizeUiItemFromGroupInfo(const velmora::SharedPointer<velmora::AccountGroupInfo>& info)
{
    return organizeUiItemFromGuidAndName(info);
}

KxOrganizeUiItemPtr organizeUiItemFromGroupUsers(const velmora::SharedPointer<velmora::GroupUsers>& users)
{
    return organizeUiItemFromGuidAndName(users);
}

KxOrganizeUiItemPtr organizeUiItemFromOrganizeUsers(
    const velmora::SharedPointer<velmora::OrganizeUsersInfo>& users)
{
    return organizeUiItemFromGuidAndName(users);
}

KxGroupUiItemPtr groupUiItemFromGroupInfo(
    const velmora::SharedPointer<velmora::AccountGroupInfo>& info, const QString& organizeName)
{
    auto item = KxGroupUiItemPtr::create();
    auto record = QSharedPointer<KxGroupRecord>::create();
    if (info) {
        record->guid = info->getGuid();
        record->name = info->getName();
        record->parentGuid = info->getOrganizeGuid();
    }
    // Set outside the check, so a group made from a null info still carries the organisation name.
    record->belongOrganizeName = organizeName;
    item->SetRecord(record);
    return item;
}

KxGroupUiItemPtr groupUiItemFromGroupUsers(const velmora::SharedPointer<velmora::GroupUsers>& users)
{
    auto item = KxGroupUiItemPtr::create();
    // parentGuid and belongOrganizeName are not filled on this path and keep their initial values.
    if (users) {
        auto record = QSharedPointer<KxGroupRecord>::create();
        record->guid = users->getGuid();
        record->name = users->getName();
        item->SetRecord(record);
    }
    return item;
}

KxMemberUiItemPtr memberUiItemFromMemberInfo(
    const velmora::SharedPointer<velmora::MemberInfo>& info, const QString& organizeName)
{
    auto item = KxMemberUiItemPtr::create();
    auto record = QSharedPointer<KxMemberRecord>::create();
    if (info) {
        record->id = info->getAccountId();
        record->account = info->getAccount();
        record->name = info->getUserName();
        record->postion = info->getPostionName();
        record->birthday = info->getBirthday();
        record->mobilePhoneNumber = info->getMobilePhoneNumber();
        record->email = info->getEmail();
        record->about = info->getAbout();
        record->subject = info->getSubjectCode();
    }
    record->organizeName = organizeName;
    item->SetRecord(record);
    return item;
}

QList<KxMemberUiItemPtr> memberUiItemsFromMemberInfos(
    const QVector<velmora::SharedPointer<velmora::MemberInfo>>& infos, const QString& organizeName)
{
    // Null entries are kept as items with only organizeName filled in: three infos with the second
    // null give three items, in the same order.
    QList<KxMemberUiItemPtr> items;
    items.reserve(infos.size());
    for (const auto& info : infos)
        items.append(memberUiItemFromMemberInfo(info, organizeName));
    return items;
}

KxMemberUiItemPtr memberUiItemFromShareUser(const velmora::SharedPointer<velmora::ShareUserInfo>& user)
{
    auto item = KxMemberUiItemPtr::create();
    if (user) {
        auto record = QSharedPointer<KxMemberRecord>::create();
        record->id = user->getAccountId();
        record->account = user->getAccount();
        record->name = user->getRealName();
        item->SetRecord(record);
    }
    return item;
}
