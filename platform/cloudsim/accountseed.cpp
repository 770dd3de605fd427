/*
 * Turns a JSON description of organisations, groups and accounts into rows of the emulator's
 * store, inside one database transaction. Units are stored first and their guids remembered by
 * name, because the accounts that follow name their memberships by those names. The first entry
 * that fails ends the run with a reason, and seedAccounts then rolls everything back. createSchool
 * builds such a description for an empty store and sends it through the same path, so both ways of
 * filling the store obey the same rules.
 */
#include "platform/cloudsim/accountseed.h"

#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"

#include <QHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlDatabase>

namespace cloudsim {

namespace {

    // Letters and digits that no one mistakes for one another when reading them off a terminal.
    const char kPasswordAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    constexpr int kPasswordLength = 12;

    QString randomPassword()
    {
        QString password;
        // sizeof counts the terminating zero too: 32 - 1 = 31 characters, so bounded() draws an
        // index from 0 to 30 and never the terminator. The system generator takes its numbers from
        // the operating system, which makes them fit for passwords.
        for (int i = 0; i < kPasswordLength; ++i)
            password += QLatin1Char(
                kPasswordAlphabet[QRandomGenerator::system()->bounded(int(sizeof kPasswordAlphabet) - 1)]);
        return password;
    }

    // A missing key and a value that is not a string both give an empty text, so the callers'
    // isEmpty() checks catch either.
    QString text(const QJsonObject& o, const char* key)
    {
        return o.value(QLatin1String(key)).toString();
    }

    // Fills the store from the seed inside the caller's transaction; false with the reason.
    bool seed(CloudSim& sim, const QJsonObject& seed, QString* error)
    {
        // Names already stored, with their guids. Organisations and groups are kept apart, so a
        // group may bear an organisation's name, but all groups share one table: two organisations
        // cannot each have a group of the same name.
        QHash<QString, QUuid> organizations;
        QHash<QString, QUuid> groups;
        const auto addGroups = [&](const QJsonArray& list, const QUuid& organization) {
            for (const QJsonValue& value : list) {
                const QString name = text(value.toObject(), "name");
                // Without a guid in the entry this is null, which makes addGroup choose a new one.
                const QUuid guid = QUuid::fromString(text(value.toObject(), "guid"));
                if (name.isEmpty() || groups.contains(name)) {
                    *error = QStringLiteral("a group without a name, or named twice: \"%1\"").arg(name);
                    return false;
                }
                groups.insert(name, addGroup(sim, name, organization, guid));
                // A null guid left in the table does no harm, since the whole seed ends here.
                if (groups.value(name).isNull()) {
                    *error = QStringLiteral("group \"%1\" cannot be stored").arg(name);
                    return false;
                }
            }
            return true;
        };

        for (const QJsonValue& value : seed.value(QLatin1String("organizations")).toArray()) {
            const QJsonObject o = value.toObject();
            const QString name = text(o, "name");
            if (name.isEmpty() || organizations.contains(name)) {
                *error = QStringLiteral("an organisation without a name, or named twice: \"%1\"").arg(name);
                return false;
            }
            const QUuid guid = addOrganization(sim, name, QUuid::fromString(text(o, "guid")));
            if (guid.isNull()) {
                *error = QStringLiteral("organisation \"%1\" cannot be stored").arg(name);
                return false;
            }
            organizations.insert(name, guid);
            if (!addGroups(o.value(QLatin1String("groups")).toArray(), guid))
                return false;
        }
        // The null guid places these groups outside any organisation; their names must still
        // differ from those of the groups stored above.
        if (!addGroups(seed.value(QLatin1String("groups")).toArray(), QUuid()))
            return false;

        for (const QJsonValue& value : seed.value(QLatin1String("accounts")).toArray()) {
            const QJsonObject a = value.toObject();
            NewAccount account;
            account.name = text(a, "name");
            account.password = text(a, "password");
            // A missing id reads as 0, which asks addAccount for the next free one.
            account.id = a.value(QLatin1String("id")).toInt();
            account.realName = text(a, "realName");
            account.profile = a.value(QLatin1String("profile")).toObject();
            account.mobile = text(a, "mobile");
            account.mobileBound = a.value(QLatin1String("mobileBound")).toBool();
            // Checked before addAccount, whose 0 could not tell this reason from a taken name or
            // id.
            if (account.password.isEmpty()) {
                *error = QStringLiteral("account \"%1\" has no password").arg(account.name);
                return false;
            }
            // The memberships below need the id returned here, as account.id may still be 0.
            const int id = addAccount(sim, account);
            if (id == 0) {
                *error = QStringLiteral("account \"%1\" cannot be made (no name, or name or id taken)")
                             .arg(account.name);
                return false;
            }
            for (const QJsonValue& m : a.value(QLatin1String("organizations")).toArray()) {
                const QString name = text(m.toObject(), "name");
                // The name is looked up first: value() answers a null guid for an unknown name,
                // and the short circuit keeps that from reaching addMembership.
                if (!organizations.contains(name)
                    || !addMembership(sim, id, organizations.value(name), text(m.toObject(), "position"))) {
                    *error = QStringLiteral("account \"%1\": unknown organisation \"%2\"")
                                 .arg(account.name, name);
                    return false;
                }
            }
            for (const QJsonValue& m : a.value(QLatin1String("groups")).toArray()) {
                // Groups are listed as plain strings, without a position. An entry of another type
                // reads as an empty name, which is never in the table.
                if (!groups.contains(m.toString()) || !addMembership(sim, id, groups.value(m.toString()))) {
                    *error = QStringLiteral("account \"%1\": unknown group \"%2\"")
                                 .arg(account.name, m.toString());
                    return false;
                }
            }
        }
        return true;
    }

    // Makes one account entry in the form seed() reads. The organisation's name here must stay the
    // same as the one in createSchool, or the membership is not found and the whole school fails.
    QJsonObject teacher(
        const SchoolAccount& t, const QString& group, const QJsonObject& profile, const QString& position)
    {
        return QJsonObject { { "name", t.name }, { "password", t.password }, { "realName", t.realName },
            { "profile", profile },
            { "organizations",
                QJsonArray { QJsonObject {
                    { "name", QStringLiteral("维莫拉实验小学") }, { "position", position } } } },
            { "groups", QJsonArray { group } } };
    }

} // namespace

bool seedAccounts(CloudSim& sim, const QJsonObject& object, QString* error)
{
    // A QSqlDatabase is a handle on a shared connection, so this transaction covers what is
    // written through the emulator's connection.
    QSqlDatabase db = sim.database();
    if (!db.transaction()) {
        *error = QStringLiteral("the store cannot begin a transaction");
        return false;
    }
    if (!seed(sim, object, error)) {
        // If the third account fails, the units and the first two accounts go as well.
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = QStringLiteral("the store cannot commit");
        return false;
    }
    return true;
}

QVector<SchoolAccount> createSchool(CloudSim& sim)
{
    if (accountCount(sim) != 0)
        return {};
    // The clear passwords exist only in this list; the store keeps hashes.
    const QVector<SchoolAccount> teachers { { QStringLiteral("wangfang"), randomPassword(),
                                                QStringLiteral("王芳") },
        { QStringLiteral("lijun"), randomPassword(), QStringLiteral("李军") },
        { QStringLiteral("zhaomin"), randomPassword(), QStringLiteral("赵敏") } };
    const QString chinese = QStringLiteral("语文教研组");
    const QString maths = QStringLiteral("数学教研组");
    const QJsonObject school { { "organizations",
                                   QJsonArray { QJsonObject { { "name", QStringLiteral("维莫拉实验小学") },
                                       { "groups",
                                           QJsonArray { QJsonObject { { "name", chinese } },
                                               QJsonObject { { "name", maths } } } } } } },
        { "accounts",
            QJsonArray { teacher(teachers[0], chinese,
                             { { "sex", 2 }, { "subjectCode", "YW" }, { "learnStage", 2 },
                                 { "professionalTitles", 6 }, { "seniority", 8 } },
                             QStringLiteral("语文教师")),
                teacher(teachers[1], maths,
                    { { "sex", 1 }, { "subjectCode", "SX" }, { "learnStage", 2 }, { "professionalTitles", 2 },
                        { "seniority", 3 } },
                    QStringLiteral("数学教师")),
                teacher(teachers[2], chinese,
                    { { "sex", 2 }, { "subjectCode", "YW" }, { "learnStage", 2 }, { "professionalTitles", 4 },
                        { "seniority", 15 } },
                    QStringLiteral("教研组长")) } } };
    QString error;
    if (!seedAccounts(sim, school, &error))
        return {};
    // Reached only after the commit, so each password handed out belongs to a stored account.
    return teachers;
}

} // namespace cloudsim
