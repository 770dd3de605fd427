#pragma once

#include <QString>
#include <QUuid>

// One group of an organisation.
struct KxGroupRecord {
    QUuid guid;
    QString name;
    QUuid parentGuid; // the organisation the group belongs to
    QString belongOrganizeName;
};
