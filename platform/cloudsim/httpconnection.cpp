#include "platform/cloudsim/httpconnection.h"

#include <QDateTime>
#include <QSslSocket>

#include <sys/socket.h>

namespace cloudsim {
namespace {
    QByteArray reasonPhrase(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 421:
            return "Misdirected Request";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 507:
            return "Insufficient Storage";
        default:
            return "Status";
        }
    }
} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, qint64 maxBodyBytes, int idleTimeoutMs, Handler handler,
    QObject* parent, HeadCheck headCheck)
    : QObject(parent)
    , m_socket(socket)
    , m_maxBodyBytes(maxBodyBytes)
    , m_handler(std::move(handler))
    , m_headCheck(std::move(headCheck))
{
    m_socket->setParent(this);
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        m_answered = true;
        m_dispatched = true;
        m_socket->abort();
        deleteLater();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    // A response that a client does not read would hold the connection for good: the idle time
    // runs from the last byte the client took.
    const auto onWritten = [this] {
        // Before the answer only TLS writes (its handshake, its session tickets): that is no
        // sign of a client that takes its answer, and a held answer waits on.
        if (!m_answered)
            return;
        touch();
        writeNextPiece();
        closeWhenWritten();
    };
    // A TLS socket tells of its plain bytes once they are encrypted, before it hands them on: only
    // what the kernel took makes room for the next piece.
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, onWritten);
    else
        connect(m_socket, &QTcpSocket::bytesWritten, this, onWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    touch();
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

qint64 HttpConnection::bytesToWrite() const
{
    const auto* tls = qobject_cast<const QSslSocket*>(m_socket);
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void HttpConnection::touch()
{
    m_lastActivity = QDateTime::currentMSecsSinceEpoch();
    if (m_idle.interval() > 0)
        m_idle.start();
}

void HttpConnection::onReadyRead()
{
    if (m_dispatched) {
        // What follows the request (or a refusal) is not kept: while its answer is pending or
        // being written, a client cannot grow the connection's memory.
        m_socket->readAll();
        return;
    }
    touch();
    if (!m_headDone) {
        // Never read past what a head may hold, so the limit holds however the bytes arrive.
        m_buffer += m_socket->read(kMaxHeadBytes - m_buffer.size());
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() >= kMaxHeadBytes)
                respond(413, "text/plain", "request head too large");
            return;
        }
        if (!parseHead(end))
            return;
        m_buffer.remove(0, end + 4);
        if (m_headCheck && !m_headCheck(this, m_message)) {
            m_buffer.clear();
            return;
        }
        m_buffer.truncate(int(m_bodyLength));
        // The buffer grows with the bytes that arrive, not with the length declared: a client that
        // declares a large body and sends nothing costs nothing.
    }
    if (m_spool) {
        if (!spoolArrived()) {
            m_spool.reset();
            respond(507, "text/plain", "the upload cannot be kept");
            return;
        }
        if (m_spooledBytes < m_bodyLength)
            return;
        m_dispatched = true;
        m_idle.stop();
        m_handler(this, m_message);
        return;
    }
    if (m_buffer.size() < m_bodyLength)
        m_buffer += m_socket->read(m_bodyLength - m_buffer.size());
    if (m_buffer.size() < m_bodyLength)
        return;
    m_message.body.swap(m_buffer);
    m_dispatched = true;
    m_idle.stop(); // the answer may be held or delayed as long as a test wants
    m_handler(this, m_message);
}

void HttpConnection::spoolBodyTo(std::unique_ptr<QFile> file)
{
    m_spool = std::move(file);
    m_spooledBytes = 0;
}

bool HttpConnection::spoolArrived()
{
    // What came with the head first, then the socket's bytes piece by piece, never past the body.
    QByteArray piece;
    piece.swap(m_buffer);
    while (true) {
        if (!piece.isEmpty()) {
            if (m_spool->write(piece) != piece.size())
                return false;
            m_spooledBytes += piece.size();
        }
        if (m_spooledBytes >= m_bodyLength || m_socket->bytesAvailable() <= 0)
            break;
        piece = m_socket->read(qMin(kStreamPieceBytes, m_bodyLength - m_spooledBytes));
    }
    // Handed to the kernel at once: the file holds what arrived, and the process holds none of it.
    return m_spool->flush();
}

bool HttpConnection::parseHead(int headEnd)
{
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        respond(400, "text/plain", "bad request line");
        return false;
    }
    m_message.method = requestLine[0];
    m_message.target = requestLine[1];
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        m_message.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (m_message.headers.contains("transfer-encoding")) {
        respond(411, "text/plain", "Content-Length required");
        return false;
    }
    bool ok = true;
    const QByteArray length = m_message.headers.value("content-length", "0");
    m_bodyLength = length.toLongLong(&ok);
    if (!ok || m_bodyLength < 0) {
        respond(400, "text/plain", "bad Content-Length");
        return false;
    }
    if (m_bodyLength > m_maxBodyBytes) {
        respond(413, "text/plain", "body too large");
        return false;
    }
    m_headDone = true;
    return true;
}

void HttpConnection::respond(int status, const QByteArray& contentType, const QByteArray& body,
    const QVector<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    if (m_answered)
        return;
    writeHead(status, contentType, body.size(), extraHeaders);
    m_socket->write(body);
    touch();
    closeWhenWritten();
}

void HttpConnection::respondStreamed(int status, const QByteArray& contentType, qint64 length,
    BodySource source, const QVector<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    if (m_answered)
        return;
    writeHead(status, contentType, length, extraHeaders);
    m_source = length > 0 ? std::move(source) : BodySource();
    m_sourceOffset = 0;
    m_sourceLength = length;
    touch();
    writeNextPiece();
    closeWhenWritten();
}

void HttpConnection::writeHead(int status, const QByteArray& contentType, qint64 length,
    const QVector<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    m_answered = true;
    m_dispatched = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& h : extraHeaders)
        head += h.first + ": " + h.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
}

void HttpConnection::writeNextPiece()
{
    if (!m_source || bytesToWrite() >= kStreamPieceBytes)
        return;
    const QByteArray piece
        = m_source(m_sourceOffset, qMin(kStreamPieceBytes, m_sourceLength - m_sourceOffset));
    if (piece.isEmpty()) {
        m_source = nullptr;
        m_socket->abort();
        deleteLater();
        return;
    }
    m_sourceOffset += piece.size();
    m_socket->write(piece);
    if (m_sourceOffset >= m_sourceLength)
        m_source = nullptr;
}

void HttpConnection::closeWhenWritten()
{
    if (!m_answered || m_writeClosed || m_source || bytesToWrite() > 0 || m_socket->socketDescriptor() < 0)
        return;
    // Only the sending half is closed: the client reads the whole answer and then its end, and the
    // connection ends when the client closes (or after the idle time). Closing outright while the
    // client still sends (a refused upload) would reset the connection and lose the answer.
    m_writeClosed = true;
    // TLS ends with its close notice, which only closing the socket sends: a client's TLS layer
    // takes an end without it for a cut answer.
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket)) {
        tls->disconnectFromHost();
        return;
    }
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void HttpConnection::drop()
{
    if (m_answered)
        return;
    m_answered = true;
    m_dispatched = true;
    m_socket->abort();
    deleteLater();
}

void HttpConnection::closeUnanswered()
{
    // Over TLS with the close notice: a client's network layer takes a reset TLS connection for a
    // fault of its own and sends again more often than for one the server closed unanswered.
    auto* tls = qobject_cast<QSslSocket*>(m_socket);
    if (!tls || m_answered) {
        drop();
        return;
    }
    m_answered = true;
    m_dispatched = true;
    tls->disconnectFromHost();
}

} // namespace cloudsim
