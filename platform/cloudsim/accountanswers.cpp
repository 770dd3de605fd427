/*
 * Answers a cloud client's account, organize and feedback requests from the emulator's own
 * database. registerAccountAnswers prepares the tables and hands each handler to CloudSim under a
 * service and operation name; login is registered bare, the others through signedIn, which gives
 * them the caller's account id. A handler checks its request first, then reads or changes rows,
 * and returns an Answer with a result or a refusal. Binding or unbinding a telephone number takes
 * two requests joined by stored rows: getSeccode stores and prints a code, and bindMobile or
 * unbindMobile uses it up through takeCode.
 */
#include "platform/cloudsim/accountanswers.h"

#include "platform/cirrolink/account.h"
#include "platform/cirrolink/feedback.h"
#include "platform/cirrolink/organize.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/signinfailures.h"
#include "platform/cloudsim/standardanswers.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace cloudsim {

namespace {

    // Verification codes go to this category, which is on by default: the emulator "sends" a code by
    // writing it to its own output, where the user reads it.
    Q_LOGGING_CATEGORY(lcCodes, "velmora.cloudsim.codes", QtInfoMsg)

    using velmora::SharedPointer;

    // takeCode accepts a code only while sent > now - 600000, so a code exactly ten minutes old
    // has expired.
    constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;
    // Wrong tries a code survives: ten guesses of a million codes find one in 100,000 codes sent.
    constexpr int kCodeTries = 10;
    // Codes sent to one number, and asked for by one account, within the window: with ten tries a
    // code, finding the code of a number one does not hold takes months.
    constexpr int kCodesPerNumber = 5;
    // Twice the share of one number: an account can use up two numbers' shares before its own
    // count stops it.
    constexpr int kCodesPerAccount = 10;
    // The window slides: each send counts until it is ten minutes old. The refusal text in
    // getSeccode names ten minutes in words, so a change here needs a change there.
    constexpr qint64 kCodeWindowMs = 10 * 60 * 1000;
    // The longest number a telephone has: fifteen digits, and a number as typed, with its
    // separators and country code.
    constexpr int kMaxNumberDigits = 15;
    // readNumber checks this limit on the raw text before normalising it, and the digit limit on
    // the result.
    constexpr int kMaxNumberText = 32;

    // The text as it may stand in one printed line: line breaks, other control characters and the
    // backslash itself as \uXXXX, so that no number can forge a line of its own.
    QString printable(const QString& text)
    {
        // Works on single UTF-16 units. The two halves of a surrogate pair match none of the tests
        // below, so they are copied one after the other and still form their character.
        QString out;
        for (const QChar c : text) {
            // The backslash has to be escaped too: otherwise a typed backslash followed by u000a
            // would print exactly like an escaped line feed, and the reader could not tell them
            // apart.
            const bool escaped = c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\')
                || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph
                || c.category() == QChar::Other_Format;
            out += escaped ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c);
        }
        return out;
    }

    // The form in which guids are bound to queries: lower-case hexadecimal in braces. The database
    // compares them as text, so a row whose guid is written in another form would not be found.
    QString idText(const QUuid& id)
    {
        return id.toString();
    }

    // Call it right after the exec that failed, on the same query: the error text is that of the
    // query's last statement.
    Answer storeFailed(const QSqlQuery& query)
    {
        return Answer::refused(500, QStringLiteral("store failed"), query.lastError().text());
    }

    // The handlers return this before their first write, so a request refused this way leaves the
    // store as it was.
    Answer badInput(const QString& description)
    {
        return Answer::refused(400, QStringLiteral("bad input"), description);
    }

    // CreateItem fills the empty pointer through out(); the item then lives as long as some
    // SharedPointer holds it.
    template <class T> SharedPointer<T> newItem()
    {
        SharedPointer<T> item;
        velmora::CreateItem(item.out());
        return item;
    }

    // An organisation or group the account belongs to.
    struct Unit {
        QUuid guid;
        QString name;
        QUuid organization; // a group's organisation; null for organisations and free groups
        int number = 0; // the unit's row number: a group's organisation number for the member lists
        // The account's own position in the unit, as its membership row has it.
        QString position;
    };

    // The rows of a prepared query of guid, name, organisation, number and position.
    QVector<Unit> unitsFrom(QSqlQuery& query)
    {
        // Columns are read by index, so both callers, unitsOf and groupsSeenBy, must select them
        // in this order. A failed query gives the same empty list as an account without units.
        QVector<Unit> units;
        if (!query.exec())
            return units;
        // A unit without an organisation has no text in that column; fromString turns it into a
        // null QUuid, and sharedUsersOf tells free groups by that.
        while (query.next())
            units.append({ QUuid::fromString(query.value(0).toString()), query.value(1).toString(),
                QUuid::fromString(query.value(2).toString()), query.value(3).toInt(),
                query.value(4).toString() });
        return units;
    }

    // The units of one kind in which the account has a membership row of its own. A group reached
    // only through its organisation is not among them; groupsSeenBy finds those.
    QVector<Unit> unitsOf(CloudSim& sim, int accountId, const QString& kind)
    {
        QSqlQuery query(sim.database());
        // The inner SELECT looks up the parent organisation's rowid; COALESCE makes it 0 for a
        // unit without a parent. The ORDER BY keeps the units in the same order from one answer to
        // the next.
        query.prepare(QStringLiteral("SELECT u.guid, u.name, u.organization, COALESCE((SELECT o.rowid FROM "
                                     "cloudsim_units o WHERE o.guid = "
                                     "u.organization), 0), m.position FROM cloudsim_units u JOIN "
                                     "cloudsim_memberships m ON m.unit = u.guid "
                                     "WHERE m.accountId = ? AND u.kind = ? ORDER BY u.rowid"));
        query.addBindValue(accountId);
        query.addBindValue(kind);
        return unitsFrom(query);
    }

    // The groups the account sees: every group of its organisations, and the groups it belongs to
    // outside them. A group's position is the account's own there, empty where it is no member.
    QVector<Unit> groupsSeenBy(CloudSim& sim, int accountId)
    {
        // Membership is tested with EXISTS and IN instead of a join, so a group the account
        // reaches both by its own membership and through the organisation comes out once.
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral(
            "SELECT u.guid, u.name, u.organization, COALESCE((SELECT o.rowid FROM cloudsim_units o WHERE "
            "o.guid = u.organization), 0), COALESCE((SELECT m.position FROM cloudsim_memberships m WHERE "
            "m.unit = u.guid AND m.accountId = ?), '') FROM cloudsim_units u WHERE u.kind = 'group' AND "
            "(EXISTS (SELECT 1 FROM cloudsim_memberships m WHERE m.unit = u.guid AND m.accountId = ?) OR "
            "u.organization IN (SELECT m.unit FROM cloudsim_memberships m JOIN cloudsim_units o ON o.guid "
            "= m.unit WHERE m.accountId = ? AND o.kind = 'organization')) ORDER BY u.rowid"));
        // The statement has three placeholders, and all of them take the account id: the position
        // lookup, the group membership and the organisation membership. A further placeholder
        // needs this count raised.
        for (int i = 0; i < 3; ++i)
            query.addBindValue(accountId);
        return unitsFrom(query);
    }

    // The pointer leads into units, so it is good only while that vector lives unchanged.
    // loadMemberList uses the null result as its permission check: a unit not in the caller's list
    // is refused.
    const Unit* findUnit(const QVector<Unit>& units, const QUuid& guid)
    {
        for (const Unit& unit : units) {
            if (unit.guid == guid)
                return &unit;
        }
        return nullptr;
    }

    // One member of a unit, with the profile.
    struct Member {
        int id = 0;
        QString name;
        QString realName;
        QJsonObject profile;
        QString mobile;
        bool mobileBound = false;
        QString position;
    };

    // The unit's members in order of account id; a failed query gives an empty list, like a unit
    // without members.
    QVector<Member> membersOf(CloudSim& sim, const QUuid& unit)
    {
        QSqlQuery query(sim.database());
        query.prepare(
            QStringLiteral("SELECT a.id, a.name, a.realName, a.profile, a.mobile, a.mobileBound, m.position "
                           "FROM cloudsim_accounts a JOIN cloudsim_memberships m ON m.accountId = a.id "
                           "WHERE m.unit = ? ORDER BY a.id"));
        query.addBindValue(idText(unit));
        QVector<Member> members;
        if (!query.exec())
            return members;
        // The profile is stored as JSON text. Text that does not parse to an object gives an empty
        // QJsonObject, and its fields then read as missing instead of failing the whole list.
        while (query.next())
            members.append({ query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object(),
                query.value(4).toString(), query.value(5).toInt() != 0, query.value(6).toString() });
        return members;
    }

    // Fills *member only when it returns true; a missing account and a failed query both return
    // false. No unit is involved here, so position stays empty.
    bool memberRow(CloudSim& sim, int accountId, Member* member)
    {
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral(
            "SELECT id, name, realName, profile, mobile, mobileBound FROM cloudsim_accounts WHERE id = ?"));
        query.addBindValue(accountId);
        if (!query.exec() || !query.next())
            return false;
        *member = { query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
            QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object(), query.value(4).toString(),
            query.value(5).toInt() != 0, QString() };
        return true;
    }

    // Builds the list of one unit. It checks no rights itself: loadMemberList calls it only for
    // units it found among the caller's own.
    SharedPointer<velmora::MemberListInfo> memberList(CloudSim& sim, const Unit& unit, int organizeId)
    {
        auto list = newItem<velmora::MemberListInfo>();
        list->setGuid(unit.guid);
        list->setOrganizeId(organizeId);
        QVector<SharedPointer<velmora::MemberInfo>> infos;
        for (const Member& m : membersOf(sim, unit.guid)) {
            auto info = newItem<velmora::MemberInfo>();
            info->setAccountId(m.id);
            info->setAccount(m.name);
            info->setUserName(m.realName);
            info->setPostionName(m.position);
            // Birthday, email, about and subject code come out of the profile JSON, while the
            // names and the number have columns of their own. A key the profile lacks gives an
            // empty text.
            info->setBirthday(velmora::json::read<QDateTime>(m.profile.value(QLatin1String("birthday"))));
            info->setEmail(m.profile.value(QLatin1String("email")).toString());
            info->setAbout(m.profile.value(QLatin1String("about")).toString());
            info->setSubjectCode(m.profile.value(QLatin1String("subjectCode")).toString());
            // A private profile keeps its number to itself.
            if (m.mobileBound && !m.profile.value(QLatin1String("isPrivate")).toBool())
                info->setMobilePhoneNumber(m.mobile);
            infos.append(info);
        }
        list->setMemberList(infos);
        return list;
    }

    // What a search asks of the units and users it lists; an empty text lists them all.
    struct UserFilter {
        QString text;
        // Every string contains the empty text, so a default UserFilter matches all names and
        // shareUsers needs no separate path for listing without a search.
        bool matches(const QString& value) const { return value.contains(text, Qt::CaseInsensitive); }
    };

    // The unit's users but the caller; for a unit whose name the filter does not match, only the
    // users whose account or real name it matches.
    QVector<SharedPointer<velmora::ShareUserInfo>> shareUsers(
        CloudSim& sim, const Unit& unit, int callerId, const UserFilter& filter)
    {
        // Decided once for the unit. With the text "math", a unit "Maths 7" lists all its users,
        // while a unit "History" lists only users with "math" in the account or real name.
        const bool wholeUnit = filter.matches(unit.name);
        QVector<SharedPointer<velmora::ShareUserInfo>> users;
        for (const Member& m : membersOf(sim, unit.guid)) {
            // The caller is dropped before the filter counts, so a unit whose only member is the
            // caller gives an empty list even when its name matches.
            if (m.id == callerId || (!wholeUnit && !filter.matches(m.name) && !filter.matches(m.realName)))
                continue;
            auto user = newItem<velmora::ShareUserInfo>();
            user->setAccountId(m.id);
            user->setAccount(m.name);
            user->setRealName(m.realName);
            users.append(user);
        }
        return users;
    }

    // Builds the entry even when no user is left in it; whether an empty group is shown is decided
    // by listed in sharedUsersOf.
    SharedPointer<velmora::GroupUsers> groupUsers(
        CloudSim& sim, const Unit& group, int callerId, const UserFilter& filter)
    {
        auto users = newItem<velmora::GroupUsers>();
        users->setGuid(group.guid);
        users->setName(group.name);
        users->setUsers(shareUsers(sim, group, callerId, filter));
        return users;
    }

    // The users the caller may share with, by the caller's groups outside any organisation and by
    // its organisations with their groups. With a search text, a unit is listed when its name or one
    // of its users (or, for an organisation, one of its listed groups) matches.
    SharedPointer<velmora::GroupOrganizeUsers> sharedUsersOf(
        CloudSim& sim, int caller, const UserFilter& filter)
    {
        const bool searching = !filter.text.isEmpty();
        // Without a search, units with no other users are listed too. With one, a unit whose name
        // matches stays in the answer even if nobody but the caller belongs to it.
        auto listed = [&](const Unit& unit, int users) {
            return !searching || users > 0 || filter.matches(unit.name);
        };
        // Loaded once and walked several times: first for the free groups, then once for each
        // organisation to pick out the groups inside it.
        const QVector<Unit> groups = groupsSeenBy(sim, caller);
        QVector<SharedPointer<velmora::GroupUsers>> freeGroups;
        for (const Unit& group : groups) {
            if (!group.organization.isNull())
                continue;
            auto users = groupUsers(sim, group, caller, filter);
            if (listed(group, users->getUsers().size()))
                freeGroups.append(users);
        }
        QVector<SharedPointer<velmora::OrganizeUsersInfo>> organizations;
        for (const Unit& unit : unitsOf(sim, caller, QStringLiteral("organization"))) {
            auto o = newItem<velmora::OrganizeUsersInfo>();
            o->setGuid(unit.guid);
            o->setName(unit.name);
            o->setUsers(shareUsers(sim, unit, caller, filter));
            QVector<SharedPointer<velmora::GroupUsers>> inside;
            for (const Unit& group : groups) {
                if (group.organization != unit.guid)
                    continue;
                auto users = groupUsers(sim, group, caller, filter);
                if (listed(group, users->getUsers().size()))
                    inside.append(users);
            }
            o->setGroupUsers(inside);
            // Groups count along with users: an organisation with no matching user of its own but
            // one listed group has 0 + 1 = 1 and is kept, since leaving it out would drop the
            // group with it.
            if (listed(unit, o->getUsers().size() + inside.size()))
                organizations.append(o);
        }
        auto all = newItem<velmora::GroupOrganizeUsers>();
        all->setGroupUsers(freeGroups);
        all->setOrganizeUsers(organizations);
        return all;
    }

    // Takes no caller id, as there is no session yet. The password input is passed on as a digest,
    // unlike the inputs of changePassword, which are digested there.
    Answer login(const Request& r, CloudSim& sim)
    {
        const QString name = r.inputs.value(QLatin1String("account")).toString();
        const QString digest = r.inputs.value(QLatin1String("password")).toString();
        // Guessing is slow: after too many wrong passwords of a program for a name, known or not,
        // that program's sign-ins of the name wait, the right password's too, and cost no password
        // check while they do; after too many of all programs, every program that never signed in
        // to the name waits a short, growing time, while the one that did is held by its own count
        // alone (signinfailures.h).
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The key under which failures are counted along with the name; the session opened below
        // is tied to it as well.
        const QByteArray client = clientOf(r);
        SignInFailures failures(sim.database());
        // The wait is in milliseconds and the message rounds it up to whole seconds: 1 ms reads as
        // 1 and 1500 ms as 2, so the user is not told to retry after 0 seconds.
        if (const qint64 wait = failures.wait(name, client, now)) {
            return Answer::refused(429, QStringLiteral("too many wrong passwords"),
                QStringLiteral("密码错误次数过多，请%1秒后再试").arg((wait + 999) / 1000));
        }
        const int accountId = accountIdOf(sim, name);
        // One answer, and one password check, for an unknown name and a wrong password: neither the
        // refusal nor its time tells which names exist.
        if (!passwordMatches(sim, accountId, digest)) {
            failures.noteWrong(name, client, now);
            return Answer::refused(401, QStringLiteral("sign-in refused"), QStringLiteral("账号或密码错误"));
        }
        // Noted only after the password has matched; the sign-in counts as right even if the
        // session then cannot be opened.
        failures.noteRight(name, client, now);
        const QByteArray token = openSession(sim, accountId, client);
        // An empty token is how openSession reports failure; without this check the client would
        // be told it is signed in with a token that names no session.
        if (token.isEmpty())
            return Answer::refused(500, QStringLiteral("store failed"), QStringLiteral("no session"));
        auto info = newItem<velmora::AccountLoginInfo>();
        info->setToken(QString::fromLatin1(token));
        info->setAccountId(accountId);
        return Answer::ok(info->toJson());
    }

    // Ends the session the request names, and every other session of the same program.
    Answer logout(const Request& r, CloudSim& sim, int)
    {
        endSession(sim, tokenOf(r.authorization()));
        return Answer::ok(true);
    }

    // Joins three sources: the profile JSON, the account's columns, and its organisations and
    // groups.
    Answer detailedInfo(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        // When the check returns false it has filled refusal, which is returned as it stands. The
        // other signed-in handlers that take an accountId input begin the same way, before they
        // touch the store.
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        Member me;
        if (!memberRow(sim, caller, &me))
            return Answer::refused(404, QStringLiteral("not found"), QStringLiteral("no such account"));
        auto info = newItem<velmora::AccountDetailedInfo>();
        // The JSON goes in first and the columns after it. The stored profile may hold older
        // values for the name or the number, and in the other order those would hide the current
        // ones.
        info->fromJson(me.profile);
        info->setAccount(me.name);
        info->setRealName(me.realName);
        info->setMobilePhoneNumber(me.mobile);
        info->setIsMobilePhoneBinded(me.mobileBound);
        QVector<SharedPointer<velmora::AccountOrganizeInfo>> organizations;
        for (const Unit& unit : unitsOf(sim, caller, QStringLiteral("organization"))) {
            auto o = newItem<velmora::AccountOrganizeInfo>();
            o->setGuid(unit.guid);
            o->setName(unit.name);
            o->setPostionName(unit.position);
            organizations.append(o);
        }
        QVector<SharedPointer<velmora::AccountGroupInfo>> groups;
        // Groups come from groupsSeenBy, so the account also gets those of its organisations in
        // which it is no member itself. A free group carries a null organisation guid.
        for (const Unit& unit : groupsSeenBy(sim, caller)) {
            auto g = newItem<velmora::AccountGroupInfo>();
            g->setGuid(unit.guid);
            g->setName(unit.name);
            g->setOrganizeGuid(unit.organization);
            groups.append(g);
        }
        info->setOrganizeList(organizations);
        info->setGroupList(groups);
        return Answer::ok(info->toJson());
    }

    // Answers with all the lists asked for or with a refusal: one unit that is not the caller's
    // refuses the whole query, and no partial view is returned.
    Answer loadMemberList(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        const auto query
            = velmora::json::read<SharedPointer<velmora::AccountQueryMemberInfo>>(r.inputs.value("query"));
        if (!query)
            return badInput(QStringLiteral("no member query"));
        // These two lists are the caller's rights for the whole request. Each guid asked for is
        // looked up in them before any member of that unit is read.
        const QVector<Unit> organizations = unitsOf(sim, caller, QStringLiteral("organization"));
        const QVector<Unit> groups = groupsSeenBy(sim, caller);
        QVector<SharedPointer<velmora::MemberListInfo>> organizationLists;
        // The lists come back in the order of the guids asked for, and a guid given twice is
        // listed twice.
        for (const QUuid& guid : query->getOrganizeList()) {
            const Unit* unit = findUnit(organizations, guid);
            if (!unit)
                return forbidden(QStringLiteral("not a member of the organisation ") + idText(guid));
            organizationLists.append(memberList(sim, *unit, 0));
        }
        QVector<SharedPointer<velmora::MemberListInfo>> groupLists;
        for (const QUuid& guid : query->getGroupList()) {
            if (guid.isNull())
                continue; // stands for "no group"
            // Looked up among the groups the account sees, so a member of an organisation may read
            // any group of that organisation without belonging to it.
            const Unit* unit = findUnit(groups, guid);
            if (!unit)
                return forbidden(QStringLiteral("not a member of the group ") + idText(guid));
            // For a group inside an organisation, number is the organisation's row number, which
            // lets the client tell which organisation the list belongs to.
            groupLists.append(memberList(sim, *unit, unit->number));
        }
        auto view = newItem<velmora::AccountViewMemberInfo>();
        view->setOrganizeList(organizationLists);
        view->setGroupList(groupLists);
        return Answer::ok(view->toJson());
    }

    // Uses the default filter with its empty text, which sharedUsersOf takes as no search: every
    // unit is listed with all its users but the caller.
    Answer sharedUsers(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        return Answer::ok(sharedUsersOf(sim, caller, UserFilter())->toJson());
    }

    Answer searchUsers(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        // Trimmed so that blanks around the text do not spoil a match, and so that a text of
        // blanks alone counts as empty.
        const QString text = r.inputs.value(QLatin1String("searchText")).toString().trimmed();
        // An empty search finds nobody. Passed on to sharedUsersOf, the empty text would instead
        // mean no filter and list every user, as sharedUsers does.
        if (text.isEmpty())
            return Answer::ok(newItem<velmora::GroupOrganizeUsers>()->toJson());
        return Answer::ok(sharedUsersOf(sim, caller, UserFilter { text })->toJson());
    }

    // Whether code is the newest unexpired code of that kind sent to the account for the number; a
    // code that matches is used up, and so is one after its last wrong try.
    bool takeCode(CloudSim& sim, int accountId, const QString& number, int type, const QString& code)
    {
        QSqlQuery query(sim.database());
        // The code is tied to the account, the number and the type, so one sent for binding cannot
        // unbind, nor serve for another number. Rows get rising rowids, so the highest one is the
        // code sent last.
        query.prepare(QStringLiteral(
            "SELECT rowid, code, tries FROM cloudsim_seccodes WHERE accountId = ? AND number = ? "
            "AND type = ? AND sent > ? ORDER BY rowid DESC LIMIT 1"));
        query.addBindValue(accountId);
        query.addBindValue(number);
        query.addBindValue(type);
        query.addBindValue(QDateTime::currentMSecsSinceEpoch() - kCodeLifetimeMs);
        if (!query.exec() || !query.next())
            return false;
        const qint64 row = query.value(0).toLongLong();
        // An empty input is never a match, whatever the row holds.
        const bool matches = !code.isEmpty() && query.value(1).toString() == code;
        // The column counts the wrong tries before this one. With 8 stored, a wrong code makes 9
        // and the row is updated; with 9 stored it makes 10, which reaches kCodeTries, and the row
        // is deleted.
        const int tries = query.value(2).toInt() + 1;
        if (matches || tries >= kCodeTries) {
            query.prepare(QStringLiteral("DELETE FROM cloudsim_seccodes WHERE rowid = ?"));
        } else {
            query.prepare(QStringLiteral("UPDATE cloudsim_seccodes SET tries = tries + 1 WHERE rowid = ?"));
        }
        // Both statements have the rowid as their single placeholder, so one binding serves
        // whichever was prepared.
        query.addBindValue(row);
        // A match counts only if its row was really deleted; otherwise a store that refuses the
        // write would let the same code be used again.
        return query.exec() && matches;
    }

    // Whether another account than accountId has the number bound.
    bool boundElsewhere(CloudSim& sim, int accountId, const QString& number)
    {
        QSqlQuery query(sim.database());
        // Numbers are compared as text, so both sides must be in the normalised form. A number
        // kept after unbinding has mobileBound 0 and does not stop another account from binding
        // it.
        query.prepare(QStringLiteral(
            "SELECT 1 FROM cloudsim_accounts WHERE mobile = ? AND mobileBound <> 0 AND id <> ? LIMIT 1"));
        query.addBindValue(number);
        query.addBindValue(accountId);
        return query.exec() && query.next();
    }

    // The number input as the store keeps it (digits only, without the country code), or a refusal.
    bool readNumber(const Request& r, QString* number, Answer* refusal)
    {
        const QString typed = r.inputs.value(QLatin1String("number")).toString();
        // Checked before normalising, so no overlong text is worked through. A text of 33
        // characters is refused here whatever it contains.
        if (typed.size() > kMaxNumberText) {
            *refusal = badInput(QStringLiteral("手机号码过长"));
            return false;
        }
        // *number is written before the outcome is known; callers may use it only when readNumber
        // returns true.
        bool ok = false;
        *number = normalizedNumber(typed, &ok);
        // An empty input gets its own description, so that a missing number can be told from one
        // in the wrong form.
        if (!ok) {
            *refusal = badInput(
                typed.isEmpty() ? QStringLiteral("no number") : QStringLiteral("手机号码格式不正确"));
            return false;
        }
        // A text within the first limit can still hold too many digits; they can be counted only
        // now, when separators and country code are gone.
        if (number->size() > kMaxNumberDigits) {
            *refusal = badInput(QStringLiteral("手机号码过长"));
            return false;
        }
        return true;
    }

    // Whether the account, or the number, had its share of codes within the window.
    bool tooManyCodes(CloudSim& sim, int accountId, const QString& number, qint64 now)
    {
        QSqlQuery query(sim.database());
        // Old sends are deleted before counting, so the counts below need no time condition. A
        // send exactly ten minutes old is already outside the window.
        query.prepare(QStringLiteral("DELETE FROM cloudsim_codesends WHERE sent <= ?"));
        query.addBindValue(now - kCodeWindowMs);
        query.exec();
        query.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM cloudsim_codesends WHERE accountId = ?), "
                                     "(SELECT COUNT(*) FROM cloudsim_codesends WHERE number = ?)"));
        query.addBindValue(accountId);
        query.addBindValue(number);
        // A query that fails counts as too many: when the sends cannot be counted, no code goes
        // out. With 4 sends to the number the fifth is still allowed; with 5 the next is refused.
        return !query.exec() || !query.next() || query.value(0).toInt() >= kCodesPerAccount
            || query.value(1).toInt() >= kCodesPerNumber;
    }

    // Shared by getSeccode and bindMobile. Both check, because another account may bind the number
    // between the sending of the code and its use.
    Answer takenNumber()
    {
        return Answer::refused(409, QStringLiteral("number taken"), QStringLiteral("该手机号已绑定其他账号"));
    }

    // Every check comes before the code is made, and the count of sends comes last among them, so
    // a request refused for its input uses up none of the account's share.
    Answer getSeccode(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        const int type = r.inputs.value(QLatin1String("type")).toInt();
        QString number;
        if (!readNumber(r, &number, &refusal))
            return refusal;
        // The type is stored with the code: SmsTypeBind is what bindMobile looks for later,
        // SmsTypeBound what unbindMobile looks for.
        if (type != velmora::SmsTypeBind && type != velmora::SmsTypeBound)
            return badInput(QStringLiteral("unknown code type"));
        Member me;
        if (!memberRow(sim, caller, &me))
            return Answer::refused(404, QStringLiteral("not found"), QStringLiteral("no such account"));
        // A code for unbinding goes only to the number the account has bound now. The stored
        // number and the input are both normalised, so plain comparison is enough.
        if (type == velmora::SmsTypeBound && (!me.mobileBound || me.mobile != number))
            return badInput(QStringLiteral("the number is not the account's bound number"));
        if (type == velmora::SmsTypeBind && boundElsewhere(sim, caller, number))
            return takenNumber();
        // One time serves the window check and both inserted rows, so the code and its send record
        // carry the same moment.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (tooManyCodes(sim, caller, number, now))
            return Answer::refused(
                429, QStringLiteral("too many codes"), QStringLiteral("获取验证码过于频繁，请10分钟后再试"));
        // bounded gives 0 to 999999, and the padding makes it six digits: 42 becomes 000042. The
        // code is stored and compared as text, so the leading zeros count.
        const QString code
            = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
        QSqlQuery query(sim.database());
        // The tries column is left out and starts at its default, 0. An earlier code stays in the
        // table, but takeCode picks this row because it is newer.
        query.prepare(QStringLiteral(
            "INSERT INTO cloudsim_seccodes (accountId, number, type, code, sent) VALUES (?, ?, ?, ?, ?)"));
        query.addBindValue(caller);
        query.addBindValue(number);
        query.addBindValue(type);
        query.addBindValue(code);
        query.addBindValue(now);
        if (!query.exec())
            return storeFailed(query);
        // Kept apart from the codes, which go when used or dead: the count is of codes sent.
        query.prepare(
            QStringLiteral("INSERT INTO cloudsim_codesends (accountId, number, sent) VALUES (?, ?, ?)"));
        query.addBindValue(caller);
        query.addBindValue(number);
        query.addBindValue(now);
        // The code is printed only after both rows are stored, so the user never reads a code that
        // takeCode cannot find or that was not counted.
        if (!query.exec())
            return storeFailed(query);
        // One line a code: the number and the name come from outside and are escaped.
        qCInfo(lcCodes).noquote() << QStringLiteral("verification code for %1 (account %2): %3")
                                         .arg(printable(number), printable(me.name), code);
        return Answer::ok(0);
    }

    // Writes the number and its bound flag in one statement, so neither changes without the other.
    // Callers must have taken a code first; nothing is checked here.
    Answer setMobile(CloudSim& sim, int accountId, const QString& number, bool bound)
    {
        QSqlQuery query(sim.database());
        query.prepare(
            QStringLiteral("UPDATE cloudsim_accounts SET mobile = ?, mobileBound = ? WHERE id = ?"));
        query.addBindValue(number);
        query.addBindValue(bound ? 1 : 0);
        query.addBindValue(accountId);
        if (!query.exec())
            return storeFailed(query);
        return Answer::ok(true);
    }

    // takeCode returns the same false for a wrong, an expired, a used and a never sent code, and
    // the user gets this one answer for all of them.
    Answer wrongCode()
    {
        return Answer::refused(400, QStringLiteral("wrong code"), QStringLiteral("验证码错误"));
    }

    // The second step of binding: the number must be sent again, and after normalising it has to
    // equal the one the code was sent for.
    Answer bindMobile(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        QString number;
        if (!readNumber(r, &number, &refusal))
            return refusal;
        // Checked before takeCode, so that a refusal for a taken number neither uses up the code
        // nor counts as a try.
        if (boundElsewhere(sim, caller, number))
            return takenNumber();
        if (!takeCode(
                sim, caller, number, velmora::SmsTypeBind, r.inputs.value(QLatin1String("code")).toString()))
            return wrongCode();
        return setMobile(sim, caller, number, true);
    }

    // Takes only the code from the request. The number is the account's stored one, so a client
    // cannot name another number to unbind.
    Answer unbindMobile(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        Member me;
        // Also stops an account whose number was unbound before: the number is still in its row,
        // but the flag is off.
        if (!memberRow(sim, caller, &me) || !me.mobileBound)
            return badInput(QStringLiteral("no number is bound"));
        if (!takeCode(sim, caller, me.mobile, velmora::SmsTypeBound,
                r.inputs.value(QLatin1String("code")).toString()))
            return wrongCode();
        // The number stays on the account; it is only no longer bound.
        return setMobile(sim, caller, me.mobile, false);
    }

    // Both passwords arrive undigested and go through passwordDigest here; only digests reach the
    // check and the store.
    Answer changePassword(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        const QString oldPassword = r.inputs.value(QLatin1String("oldPassword")).toString();
        const QString newPassword = r.inputs.value(QLatin1String("newPassword")).toString();
        // The old password is checked before anything is said about the new one, so a session
        // alone is not enough to change the password.
        if (!passwordMatches(sim, caller, passwordDigest(oldPassword)))
            return Answer::refused(403, QStringLiteral("wrong password"), QStringLiteral("原密码错误"));
        // Tested on the password itself, before it is digested.
        if (newPassword.isEmpty())
            return badInput(QStringLiteral("新密码为空"));
        if (!setPasswordDigest(sim, caller, passwordDigest(newPassword)))
            return Answer::refused(
                500, QStringLiteral("store failed"), QStringLiteral("password not changed"));
        // Other machines signed in with the old password sign in again.
        endSessions(sim, caller, tokenOf(r.authorization()));
        return Answer::ok(true);
    }

    Answer updateForClient(const Request& r, CloudSim& sim, int caller)
    {
        Answer refusal;
        if (!callerNamed(r, caller, &refusal))
            return refusal;
        const auto item
            = velmora::json::read<SharedPointer<velmora::AccountClientItem>>(r.inputs.value("item"));
        if (!item)
            return badInput(QStringLiteral("no profile"));
        Member me;
        if (!memberRow(sim, caller, &me))
            return Answer::refused(404, QStringLiteral("not found"), QStringLiteral("no such account"));
        // The stored profile is loaded into the item first and written back whole, so that the
        // fields this request does not carry, isPrivate for one, are not meant to change.
        auto profile = newItem<velmora::AccountDetailedInfo>();
        profile->fromJson(me.profile);
        // These eight fields are set without asking whether the request had them: a field left out
        // replaces the stored value with whatever the item holds for it.
        profile->setAbout(item->getAbout());
        profile->setBirthday(item->getBirthDay());
        profile->setEmail(item->getEmail());
        profile->setSex(item->getSex());
        profile->setSubjectCode(item->getSubjectCode());
        profile->setLearnStage(item->getLearnStage());
        profile->setProfessionalTitles(item->getProfessionalTitles());
        profile->setSeniority(item->getSeniority());
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral("UPDATE cloudsim_accounts SET profile = ? WHERE id = ?"));
        query.addBindValue(
            QString::fromUtf8(QJsonDocument(profile->toJson()).toJson(QJsonDocument::Compact)));
        query.addBindValue(caller);
        if (!query.exec())
            return storeFailed(query);
        // The position belongs to one of the account's organisations; any other is not the account's to set.
        query.prepare(
            QStringLiteral("UPDATE cloudsim_memberships SET position = ? WHERE accountId = ? AND unit = ?"));
        query.addBindValue(item->getPostionName());
        query.addBindValue(caller);
        query.addBindValue(idText(item->getOrganizeGuid()));
        // Without an organisation the prepared update is simply not run. The WHERE clause names
        // both account and unit, so a guid the account has no membership in changes no row, and
        // the answer is still 0.
        if (!item->getOrganizeGuid().isNull() && !query.exec())
            return storeFailed(query);
        return Answer::ok(0);
    }

    Answer addFeedback(const Request& r, CloudSim& sim, int caller)
    {
        // The account id lies inside the item here, so the item has to be read before the caller
        // can be checked, and isCaller stands in for callerNamed.
        const auto item = velmora::json::read<SharedPointer<velmora::FeedbackItem>>(r.inputs.value("item"));
        if (!item)
            return badInput(QStringLiteral("no feedback"));
        Answer refusal;
        if (!isCaller(item->getAccountId(), caller, &refusal))
            return refusal;
        QSqlQuery query(sim.database());
        query.prepare(QStringLiteral(
            "INSERT INTO cloudsim_feedback (accountId, phone, contents, sent) VALUES (?, ?, ?, ?)"));
        // The row gets the caller's id from the session, which the check above has compared with
        // the item's.
        query.addBindValue(caller);
        query.addBindValue(item->getPhone());
        query.addBindValue(item->getContents());
        query.addBindValue(QDateTime::currentMSecsSinceEpoch());
        if (!query.exec())
            return storeFailed(query);
        // The answer is the new row's number, read from the same query that inserted it.
        return Answer::ok(query.lastInsertId().toInt());
    }

    // A store made before numbers were normalised keeps them as they were typed: they are compared
    // in the form they have now.
    void normalizeStoredNumbers(CloudSim& sim)
    {
        // Rows are collected first and written afterwards, because the one query object cannot be
        // prepared for an update while its result is still being read.
        QSqlQuery query(sim.database());
        if (!query.exec(QStringLiteral("SELECT id, mobile FROM cloudsim_accounts WHERE mobile <> ''")))
            return;
        QVector<QPair<int, QString>> changed;
        while (query.next()) {
            bool ok = false;
            const QString number = normalizedNumber(query.value(1).toString(), &ok);
            // A number that cannot be normalised keeps its text, and one already in the normal
            // form is not written again, so later starts leave it alone.
            if (ok && number != query.value(1).toString())
                changed.append({ query.value(0).toInt(), number });
        }
        for (const auto& account : changed) {
            query.prepare(QStringLiteral("UPDATE cloudsim_accounts SET mobile = ? WHERE id = ?"));
            query.addBindValue(account.second);
            query.addBindValue(account.first);
            query.exec();
        }
    }

} // namespace

// The code sent last to the account, whatever its number, type or age; empty when there is none.
// Reading it does not use it up or count as a try.
QString lastSeccode(CloudSim& sim, int accountId)
{
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("SELECT code FROM cloudsim_seccodes WHERE accountId = ? ORDER BY rowid DESC LIMIT 1"));
    query.addBindValue(accountId);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

// The account's feedback texts, oldest first. A failed query gives an empty list, like an account
// that sent none.
QStringList feedbackOf(CloudSim& sim, int accountId)
{
    QSqlQuery query(sim.database());
    query.prepare(
        QStringLiteral("SELECT contents FROM cloudsim_feedback WHERE accountId = ? ORDER BY rowid"));
    query.addBindValue(accountId);
    QStringList texts;
    if (query.exec()) {
        while (query.next())
            texts << query.value(0).toString();
    }
    return texts;
}

// The stored profile with the number and its bound flag added from their columns; an empty object
// for an unknown account or a failed query.
QJsonObject profileOf(CloudSim& sim, int accountId)
{
    QSqlQuery query(sim.database());
    query.prepare(QStringLiteral("SELECT profile, mobile, mobileBound FROM cloudsim_accounts WHERE id = ?"));
    query.addBindValue(accountId);
    if (!query.exec() || !query.next())
        return QJsonObject();
    QJsonObject profile = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
    // insert replaces a key that is already there, so the columns win over any older value in the
    // profile JSON, as they do in detailedInfo.
    profile.insert(QStringLiteral("mobilePhoneNumber"), query.value(1).toString());
    profile.insert(QStringLiteral("isMobilePhoneBinded"), query.value(2).toInt() != 0);
    return profile;
}

// Can run on a new store and on one already in use: tables are created only where missing. The
// steps before the operations must stay first, since the handlers rely on the tables and on
// normalised numbers.
void registerAccountAnswers(CloudSim& sim)
{
    prepareAccountTables(sim);
    QSqlQuery query(sim.database());
    query.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cloudsim_seccodes (accountId INTEGER NOT NULL, number TEXT "
        "NOT NULL, type INTEGER NOT NULL, code TEXT NOT NULL, sent INTEGER NOT NULL, tries INTEGER NOT "
        "NULL DEFAULT 0)"));
    // A store made before wrong tries were counted.
    if (!query.exec(QStringLiteral("SELECT tries FROM cloudsim_seccodes LIMIT 0")))
        query.exec(
            QStringLiteral("ALTER TABLE cloudsim_seccodes ADD COLUMN tries INTEGER NOT NULL DEFAULT 0"));
    query.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cloudsim_feedback (accountId INTEGER NOT NULL, phone TEXT, "
        "contents TEXT, sent INTEGER NOT NULL)"));
    // Holds a send until tooManyCodes drops it by age, so using up a code does not give the
    // account a new share.
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_codesends (accountId INTEGER NOT NULL, "
                              "number TEXT NOT NULL, sent INTEGER NOT NULL)"));
    SignInFailures(sim.database()).prepare();
    // Needs the accounts table, which prepareAccountTables has seen to, and runs before any
    // operation is added, so no request compares a number in its old form.
    normalizeStoredNumbers(sim);

    using T = InputShape::Type;
    // The accountId input shared by most signed-in operations; the operator + below joins it with
    // the inputs of a single operation. A dotted name such as item.about describes a field inside
    // the object item.
    const InputShape caller { { "accountId", T::Integer } };
    const InputShape profile { { "item", T::Object }, { "item.about", T::Text }, { "item.birthDay", T::Time },
        { "item.email", T::Text }, { "item.organizeGuid", T::Id }, { "item.postionName", T::Text },
        { "item.sex", T::Integer }, { "item.subjectCode", T::Text }, { "item.learnStage", T::Integer },
        { "item.professionalTitles", T::Integer }, { "item.seniority", T::Integer } };
    const QString account = QStringLiteral("account");
    // Registered without signedIn: a client has no session before this operation succeeds.
    sim.addOperation(account, QStringLiteral("Login"), login,
        { { "account", T::Text }, { "password", T::Text }, { "item", T::Object },
            { "item.version", T::Text } });
    sim.addOperation(account, QStringLiteral("Logout"), signedIn(logout));
    sim.addOperation(account, QStringLiteral("GetDetailedInfo"), signedIn(detailedInfo), caller);
    sim.addOperation(account, QStringLiteral("LoadMemberList"), signedIn(loadMemberList),
        caller
            + InputShape { { "query", T::Object }, { "query.organizeList", T::IdList },
                { "query.groupList", T::IdList } });
    sim.addOperation(account, QStringLiteral("GetSeccode"), signedIn(getSeccode),
        caller + InputShape { { "number", T::Text }, { "type", T::Integer } });
    sim.addOperation(account, QStringLiteral("BindMobile"), signedIn(bindMobile),
        caller + InputShape { { "number", T::Text }, { "code", T::Text } });
    // Has no number input, as unbindMobile takes the number from the account's row.
    sim.addOperation(account, QStringLiteral("UnBindMobileByClient"), signedIn(unbindMobile),
        caller + InputShape { { "code", T::Text } });
    sim.addOperation(account, QStringLiteral("ChangePassword"), signedIn(changePassword),
        caller + InputShape { { "oldPassword", T::Text }, { "newPassword", T::Text } });
    sim.addOperation(account, QStringLiteral("UpdateForClient"), signedIn(updateForClient), caller + profile);
    sim.addOperation(QStringLiteral("organize"), QStringLiteral("LoadSharedUsersByAccoundId"),
        signedIn(sharedUsers), caller);
    sim.addOperation(QStringLiteral("organize"), QStringLiteral("LoadGroupOrganizeUsers"),
        signedIn(searchUsers), caller + InputShape { { "searchText", T::Text } });
    // The shape leaves out caller because this operation carries its accountId inside the item,
    // where addFeedback checks it.
    sim.addOperation(QStringLiteral("feedback"), QStringLiteral("Add"), signedIn(addFeedback),
        { { "item", T::Object }, { "item.accountId", T::Integer }, { "item.phone", T::Text },
            { "item.contents", T::Text } });
}

} // namespace cloudsim
