#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace cloudsim {

// One request as the emulator received it. Web-API calls carry their inputs; file transfers
// (family "files", operations "Upload" and "Download") carry their query items as inputs and the
// uploaded bytes as body.
struct Request {
    QString family;
    QString operation;
    QJsonObject inputs;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The authorisation value the client sent ("Basic " + Base64 of the sign-in token), or empty.
    QByteArray authorization() const { return header(QByteArrayLiteral("authorization")); }
    QByteArray appToken() const { return header(QByteArrayLiteral("x-velmora-apptoken")); }
};

} // namespace cloudsim
