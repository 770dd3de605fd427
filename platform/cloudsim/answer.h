/*
 * Carries an operation's outcome from its handler to the JSON text sent to the client; handlers
 * build it with ok() or refused().
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace cloudsim {

// A web-API answer: the result object of the wire protocol.
struct Answer {
    // The defaults describe a success without data, so ok() sets nothing but data.
    bool success = true;
    qint32 code = 0;
    QString message;
    QString description;
    QJsonValue data;

    static Answer ok(const QJsonValue& data = QJsonValue())
    {
        Answer a;
        a.data = data;
        return a;
    }
    static Answer refused(qint32 code, const QString& message, const QString& description = QString())
    {
        Answer a;
        a.success = false;
        a.code = code;
        a.message = message;
        a.description = description;
        return a;
    }
    // Writes all five keys each time; an answer without data carries "data": null.
    QJsonObject toJson() const
    {
        return QJsonObject { { QStringLiteral("success"), success }, { QStringLiteral("code"), code },
            { QStringLiteral("message"), message }, { QStringLiteral("description"), description },
            { QStringLiteral("data"), data } };
    }
};

} // namespace cloudsim
