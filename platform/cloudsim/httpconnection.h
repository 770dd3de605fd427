#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>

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
    // Sees the request's head (its body still empty) before any byte of the body is read; answers
    // false after it refused the request itself (respond), and the body is then never read.
    using HeadCheck = std::function<bool(HttpConnection*, const Message& head)>;
    // The next bytes of a streamed answer from offset on, at most maxBytes of them; empty when they
    // cannot be read.
    using BodySource = std::function<QByteArray(qint64 offset, qint64 maxBytes)>;

    // Largest request head (request line and header lines with their line ends).
    static constexpr int kMaxHeadBytes = 64 * 1024;
    // A streamed answer is read from its source in pieces of this size, each once the client took
    // the one before: what the connection holds stays below two pieces, whatever the answer's size.
    static constexpr qint64 kStreamPieceBytes = 256 * 1024;

    // Takes over the socket. Requests whose head exceeds kMaxHeadBytes or whose body exceeds
    // maxBodyBytes are answered 413; bodies without Content-Length (chunked) 411. A connection on
    // which nothing moves for idleTimeoutMs, while the request comes in or the response goes out,
    // is closed; while its request is being answered it waits as long as the answer takes. The
    // head check, when given, runs once the head arrived and before the body is read.
    HttpConnection(QTcpSocket* socket, qint64 maxBodyBytes, int idleTimeoutMs, Handler handler,
        QObject* parent = nullptr, HeadCheck headCheck = {});

    // Writes the response and closes. Only the first respond or drop counts.
    void respond(int status, const QByteArray& contentType, const QByteArray& body,
        const QVector<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    // Writes a response of length bytes read from source in pieces as the client takes them. A
    // source that fails part way aborts the connection, so the client sees a short answer, not a
    // whole one.
    void respondStreamed(int status, const QByteArray& contentType, qint64 length, BodySource source,
        const QVector<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    // Bytes of the answer handed to the connection and not yet to the kernel (on a TLS socket,
    // those still to be encrypted and those encrypted).
    qint64 bytesToWrite() const;
    // Closes the connection without any response.
    void drop();
    // The same as a cloud that closes a connection unanswered: over TLS after the close notice,
    // which a client's network layer resends once as it does for a plain connection.
    void closeUnanswered();
    // Called by the head check: the body's bytes go to file as they arrive instead of being held,
    // and the message's body stays empty. A failed write answers 507 and reads no more of it.
    void spoolBodyTo(std::unique_ptr<QFile> file);
    // The file the body went to, handed over once; null when the body was not spooled.
    std::unique_ptr<QFile> takeBodyFile() { return std::move(m_spool); }
    // The declared length of a body this connection still holds a file for; 0 when it holds none.
    qint64 spooledBodyBytes() const { return m_spool ? m_bodyLength : 0; }
    bool answered() const { return m_answered; }
    // True until the whole request arrived, and again once the answer was written: the connection
    // waits for its client, and closing it loses nothing of an answer.
    bool waitingForClient() const { return !m_dispatched || m_writeClosed; }
    // Milliseconds since the epoch of the last byte read (or of the accept).
    qint64 lastActivity() const { return m_lastActivity; }
    // Milliseconds since the epoch of the accept.
    qint64 openedAt() const { return m_openedAt; }
    // Whether the whole answer was handed to the kernel: the connection only waits for its client
    // to close.
    bool answerWritten() const { return m_writeClosed; }
    // The account whose session the request's head named; 0 before the head, or without one.
    int account() const { return m_account; }
    void setAccount(int account) { m_account = account; }

private:
    void onReadyRead();
    // Moves what arrived of the body to the spool file; false when the file could not take it.
    bool spoolArrived();
    bool parseHead(int headEnd);
    void touch();
    void writeHead(int status, const QByteArray& contentType, qint64 length,
        const QVector<QPair<QByteArray, QByteArray>>& extraHeaders);
    void writeNextPiece();
    void closeWhenWritten();

    QTcpSocket* m_socket; // child of this object
    qint64 m_maxBodyBytes;
    Handler m_handler;
    HeadCheck m_headCheck;
    BodySource m_source;
    qint64 m_sourceOffset = 0;
    qint64 m_sourceLength = 0;
    QTimer m_idle;
    QByteArray m_buffer;
    Message m_message;
    bool m_headDone = false;
    std::unique_ptr<QFile> m_spool;
    qint64 m_spooledBytes = 0;
    qint64 m_bodyLength = 0;
    bool m_dispatched = false;
    bool m_answered = false;
    bool m_writeClosed = false;
    qint64 m_lastActivity = 0;
    const qint64 m_openedAt = QDateTime::currentMSecsSinceEpoch();
    int m_account = 0;
};

} // namespace cloudsim
