#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpSocket>
#include <QTimer>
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

    // Largest request head (request line and header lines with their line ends).
    static constexpr int kMaxHeadBytes = 64 * 1024;

    // Takes over the socket. Requests whose head exceeds kMaxHeadBytes or whose body exceeds
    // maxBodyBytes are answered 413; bodies without Content-Length (chunked) 411. A connection on
    // which nothing moves for idleTimeoutMs, while the request comes in or the response goes out,
    // is closed; while its request is being answered it waits as long as the answer takes.
    HttpConnection(QTcpSocket* socket, qint64 maxBodyBytes, int idleTimeoutMs, Handler handler,
        QObject* parent = nullptr);

    // Writes the response and closes. Only the first respond or drop counts.
    void respond(int status, const QByteArray& contentType, const QByteArray& body,
        const QVector<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    // Closes the connection without any response.
    void drop();
    bool answered() const { return m_answered; }
    // True until the whole request arrived, and again once the answer was written: the connection
    // waits for its client, and closing it loses nothing of an answer.
    bool waitingForClient() const { return !m_dispatched || m_writeClosed; }
    // Milliseconds since the epoch of the last byte read (or of the accept).
    qint64 lastActivity() const { return m_lastActivity; }

private:
    void onReadyRead();
    bool parseHead(int headEnd);
    void touch();
    void closeWhenWritten();

    QTcpSocket* m_socket; // child of this object
    qint64 m_maxBodyBytes;
    Handler m_handler;
    QTimer m_idle;
    QByteArray m_buffer;
    Message m_message;
    bool m_headDone = false;
    qint64 m_bodyLength = 0;
    bool m_dispatched = false;
    bool m_answered = false;
    bool m_writeClosed = false;
    qint64 m_lastActivity = 0;
};

} // namespace cloudsim
