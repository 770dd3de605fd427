#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpSocket>
#include <QVector>
#include <functional>

namespace cloudsim {

// One HTTP/1.1 exchange on an accepted socket: reads one request (head and Content-Length body),
// hands it on, writes one response and closes ("Connection: close"). The connection owns its
// socket and deletes itself once the socket is closed.
class HttpConnection : public QObject {
public:
    struct Message {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    using Handler = std::function<void(HttpConnection*, const Message&)>;

    // Takes over the socket. Requests whose head exceeds 64 KiB or whose body exceeds
    // maxBodyBytes are answered 413; bodies without Content-Length (chunked) 411.
    HttpConnection(QTcpSocket* socket, qint64 maxBodyBytes, Handler handler, QObject* parent = nullptr);

    // Writes the response and closes. Only the first respond or drop counts.
    void respond(int status, const QByteArray& contentType, const QByteArray& body,
        const QVector<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    // Closes the connection without any response.
    void drop();
    bool answered() const { return m_answered; }

private:
    void onReadyRead();
    bool parseHead();

    QTcpSocket* m_socket; // child of this object
    qint64 m_maxBodyBytes;
    Handler m_handler;
    QByteArray m_buffer;
    Message m_message;
    bool m_headDone = false;
    qint64 m_bodyLength = 0;
    bool m_dispatched = false;
    bool m_answered = false;
};

} // namespace cloudsim
