#pragma once

#include "core/kxdirhelper.h"
#include "lessons/kxmaterialconfig.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

// A lesson's material folder with an activity set, an evaluation set and a seating chart under
// fixed ids, and the configuration that names the three.
namespace MaterialFixture {

inline const QUuid kActivityId { "{11111111-2222-3333-4444-555555555555}" };
inline const QUuid kEvaluationId { "{66666666-7777-8888-9999-000000000000}" };
inline const QUuid kSeatsId { "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}" };

inline QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// folder: "activityIndicator", "evaluationIndicator" or "seatsTable".
inline void writeDocument(
    const QUuid& lesson, const QString& folder, const QUuid& id, const QJsonValue& content)
{
    TestSupport::writeFile(
        KxDirHelper::materialDir(lesson) + folder + '/' + id.toString() + ".json", compact(content));
}

// Three seats numbered 1 to 3, named 学生1 to 学生3.
inline QJsonObject threeSeats()
{
    QJsonArray seats;
    for (int n = 1; n <= 3; ++n)
        seats.append(QJsonObject {
            { "isBlank", false }, { "number", n }, { "name", QStringLiteral("学生%1").arg(n) } });
    return QJsonObject { { "lecternPosition", 1 }, { "seats", seats } };
}

// A configuration naming the three documents.
inline KxMaterialConfig templatesConfig()
{
    KxMaterialConfig config;
    config.setEntry(KxMaterialConfig::activityIndicatorKey,
        KxMaterialConfig::templateEntry(KxMaterialConfig::activityIndicatorKey, kActivityId, "活动"));
    config.setEntry(KxMaterialConfig::evaluationIndicatorKey,
        KxMaterialConfig::templateEntry(KxMaterialConfig::evaluationIndicatorKey, kEvaluationId, "评价"));
    config.setEntry(KxMaterialConfig::seatsTableKey,
        KxMaterialConfig::templateEntry(KxMaterialConfig::seatsTableKey, kSeatsId, "座位"));
    return config;
}

} // namespace MaterialFixture
