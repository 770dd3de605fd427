/*
 * Exercises the member, group and organisation list models on items built in memory, with no cloud
 * or database. The tests cover selection across nested lists, the recipients derived from them,
 * sorting, lookups, change signals and the JSON form. Several lists are watched by
 * QAbstractItemModelTester, which fails a test when a model breaks the rules for announcing its
 * changes. Two things are shared between tests: the picked members held by the KxAccountDetails
 * instance, which are cleared before each test, and the warning recorder, which must be empty
 * after it.
 */
#include "account/kxaccountdetails.h"
#include "account/kxgrouplist.h"
#include "account/kxmemberlist.h"
#include "account/kxorganizelist.h"
#include "account/registeraccountlisttypes.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Each call makes a new item and record, so two members with the same id are different objects
// that agree only in their account id. Many tests below depend on that.
KxMemberUiItemPtr member(int accountId, const QString& name = QString(), const QString& account = QString())
{
    auto item = KxMemberUiItemPtr::create();
    auto record = QSharedPointer<KxMemberRecord>::create();
    record->id = accountId;
    record->name = name;
    record->account = account;
    item->SetRecord(record);
    return item;
}

// The default guid is evaluated on each call, so organisations differ unless a test passes the
// same guid twice.
KxOrganizeUiItemPtr organisation(const QString& name, const QUuid& guid = QUuid::createUuid())
{
    auto item = KxOrganizeUiItemPtr::create();
    auto record = QSharedPointer<KxOrganizeRecord>::create();
    record->guid = guid;
    record->name = name;
    item->SetRecord(record);
    return item;
}

KxGroupUiItemPtr group(const QString& name, const QUuid& guid = QUuid::createUuid())
{
    auto item = KxGroupUiItemPtr::create();
    item->setGroupGuid(guid);
    item->setGroupName(name);
    return item;
}

// Gives "user/account", the form used in the sorting data. A member without an account name keeps
// the slash, as in "李/".
QStringList userNames(const KxMemberList* list)
{
    QStringList names;
    for (const auto& item : list->items())
        names << item->userName() + '/' + item->accountName();
    return names;
}

// An organisation that lists account 7 itself and in two of its groups; a second organisation that
// lists it too, and account 8 elsewhere.
struct SelectionFixture {
    KxOrganizeList list;
    // Account 7 gets four separate items. If the lists shared one item, a walk that flips each
    // listing would flip it four times and leave it unchanged.
    KxMemberUiItemPtr inOrganisation = member(7, "甲");
    KxMemberUiItemPtr inGroupA = member(7, "甲");
    KxMemberUiItemPtr inGroupB = member(7, "甲");
    KxMemberUiItemPtr inOtherOrganisation = member(7, "甲");
    KxMemberUiItemPtr bystander = member(8, "乙");
    KxOrganizeUiItemPtr school = organisation("一中");
    KxGroupUiItemPtr groupA = group("A");
    KxGroupUiItemPtr groupB = group("B");

    SelectionFixture()
    {
        // The order fixes the rows that selectionWalks() checks: this member is row 0 and the
        // bystander row 1.
        school->AddMember(inOrganisation);
        school->AddMember(bystander);
        groupA->AddMember(inGroupA);
        groupB->AddMember(inGroupB);
        school->AddGroup(groupA);
        school->AddGroup(groupB);
        auto other = organisation("二中");
        other->AddMember(inOtherOrganisation);
        list.Append(school);
        list.Append(other);
    }

    // The order must match the "expected" column of selectionWalks_data().
    QList<bool> states() const
    {
        return { inOrganisation->isSelected(), inGroupA->isSelected(), inGroupB->isSelected(),
            inOtherOrganisation->isSelected(), bystander->isSelected() };
    }
};
} // namespace

class TestKxOrganizeList : public QObject {
    Q_OBJECT
    TestSupport::WarningRecorder warnings;

private slots:
    void initTestCase()
    {
        // metatypesAreRegistered() depends on this call.
        registerAccountListTypes();
        // The spies on layoutChanged record its arguments only when their types are known.
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    }
    void init()
    {
        // The instance outlives a test, so picks from one data row would otherwise be marked in
        // the next.
        KxAccountDetails::instance()->selectedMemberList()->Clear();
        warnings.clear();
    }
    // A warning fails the test even when its own checks have passed.
    void cleanup() { QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n'))); }

    void selectionWalks_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<int>("accountId");
        QTest::addColumn<QList<bool>>(
            "expected"); // organisation, group A, group B, other organisation, bystander
        // The bystander is account 8, so it stays unselected in both patterns.
        const QList<bool> all7 { true, true, true, true, false };
        const QList<bool> none { false, false, false, false, false };
        QTest::newRow("changeSelectedState flips every listing") << "state" << 7 << all7;
        QTest::newRow("changeSelectedState twice restores") << "state,state" << 7 << none;
        QTest::newRow("picked members are marked") << "pick,mark" << 7 << all7;
        // Marking sets the state while toggling flips it; a second toggle in this place would undo
        // the first.
        QTest::newRow("marking twice keeps them marked") << "pick,mark,mark" << 7 << all7;
        QTest::newRow("toggling the picked flips them") << "pick,toggle" << 7 << all7;
        QTest::newRow("clearing unselects everything") << "pick,mark,clear" << 7 << none;
        QTest::newRow("an unknown id changes nothing") << "state" << 99 << none;
    }

    void selectionWalks()
    {
        QFETCH(QString, walk);
        QFETCH(int, accountId);
        SelectionFixture f;
        // Both spies are made after the fixture is filled, so they see just the signals of the
        // walk.
        QSignalSpy groupAChanges(f.groupA->memberList(), &QAbstractItemModel::dataChanged);
        QSignalSpy organisationChanges(f.school->memberList(), &QAbstractItemModel::dataChanged);
        for (const QString& step : walk.split(',')) {
            // Passes a new item, not one from the lists, so the match has to be made by account
            // id.
            if (step == "state")
                f.list.changeSelectedState(QVariant::fromValue(member(accountId)));
            else if (step == "pick")
                KxAccountDetails::instance()->selectedMemberList()->Add(member(accountId));
            else if (step == "mark")
                f.list.MarkSelectedMembers();
            else if (step == "toggle")
                f.list.ToggleSelectedMembers();
            else if (step == "clear")
                f.list.ClearSelection();
        }
        QTEST(f.states(), "expected");
        // Every walk over a list announces all its rows, found or not.
        QVERIFY(groupAChanges.count() >= 1);
        // Arguments 0 and 1 are the first and last changed index. Rows 0 to 1 are both members of
        // the organisation, and the range is the same for the unknown id 99.
        QCOMPARE(organisationChanges.last().at(0).toModelIndex().row(), 0);
        QCOMPARE(organisationChanges.last().at(1).toModelIndex().row(), 1);
    }

    // The share dialog's colleagues: never the teacher herself, each other account once (under
    // its first group, else its organisation), nothing empty shown.
    void recipientsListEachColleagueOnce_data()
    {
        QTest::addColumn<int>("self");
        QTest::addColumn<QString>("expected");
        // Without account 7 both groups and the second organisation are empty, so they disappear
        // and just the bystander is left.
        QTest::newRow("the teacher in the school and two groups") << 7 << "一中: 乙";
        // Account 7 is listed four times but shown once, under group A. Group B and 二中 then have
        // nobody left to show and are dropped.
        QTest::newRow("a colleague of the school and two groups") << 8 << "一中: [A: 甲]";
        QTest::newRow("an account listed nowhere") << 99 << "一中: 乙 [A: 甲]";
    }

    void recipientsListEachColleagueOnce()
    {
        QFETCH(int, self);
        SelectionFixture f;
        // Selected before the copy is made, so the test can see whether the state comes along.
        f.bystander->setIsSelected(true);
        // The caller owns the returned list. It must have no parent, or both the parent and this
        // pointer would delete it.
        std::unique_ptr<KxOrganizeList> recipients(f.list.RecipientsFor(self));
        QVERIFY(!recipients->parent());
        QStringList shown;
        for (const KxOrganizeUiItemPtr& organize : recipients->items()) {
            QStringList parts;
            for (const KxMemberUiItemPtr& m : organize->memberList()->items())
                parts << m->userName();
            for (const KxGroupUiItemPtr& g : organize->groupList()->items()) {
                QStringList names;
                for (const KxMemberUiItemPtr& m : g->memberList()->items())
                    names << m->userName();
                parts << "[" + g->groupName() + ": " + names.join(',') + "]";
            }
            shown << organize->organizeName() + ": " + parts.join(' ');
        }
        QTEST(shown.join(" | "), "expected");

        // The copies carry the selection, and a choice among them leaves the account's own list.
        if (self == 7) {
            // Safe to take first() for account 7, but not for account 8, where the organisation
            // shows no direct members.
            const KxMemberUiItemPtr offered = recipients->items().first()->memberList()->items().first();
            QVERIFY(offered->isSelected());
            QVERIFY(offered != f.bystander);
            // Hands in the copied item itself; the original must stay selected although both have
            // the same account id.
            recipients->changeSelectedState(QVariant::fromValue(offered));
            QVERIFY(!offered->isSelected());
            QVERIFY(f.bystander->isSelected());
        }
    }

    // Both variants point to account 7, one as a plain QObject pointer and one as a number, but
    // neither holds a KxMemberUiItemPtr, so nothing is selected.
    void selectionIgnoresOtherVariants()
    {
        SelectionFixture f;
        f.list.changeSelectedState(QVariant::fromValue<QObject*>(f.inOrganisation.data()));
        f.list.changeSelectedState(QVariant(7));
        QCOMPARE(f.states(), (QList<bool> { false, false, false, false, false }));
    }

    void duplicatesByAccountId()
    {
        KxMemberList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy counted(&list, &KxMemberList::selectedCountChanged);
        list.Add(member(1, "a"));
        // Refused because of the id, although the name differs: no row is inserted and no count
        // signal is sent.
        list.Add(member(1, "another a"));
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(counted.count(), 0);

        // A selected item whose id is already listed adds no row but raises the selected count to
        // 1.
        auto picked = member(1);
        picked->setIsSelected(true);
        list.changeSelectedMember(QVariant::fromValue(picked));
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.selectedCount(), 1);

        auto stranger = member(2);
        list.changeSelectedMember(QVariant::fromValue(stranger)); // unselected and not listed
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.selectedCount(), 1);

        // The state of the item passed in decides: unselected means remove the row with this id,
        // even though it is a different object from the one picked.
        list.changeSelectedMember(QVariant::fromValue(member(1))); // unselected: leaves the pick
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(list.selectedCount(), 0);

        // The repeated 3 is dropped and the first one keeps its place.
        list.AddMembers({ member(3), member(4), member(3) });
        QCOMPARE(list.GetAccountIds(), (QVector<int> { 3, 4 }));
        list.changeMember(QVariant::fromValue(member(3)));
        QCOMPARE(list.GetAccountIds(), QVector<int> { 4 });
        // The count is 1 for the one row left, although the test never selected member 4.
        QCOMPARE(list.selectedCount(), 1);
        QCOMPARE(list.IndexOfAccountId(3), -1);
    }

    void sortByCollator_data()
    {
        QTest::addColumn<QStringList>("names"); // user name/account name
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QStringList() << QStringList();
        QTest::newRow("one") << QStringList { "王/w" } << QStringList { "王/w" };
        // Comparing character codes would give 张, 李, 王, 阿. The expected order follows the pinyin:
        // a, li, wang, zhang.
        QTest::newRow("pinyin order") << QStringList { "张三/z", "李四/l", "王五/w", "阿姨/a" }
                                      << QStringList { "阿姨/a", "李四/l", "王五/w", "张三/z" };
        // The three members named 王 are ordered by account name, after 李.
        QTest::newRow("ties by account name") << QStringList { "王/c", "王/a", "李/x", "王/b" }
                                              << QStringList { "李/x", "王/a", "王/b", "王/c" };
        QTest::newRow("sorted stays sorted") << QStringList { "a/1", "b/2", "c/3", "d/4", "e/5" }
                                             << QStringList { "a/1", "b/2", "c/3", "d/4", "e/5" };
        QTest::newRow("reversed") << QStringList { "e/5", "d/4", "c/3", "b/2", "a/1" }
                                  << QStringList { "a/1", "b/2", "c/3", "d/4", "e/5" };
    }

    void sortByCollator()
    {
        QFETCH(QStringList, names);
        KxMemberList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Each name needs its own id, because Add() refuses an id that is already listed.
        int id = 0;
        for (const QString& name : names)
            list.Add(member(++id, name.section('/', 0, 0), name.section('/', 1)));
        // Taken before the sort. For the empty list the index is invalid, and the checks that use
        // it are skipped.
        QPersistentModelIndex first(list.index(0));
        const QString firstName = first.isValid()
            ? first.data(KxMemberList::MemberItemRole).value<QObject*>()->property("userName").toString()
            : QString();
        QSignalSpy layouts(&list, &QAbstractItemModel::layoutChanged);
        list.Sort();
        QTEST(userNames(&list), "expected");
        // Two or more members announce one layout change, even if they were already in order; none
        // or one announce nothing.
        QCOMPARE(layouts.count(), names.size() > 1 ? 1 : 0);
        if (first.isValid()) {
            // the persistent index follows its item
            QCOMPARE(
                first.data(KxMemberList::MemberItemRole).value<QObject*>()->property("userName").toString(),
                firstName);
        }
    }

    // A single Sort() on the outer list must reach the groups and the members at both levels. The
    // items are added in the reverse of the expected order, so a level that was left out would
    // show.
    void organisationSortReachesGroupsAndMembers()
    {
        KxOrganizeList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto zhang = organisation("张家小学");
        auto an = organisation("安定中学");
        auto g1 = group("物理组");
        auto g2 = group("化学组");
        g1->AddMembers({ member(1, "王"), member(2, "李") });
        an->AddGroup(g1);
        an->AddGroup(g2);
        an->AddMembers({ member(3, "赵"), member(4, "陈") });
        list.Append(zhang);
        list.Append(an);
        list.Sort();
        QCOMPARE(list.items().at(0), an);
        QCOMPARE(an->groupList()->items().at(0), g2);
        QCOMPARE(userNames(g1->memberList()), (QStringList { "李/", "王/" }));
        // By character code 赵 comes before 陈, so this order needs the collator as well.
        QCOMPARE(userNames(an->memberList()), (QStringList { "陈/", "赵/" }));
    }

    void lookUpsTakeTheLastMatch()
    {
        KxOrganizeList list;
        const QUuid shared = QUuid::createUuid();
        auto first = organisation("first", shared);
        auto second = organisation("second", shared);
        list.Append(organisation("other"));
        list.Append(first);
        list.Append(second);
        // The guid sits in rows 1 and 2, and all three lookups answer with row 2.
        QCOMPARE(list.FindOrganizeItem(shared), second);
        QCOMPARE(list.FindOrganizeIndex(shared), 2);
        QCOMPARE(list.findOrganize(shared), second.data());
        QVERIFY(!list.FindOrganizeItem(QUuid::createUuid()));
        QCOMPARE(list.FindOrganizeIndex(QUuid::createUuid()), -1);
        QCOMPARE(list.findOrganize(QUuid::createUuid()), nullptr);

        // The list has rows 0 to 2, so row 3 gives an invalid index, and data() must answer it
        // with an invalid variant.
        QVERIFY(!list.data(list.index(0).sibling(3, 0), KxOrganizeList::OrganizeItemRole).isValid());
        QCOMPARE(list.data(list.index(2), KxOrganizeList::OrganizeItemPtrRole).value<KxOrganizeUiItemPtr>(),
            second);
        QVERIFY(!list.data(list.index(2), Qt::DisplayRole).isValid());
        // 257 and 258 are Qt::UserRole + 1 and + 2.
        QCOMPARE(list.roleNames().value(257), QByteArray("organizeItem"));
        QCOMPARE(list.roleNames().value(258), QByteArray("organizeItemPtr"));

        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        list.Clear();
        // Clearing an empty list must send no signal. The single one recorded ends at row 2, so
        // all three rows left together.
        list.Clear();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
    }

    void memberProperties()
    {
        auto item = member(5);
        QSignalSpy ids(item.data(), &KxMemberUiItem::accountIdChanged);
        QSignalSpy names(item.data(), &KxMemberUiItem::userNameChanged);
        QSignalSpy subjects(item.data(), &KxMemberUiItem::subjectCodeChanged);
        // The id is already 5, yet both calls emit accountIdChanged. setUserName() differs: it
        // emits only when the name changes, so its three calls give one signal.
        item->setAccountId(5);
        item->setAccountId(5);
        item->setUserName(QString());
        item->setUserName("n");
        item->setUserName("n");
        item->setSubjectCode("SX");
        QCOMPARE(ids.count(), 2);
        QCOMPARE(names.count(), 1);
        QCOMPARE(subjects.at(0).at(0).toString(), QString("SX"));
        // The getter returns the subject's display name, while the signal and the JSON keep the
        // code "SX". The unknown code "XX" reads as "其它".
        QCOMPARE(item->subjectCode(), QString("数学"));
        QCOMPARE(item->ToJson().value("subject").toString(), QString("SX"));
        item->setSubjectCode("XX");
        QCOMPARE(item->subjectCode(), QString("其它"));
        // A missing id becomes 0.
        QCOMPARE(KxMemberUiItem::RecordFromJson(QJsonObject { { "name", "x" } })->id, 0);
    }

    void jsonRoundTripKeepsOrder()
    {
        KxOrganizeList list;
        for (int o = 0; o < 3; ++o) {
            // Organisations, groups and the members inside groups are all built in descending
            // order, so reading the JSON back with a sort would change the result.
            auto item = organisation(QString("组织%1").arg(2 - o));
            item->setOrganizePostion(QString("pos%1").arg(o));
            item->setIsSharedUser(o == 1);
            for (int g = 0; g < 2; ++g) {
                auto grp = group(QString("g%1").arg(9 - g));
                grp->setParentGuid(item->organizeGuid());
                grp->setBelongOrganizeName(item->organizeName());
                grp->AddMembers({ member(30 + g, "z"), member(20 + g, "a") });
                item->AddGroup(grp);
            }
            auto m = member(100 + o, "成员", "acc");
            m->setBirthday(QDateTime(QDate(1990, 1, 2), QTime(3, 4, 5)));
            m->setIsSelected(true);
            item->AddMember(m);
            item->AddMember(member(50 - o));
            list.Append(item);
        }
        const QJsonValue json = list.ToJson();
        KxOrganizeList copy;
        copy.FromJson(json);
        // Comparing JSON with JSON cannot reveal a field that ToJson() leaves out, so some values
        // are checked on the items below.
        QCOMPARE(copy.ToJson(), json);
        QCOMPARE(copy.rowCount(), 3);
        QCOMPARE(copy.items().at(0)->organizeName(), QString("组织2"));
        QCOMPARE(copy.items().at(1)->isSharedUser(), true);
        const auto firstMember = copy.items().at(0)->memberList()->items().at(0);
        // The member was selected before saving, but the selection is not restored.
        QCOMPARE(firstMember->isSelected(), false);
        QCOMPARE(firstMember->birthday(), QDateTime(QDate(1990, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(json.toArray()
                     .at(0)
                     .toObject()
                     .value("organizeInfo")
                     .toObject()
                     .value("memberlist")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("birthday")
                     .toString(),
            QString("1990-01-02T03:04:05"));
        // The third organisation's second group has g = 1, which gives ids 30 + 1 and 20 + 1,
        // still with "z" before "a".
        QCOMPARE(copy.items().at(2)->groupList()->items().at(1)->memberList()->GetAccountIds(),
            (QVector<int> { 31, 21 }));

        // A value that is not an array leaves the existing three rows alone, while an array
        // replaces them. An object without known keys still becomes a row, with a null guid.
        copy.FromJson(QJsonValue("not an array"));
        QCOMPARE(copy.rowCount(), 3);
        copy.FromJson(QJsonArray { QJsonObject { { "something", 1 } } });
        QCOMPARE(copy.rowCount(), 1);
        QVERIFY(copy.items().at(0)->organizeGuid().isNull());
    }

    void metatypesAreRegistered()
    {
        // QMetaType::type() finds a type by its exact name and gives UnknownType if it was not
        // registered; the name is printed on failure.
        for (const char* name : { "KxGroupList*", "KxOrganizeList*", "KxMemberList*", "KxOrganizeUiItemPtr",
                 "KxMemberUiItemPtr" })
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    }
};

QTEST_MAIN(TestKxOrganizeList)
#include "tst_kxorganizelist.moc"
