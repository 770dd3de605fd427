#pragma once

#include <QString>
#include <QUuid>

// One organisation of the signed-in account.
struct KxOrganizeRecord {
    QUuid guid;
    QString name;
    QString postion; // the account's position in the organisation
};
