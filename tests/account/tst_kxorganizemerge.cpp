/*
 * Checks how a KxOrganizeList is filled and merged from web API records that are built in memory,
 * so no network is involved. The helpers make the records, buildFromDetails turns the account's
 * own organisations and groups into list items, and the test slots feed member lists and shared
 * users into such a list. Items are matched by guid and members by account id, so a merge extends
 * what is there and adds what is not. The order of calls shapes the result: appending keeps the
 * given order, while MergeOrganizeUsers sorts.
 */
#include "account/kxgrouplist.h"
#include "account/kxmemberlist.h"
#include "account/kxorganizeconverters.h"
#include "account/kxorganizelist.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using velmora::SharedPointer;

namespace {
// CreateItem fills the pointer through out(), so an empty pointer has to exist before the call.
template <class T> SharedPointer<T> make()
{
    SharedPointer<T> item;
    velmora::CreateItem(item.out());
    return item;
}

SharedPointer<velmora::AccountOrganizeInfo> organizeInfo(
    const QUuid& guid, const QString& name, const QString& post = {})
{
    auto info = make<velmora::AccountOrganizeInfo>();
    info->setGuid(guid);
    info->setName(name);
    info->setPostionName(post);
    return info;
}

// A null organize guid marks a group that belongs to no organisation; buildFromDetails puts such a
// group at the top level of the list.
SharedPointer<velmora::AccountGroupInfo> groupInfo(
    const QUuid& guid, const QString& name, const QUuid& organize)
{
    auto info = make<velmora::AccountGroupInfo>();
    info->setGuid(guid);
    info->setName(name);
    info->setOrganizeGuid(organize);
    return info;
}

// The account name follows from the id, so id 42 gives acc42, while the user name is passed in
// separately.
SharedPointer<velmora::MemberInfo> memberInfo(int id, const QString& name)
{
    auto info = make<velmora::MemberInfo>();
    info->setAccountId(id);
    info->setAccount(QString("acc%1").arg(id));
    info->setUserName(name);
    return info;
}

// organizeId is set apart from the guid because AddGroupMemberLists goes by both: the tests pass 0
// where the guid names an organisation and 1 where it is to be taken as a group's.
SharedPointer<velmora::MemberListInfo> memberList(const QUuid& guid, int organizeId, const QList<int>& ids)
{
    auto list = make<velmora::MemberListInfo>();
    list->setGuid(guid);
    list->setOrganizeId(organizeId);
    QVector<SharedPointer<velmora::MemberInfo>> members;
    for (int id : ids)
        members << memberInfo(id, QString("成员%1").arg(id));
    list->setMemberList(members);
    return list;
}

// Real names start with 用户 where memberList uses 成员, so a check on a name also shows which kind of
// record the member came from.
QVector<SharedPointer<velmora::ShareUserInfo>> shareUsers(const QList<int>& ids)
{
    QVector<SharedPointer<velmora::ShareUserInfo>> users;
    for (int id : ids) {
        auto user = make<velmora::ShareUserInfo>();
        user->setAccountId(id);
        user->setAccount(QString("acc%1").arg(id));
        user->setRealName(QString("用户%1").arg(id));
        users << user;
    }
    return users;
}

SharedPointer<velmora::GroupUsers> groupUsers(const QUuid& guid, const QString& name, const QList<int>& ids)
{
    auto group = make<velmora::GroupUsers>();
    group->setGuid(guid);
    group->setName(name);
    group->setUsers(shareUsers(ids));
    return group;
}

// ids are the users placed directly in the organisation. Each entry of groups brings its own
// users, and one account may appear in both, as 12 does in signIn.
SharedPointer<velmora::OrganizeUsersInfo> organizeUsers(const QUuid& guid, const QString& name,
    const QList<int>& ids, const QVector<SharedPointer<velmora::GroupUsers>>& groups = {})
{
    auto organize = make<velmora::OrganizeUsersInfo>();
    organize->setGuid(guid);
    organize->setName(name);
    organize->setUsers(shareUsers(ids));
    organize->setGroupUsers(groups);
    return organize;
}

// The names come in the current row order, so comparing them checks the sorting as well as the
// contents.
QStringList organisationNames(const KxOrganizeList& list)
{
    QStringList names;
    for (const auto& item : list.items())
        names << item->organizeName();
    return names;
}

QVector<int> memberIds(const KxMemberList* list)
{
    return list->GetAccountIds();
}

const QUuid kSchool("{10000000-0000-0000-0000-000000000001}");
const QUuid kCollege("{10000000-0000-0000-0000-000000000002}");
const QUuid kLoneGroup("{20000000-0000-0000-0000-000000000001}");
const QUuid kMaths("{20000000-0000-0000-0000-000000000002}");
const QUuid kPhysics("{20000000-0000-0000-0000-000000000003}");
// buildFromDetails does not add this guid, so an item found under it must have been made by a
// merge.
const QUuid kStranger("{30000000-0000-0000-0000-000000000001}");
} // namespace

// The organisation lists built and merged from the web API's records.
class TestKxOrganizeMerge : public QObject {
    Q_OBJECT
    TestSupport::WarningRecorder warnings;

    // The account's list as a sign-in builds it from the detailed information.
    void buildFromDetails(KxOrganizeList& list)
    {
        auto details = make<velmora::AccountDetailedInfo>();
        details->setOrganizeList(
            { organizeInfo(kSchool, "第一中学", "教师"), organizeInfo(kCollege, "安定学院") });
        // 物理组 is given ahead of 数学组, the reverse of their pinyin order, so signIn can tell a
        // sorted group list from an untouched one.
        details->setGroupList({ groupInfo(kLoneGroup, "教研小组", QUuid()),
            groupInfo(kPhysics, "物理组", kSchool), groupInfo(kMaths, "数学组", kSchool) });
        for (const auto& info : details->getOrganizeList())
            list.Append(organizeUiItemFromOrganizeInfo(info));
        // The organisations have to be in the list by now, because a group looks up its parent by
        // guid. A group whose organisation is not found is left out silently.
        for (const auto& info : details->getGroupList()) {
            if (info->getOrganizeGuid().isNull()) {
                list.Append(organizeUiItemFromGroupInfo(info));
            } else if (const auto organize = list.FindOrganizeItem(info->getOrganizeGuid())) {
                // The record holds just the organisation's guid, so the name the group displays as
                // its owner is taken from the item found.
                organize->AddGroup(groupUiItemFromGroupInfo(info, organize->organizeName()));
            }
        }
    }

private slots:
    void init() { warnings.clear(); }
    // A test also fails when a warning was recorded while it ran, even if its own checks passed.
    void cleanup() { QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n'))); }

    void converters()
    {
        const auto organize = organizeUiItemFromOrganizeInfo(organizeInfo(kSchool, "第一中学", "校长"));
        QCOMPARE(organize->organizeGuid(), kSchool);
        QCOMPARE(organize->organizeName(), QString("第一中学"));
        QCOMPARE(organize->organizePostion(), QString("校长"));
        QCOMPARE(organize->isSharedUser(), false);

        const auto group = groupUiItemFromGroupInfo(groupInfo(kMaths, "数学组", kSchool), "第一中学");
        QCOMPARE(group->groupGuid(), kMaths);
        QCOMPARE(group->record()->parentGuid, kSchool);
        QCOMPARE(group->belongOrganizeName(), QString("第一中学"));

        auto info = memberInfo(42, "李老师");
        info->setPostionName("组长");
        info->setBirthday(QDateTime(QDate(1980, 5, 6), QTime(7, 8, 9)));
        info->setMobilePhoneNumber("139");
        info->setEmail("li@example.org");
        info->setAbout("about");
        info->setSubjectCode("WL");
        const auto member = memberUiItemFromMemberInfo(info, "第一中学");
        QCOMPARE(member->accountId(), 42);
        QCOMPARE(member->accountName(), QString("acc42"));
        QCOMPARE(member->userName(), QString("李老师"));
        QCOMPARE(member->postionName(), QString("组长"));
        QCOMPARE(member->birthday(), QDateTime(QDate(1980, 5, 6), QTime(7, 8, 9)));
        QCOMPARE(member->mobilePhoneNumber(), QString("139"));
        QCOMPARE(member->email(), QString("li@example.org"));
        QCOMPARE(member->about(), QString("about"));
        // The record keeps the raw code WL, while subjectCode() on the item returns the subject's
        // readable name.
        QCOMPARE(member->record()->subject, QString("WL"));
        QCOMPARE(member->subjectCode(), QString("物理"));
        QCOMPARE(member->belongOrganizeName(), QString("第一中学"));
        QCOMPARE(member->isSelected(), false);

        // A shared user's record is given no post, birthday or organisation here, and the item has
        // to show that as empty strings and an invalid date.
        const auto shared = memberUiItemFromShareUser(shareUsers({ 7 }).first());
        QCOMPARE(shared->accountId(), 7);
        QCOMPARE(shared->userName(), QString("用户7"));
        QCOMPARE(shared->postionName(), QString());
        QCOMPARE(shared->belongOrganizeName(), QString());
        QVERIFY(!shared->birthday().isValid());

        // Ids 3 and 1 go in out of order to show that the conversion keeps the given order and
        // does not sort.
        const auto many = memberUiItemsFromMemberInfos({ memberInfo(3, "c"), memberInfo(1, "a") }, "X");
        QCOMPARE(many.size(), 2);
        QCOMPARE(many.at(0)->accountId(), 3);
        QCOMPARE(many.at(1)->belongOrganizeName(), QString("X"));
    }

    void signIn()
    {
        KxOrganizeList list;
        // The tester watches the model's signals and row counts through every later change and
        // reports a broken one as a test failure. It is declared after the list so that it is
        // destroyed first.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        buildFromDetails(list);
        // This is still the order of appending; sorted, 安定学院 would come first.
        QCOMPARE(organisationNames(list), (QStringList { "第一中学", "安定学院", "教研小组" }));
        QCOMPARE(list.FindOrganizeItem(kLoneGroup)->isSharedUser(), false);

        // the member query
        list.AddOrganizeMemberLists({ memberList(kSchool, 0, { 5, 3, 5 }), memberList(kStranger, 0, { 9 }) });
        // The same guid can be read in two ways. kMaths with organizeId 1 is found as a group, and
        // kCollege with 0 fills the organisation itself. kSchool with 1 matches no group, so
        // account 8 must not turn up among the school's members.
        list.AddGroupMemberLists({ memberList(kMaths, 1, { 3, 4 }), memberList(kSchool, 1, { 8 }),
            memberList(kCollege, 0, { 6 }) });
        // The ids 5, 3, 5 end as 5, 3: a repeated account is dropped and the first one keeps its
        // place. The item is held on to here, so the later checks also prove that merges change it
        // in place and do not replace it.
        const auto school = list.FindOrganizeItem(kSchool);
        QCOMPARE(memberIds(school->memberList()), (QVector<int> { 5, 3 }));
        QCOMPARE(school->memberList()->items().at(0)->belongOrganizeName(), QString("第一中学"));
        const auto maths = school->FindGroupItem(kMaths);
        QCOMPARE(memberIds(maths->memberList()), (QVector<int> { 3, 4 }));
        QCOMPARE(maths->memberList()->items().at(0)->belongOrganizeName(), QString("第一中学"));
        QCOMPARE(memberIds(list.FindOrganizeItem(kCollege)->memberList()), QVector<int> { 6 });

        // the shared users of the account's organisations
        list.MergeGroupUsers(
            { groupUsers(kSchool, "第一中学", { 3, 10 }), groupUsers(kStranger, "外校", { 11 }) });
        // Merging 3 and 10 into 5, 3 adds just 10 at the end. MergeGroupUsers does not sort the
        // members, or 3 would stand before 5.
        QCOMPARE(memberIds(school->memberList()), (QVector<int> { 5, 3, 10 }));
        QCOMPARE(school->isSharedUser(), false);
        // An unknown guid makes a new item, marked as shared, whereas the account's own school
        // keeps its mark. Its first member is 用户11, so the earlier member list with account 9 left
        // nothing behind for this guid.
        QCOMPARE(list.FindOrganizeItem(kStranger)->isSharedUser(), true);
        QCOMPARE(
            list.FindOrganizeItem(kStranger)->memberList()->items().at(0)->userName(), QString("用户11"));

        // One record reaches three member lists: 12 joins the school, 13 and 12 join 物理组, and 4
        // and 14 meet the 3 and 4 already in 数学组, giving 3, 4, 14.
        list.MergeOrganizeUsers({ organizeUsers(kSchool, "第一中学", { 12 },
            { groupUsers(kPhysics, "物理组", { 13, 12 }), groupUsers(kMaths, "数学组", { 4, 14 }) }) });
        QCOMPARE(organisationNames(list), (QStringList { "安定学院", "第一中学", "教研小组", "外校" }));
        QCOMPARE(school->groupList()->items().size(), 2);
        QCOMPARE(school->groupList()->items().at(0)->groupName(), QString("数学组"));
        QCOMPARE(memberIds(maths->memberList()), (QVector<int> { 3, 4, 14 }));
        for (const KxMemberList* members :
            { school->memberList(), maths->memberList(), school->FindGroupItem(kPhysics)->memberList() }) {
            QStringList names;
            for (const auto& member : members->items())
                names << member->userName();
            QStringList sorted = names;
            // The expected order comes from KxCollatorSort's own collator, so this proves that the
            // lists are sorted by it, not that its order is right.
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return KxCollatorSort::chineseCollator().compare(a, b) < 0;
            });
            QCOMPARE(names, sorted);
        }
    }

    void organisationUsers()
    {
        KxOrganizeList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        buildFromDetails(list);
        const QUuid newOrganisation = QUuid::createUuid();
        const QUuid newGroup = QUuid::createUuid();
        // The same group guid is used twice inside the new organisation and once inside the known
        // school, to show that groups are looked up within their organisation and not across the
        // list.
        list.MergeOrganizeUsers(
            { organizeUsers(newOrganisation, "阿城中学", { 1, 2 },
                  { groupUsers(newGroup, "语文组", { 2, 3 }), groupUsers(newGroup, "语文组", { 3 }) }),
                organizeUsers(kSchool, "第一中学", { 4 }, { groupUsers(newGroup, "新组", { 5 }) }) });

        const auto added = list.FindOrganizeItem(newOrganisation);
        QVERIFY(added);
        QCOMPARE(added->isSharedUser(), true);
        QCOMPARE(memberIds(added->memberList()), (QVector<int> { 1, 2 }));
        // every group entry of a new organisation becomes a group, as the record lists them
        QCOMPARE(added->groupList()->items().size(), 2);
        const auto school = list.FindOrganizeItem(kSchool);
        QCOMPARE(school->isSharedUser(), false);
        // The school had 物理组 and 数学组, and the unknown group is added as a third.
        QCOMPARE(school->groupList()->items().size(), 3);
        QVERIFY(school->FindGroupItem(newGroup));
        // A group made from shared users carries no parent guid, unlike one converted from an
        // AccountGroupInfo, so code that needs the owner cannot rely on this field.
        QVERIFY(school->FindGroupItem(newGroup)->record()->parentGuid.isNull());
        QCOMPARE(organisationNames(list).first(), QString("阿城中学"));
    }

    // Only MergeOrganizeUsers sorts the organisations, and it does so even when it is given
    // nothing. MergeGroupUsers with an empty list leaves the order of appending as it was.
    void emptyMergesStillSort()
    {
        KxOrganizeList list;
        buildFromDetails(list);
        list.MergeGroupUsers({});
        QCOMPARE(organisationNames(list), (QStringList { "第一中学", "安定学院", "教研小组" }));
        list.MergeOrganizeUsers({});
        QCOMPARE(organisationNames(list), (QStringList { "安定学院", "第一中学", "教研小组" }));
    }

    void searchLeavesGroupOnlyOrganisationsLast()
    {
        KxOrganizeList search;
        QAbstractItemModelTester tester(&search, QAbstractItemModelTester::FailureReportingMode::QtTest);
        search.MergeOrganizeUsers(
            { organizeUsers(kSchool, "第一中学", { 1 }), organizeUsers(kCollege, "安定学院", { 2 }) });
        // 阿尔法组 would sort ahead of 安定学院, yet it must stay last because this call appends without
        // sorting. For the school, 4 is new and 1 is known, so 1 becomes 1, 4.
        search.MergeGroupUsers(
            { groupUsers(kLoneGroup, "阿尔法组", { 3 }), groupUsers(kSchool, "第一中学", { 4, 1 }) });
        QCOMPARE(organisationNames(search), (QStringList { "安定学院", "第一中学", "阿尔法组" }));
        QCOMPARE(memberIds(search.FindOrganizeItem(kSchool)->memberList()), (QVector<int> { 1, 4 }));
        QCOMPARE(search.FindOrganizeItem(kLoneGroup)->isSharedUser(), true);
    }

    // Each list holds one null pointer, which differs from an empty list: the loop body is reached
    // and has to pass over the entry. The row count stays at the three items of buildFromDetails.
    void nullRecordsAreSkipped()
    {
        KxOrganizeList list;
        buildFromDetails(list);
        list.AddOrganizeMemberLists({ SharedPointer<velmora::MemberListInfo>() });
        list.AddGroupMemberLists({ SharedPointer<velmora::MemberListInfo>() });
        list.MergeGroupUsers({ SharedPointer<velmora::GroupUsers>() });
        list.MergeOrganizeUsers({ SharedPointer<velmora::OrganizeUsersInfo>() });
        QCOMPARE(list.rowCount(), 3);
        // A null record still yields an item, whose account id of -1 tells it from a real account.
        QCOMPARE(memberUiItemFromShareUser({})->accountId(), -1);
    }
};

QTEST_MAIN(TestKxOrganizeMerge)
#include "tst_kxorganizemerge.moc"
