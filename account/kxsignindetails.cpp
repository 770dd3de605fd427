/*
 * Turns the cloud's detailed account answer into what the program works with: the details object
 * takes the profile through its setters, the given list takes organisations and groups, and a
 * member query is built from the ids of both. Neither function sends a request or calls a save
 * itself.
 */
#include "account/kxsignindetails.h"

#include "account/kxaccountdetails.h"
#include "account/kxaccountlabels.h"
#include "account/kxlessonlabels.h"
#include "account/kxorganizeconverters.h"
#include "account/kxorganizelist.h"

void fillAccountDetails(KxAccountDetails* details, const velmora::AccountDetailedInfo& info,
    const QString& account, const QString& password, KxOrganizeList* list)
{
    details->setAccount(account);
    details->setPassword(password);
    details->setAbout(info.getAbout());
    // No birthday stays none: today in its place would go back to the cloud with the next profile save.
    details->setBirthday(info.getBirthday());
    details->setEmail(info.getEmail());
    details->setIsMobilePhoneBinding(info.getIsMobilePhoneBinded());
    details->setIsPrivate(info.getIsPrivate());
    details->setMobilePhoneNumber(info.getMobilePhoneNumber());
    details->setPortraitUrl(QUrl(info.getPortraitUrl()));
    details->setRealName(info.getRealName());
    details->setSeniorityAge(info.getSeniority());
    // Stage, title, sex and subject arrive as codes and are stored as label text. The profile
    // update converts such labels back to codes before sending, so the conversions of both
    // directions have to stay in step.
    details->setStage(teachersStageToLabel(info.getLearnStage()));
    details->setTitle(jobTitleToLabel(info.getProfessionalTitles()));
    details->setSex(sexToLabel(info.getSex()));
    details->setSubject(subjectCodeToLabel(info.getSubjectCode()));
    const auto organizations = info.getOrganizeList();
    if (!organizations.isEmpty() && organizations.first())
        details->setCurrentOrganizeGuid(organizations.first()->getGuid());

    // Organisations go in before the groups, because the group loop looks up each group's
    // organisation in this list; in the reverse order it would not find the ones added here.
    for (const auto& organization : organizations)
        list->Append(organizeUiItemFromOrganizeInfo(organization));
    for (const auto& group : info.getGroupList()) {
        if (!group)
            continue;
        if (group->getOrganizeGuid().isNull()) {
            list->Append(organizeUiItemFromGroupInfo(group));
            continue;
        }
        // A group of an organisation the account is not in has no place in its list.
        if (const KxOrganizeUiItemPtr organization = list->FindOrganizeItem(group->getOrganizeGuid()))
            organization->AddGroup(groupUiItemFromGroupInfo(group, organization->organizeName()));
    }
}

velmora::SharedPointer<velmora::AccountQueryMemberInfo> memberQueryFor(
    const velmora::AccountDetailedInfo& info)
{
    QVector<QUuid> organizations;
    // A null entry becomes a null id instead of being skipped, so position n of the query still
    // matches position n of the information. The groups below follow the same rule.
    for (const auto& organization : info.getOrganizeList())
        organizations.append(organization ? organization->getGuid() : QUuid());
    QVector<QUuid> groups;
    for (const auto& group : info.getGroupList())
        groups.append(group ? group->getGuid() : QUuid());
    if (groups.isEmpty())
        groups.append(QUuid());
    velmora::SharedPointer<velmora::AccountQueryMemberInfo> query;
    velmora::CreateAccountQueryMemberInfo(query.out());
    query->setOrganizeList(organizations);
    query->setGroupList(groups);
    return query;
}
