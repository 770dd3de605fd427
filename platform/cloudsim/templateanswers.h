#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace cloudsim {
class CloudSim;

// The templates the emulator keeps per account: activity and evaluation indicator sets and
// seating charts (families "activityindicator", "evaluateindicator", "seattable"), each with its
// update time, whether it is still available, and one default per account and family; and each
// account's segment indicator set (family "segmentindicator", the signed-in caller's). Every
// operation needs a signed-in caller (401) and touches only the caller's templates (403).
// Update times are milliseconds since the epoch and strictly increase, so that the half-open
// synchronisation windows (begin, end] never split or repeat a change.

// For tests and benchmarks: stores a template row as if the account had added or changed it at
// updateTime (an invalid time takes the emulator's next time).
void putTemplate(CloudSim& sim, const QString& family, int accountId, const QUuid& guid, const QString& name,
    const QString& contents, bool available = true, const QDateTime& updateTime = QDateTime(),
    const QString& creatorName = QString());

// For tests: the segment indicator set answered to the account.
void putSegmentIndicator(CloudSim& sim, int accountId, const QJsonObject& info);

// Whether the account's template of that family is the default one.
bool isDefaultTemplate(CloudSim& sim, const QString& family, int accountId, const QUuid& guid);

} // namespace cloudsim
