#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// One answer as a raw HTTP client saw it; status 0 when none came before the connection closed.
struct RawReply {
    int status = 0;
    QByteArray body;

    QJsonObject answer() const { return QJsonDocument::fromJson(body).object(); }
    // The web-API result's code: 0 for a success, -1 when the body is no result.
    int code() const
    {
        const QJsonObject a = answer();
        return a.value("success").toBool() ? 0 : a.value("code").toInt(-1);
    }

    static RawReply parse(const QByteArray& bytes)
    {
        RawReply reply;
        const int headEnd = bytes.indexOf("\r\n\r\n");
        const QList<QByteArray> statusLine = bytes.left(bytes.indexOf("\r\n")).split(' ');
        if (headEnd < 0 || statusLine.size() < 2)
            return reply;
        reply.status = statusLine[1].toInt();
        reply.body = bytes.mid(headEnd + 4);
        return reply;
    }
};
