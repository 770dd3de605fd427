#pragma once

#include <QDateTime>
#include <QString>

// One member of an organisation or group: a colleague with whom evaluations can be shared.
struct KxMemberRecord {
    int id = -1; // the member's account id
    QString account;
    QString name;
    QString postion;
    QDateTime birthday;
    QString mobilePhoneNumber;
    QString email;
    QString about;
    QString subject; // the subject code
    QString organizeName; // the organisation under which the member was listed; empty for shared users
};
