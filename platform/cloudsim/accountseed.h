#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

namespace cloudsim {
class CloudSim;

// Fills the emulator with organisations, groups and accounts from a seed object (the form of
// "cloudsim --seed FILE", see the README):
//
//     {"organizations": [{"name": "...", "guid": "{...}" (optional), "groups": [{"name": "..."}]}],
//      "groups": [{"name": "..."}],                       (groups outside any organisation)
//      "accounts": [{"name": "...", "password": "...", "id": 7 (optional), "realName": "...",
//                    "mobile": "...", "mobileBound": false, "profile": {"sex": 2, ...},
//                    "organizations": [{"name": "...", "position": "..."}], "groups": ["..."]}]}
//
// Organisations and groups are named by their names, which must be unique in the object. All or
// nothing: false, with the reason, when an entry is malformed or cannot be stored (a taken account
// name, an unknown organisation), and the store is left as it was.
bool seedAccounts(CloudSim& sim, const QJsonObject& seed, QString* error);

// One teacher of a new school, with the password made for it.
struct SchoolAccount {
    QString name;
    QString password;
    QString realName;
};

// Makes a small school on a store without accounts: one organisation, two groups and three
// teachers, each with a new random password. The teachers, or nothing when the store holds
// accounts already or the school cannot be stored.
QVector<SchoolAccount> createSchool(CloudSim& sim);

} // namespace cloudsim
