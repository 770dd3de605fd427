#pragma once

#include "platform/cloudsim/answer.h"
#include "platform/cloudsim/inputshape.h"
#include "platform/cloudsim/request.h"
#include "platform/cloudsim/scriptedanswer.h"
#include "platform/cloudsim/tlsserver.h"

#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVector>
#include <functional>
#include <memory>

namespace cloudsim {

class FileStore;
class HttpConnection;

// The loopback cloud emulator. It speaks the web-API protocol of the cirrolink client
// (POST /api/<family>/<operation>, JSON inputs, a JSON result object) and the file protocol of the
// downloader (POST /files?name=..., GET /files/<id>), on 127.0.0.1 only. Its state lives in a
// SQLite database: a file, or memory for tests. For tests every request is recorded (without the
// uploaded bytes, which the file store keeps); tests can script the next answers of an operation.
// Everything runs on the thread that owns the object, inside its event loop; a test embeds it and
// the client in one thread.
class CloudSim : public QObject {
    Q_OBJECT
public:
    // A web-API operation's answer, computed from the request and the emulator's state.
    using Handler = std::function<Answer(const Request& request, CloudSim& sim)>;

    // storePath: the SQLite file of the emulator's state; empty keeps the state in memory.
    // Registers the standard answers (standardanswers.h).
    explicit CloudSim(const QString& storePath = QString(), QObject* parent = nullptr);
    ~CloudSim() override;

    // Listens on 127.0.0.1:port (0 picks a free port) and serves TLS only. Its identity is kept
    // beside a store file (ServerIdentity::fileIn its folder), made there at the first start; a
    // state in memory has a new one. False when the store cannot be opened, the identity cannot be
    // read or made, or the port cannot be bound.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    // "https://127.0.0.1:<port>".
    QString address() const;
    // The certificate the emulator presents, valid once it listens: the one a client trusts for it.
    QSslCertificate certificate() const { return m_server.identity().certificate(); }

    // An operation that answers a signed-in caller alone (accounts.h, signedIn).
    struct SessionOperation {
        Handler handler;
    };

    // Adds or replaces the answer of one operation. A request whose inputs do not have the forms
    // the shape names is refused with code 400 before the handler runs.
    void addOperation(
        const QString& family, const QString& operation, Handler handler, const InputShape& shape = {});
    // Same for an operation that needs an open session: a request without one is refused with code
    // 401 from its head, before its body is read (unless an answer is scripted for it).
    void addOperation(const QString& family, const QString& operation, SessionOperation sessionOperation,
        const InputShape& shape = {});
    // The emulator's database, for the answers' own tables.
    QSqlDatabase database() const;

    // Queues the next answer of an operation; queued answers are used in order, one per request,
    // before the operation's own answer comes back. File transfers are scripted as family "files",
    // operations "Upload" and "Download" (a Fixed answer applies to Upload only). times queues the
    // answer that many times: the client's network layer resends a request once when its
    // connection closes before any answer byte, so a dropped call takes two drops.
    void scriptNext(
        const QString& family, const QString& operation, const ScriptedAnswer& answer, int times = 1);
    // Answers every request held by a scripted hold; returns how many there were.
    int releaseHeld();
    int heldCount() const { return m_held.size(); }

    // The request log, for tests: every request with its inputs and headers; an upload's bytes are
    // not kept in it (its body is empty). On by default; the program turns it off, as it serves
    // for as long as it runs.
    void setRequestLog(bool on);
    QVector<Request> requests() const { return m_requests; }
    QVector<Request> requests(const QString& family, const QString& operation) const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until at least count requests were recorded, or the time is up.
    bool waitForRequests(int count, int timeoutMs);

    // Largest accepted request body: by default, and at most, the largest file the store holds.
    void setMaxBodyBytes(qint64 bytes);
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    // A connection on which nothing moves for this long while its request comes in or its answer
    // goes out is closed (default 30 s; 0: never).
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    // Open connections at most (default 256, and never more than half the process's descriptor
    // limit). A connection beyond it takes the place of the one without a session (or with its
    // answer written) that has waited longest for its client, or is answered 503 when there is none.
    void setMaxConnections(int count);
    int connectionCount() const { return m_connections.size(); }
    // Connections one signed-in account may have being read or answered at once (default 32); a
    // request beyond them is answered 503 from its head, so that one account cannot take every
    // connection from the others.
    void setAccountConnectionShare(int count) { m_accountShare = qMax(1, count); }
    // Bytes one account may keep in the file store, its uploads still coming in counted at their
    // declared length (default kAccountQuotaBytes); an upload beyond it is answered 507 from its
    // head.
    void setAccountQuota(qint64 bytes) { m_accountQuota = qMax(qint64(0), bytes); }
    static constexpr qint64 kAccountQuotaBytes = qint64(8) << 30;
    // The folder an upload's bytes go to as they arrive, until the file store takes them.
    QString spoolFolder() const { return m_spoolFolder; }
    // Largest body of a request that names no open session (a sign-in's inputs).
    static constexpr qint64 kSessionlessBodyBytes = 8 * 1024;
    // Bytes of answers that the open connections hold and the kernel has not taken yet.
    qint64 unsentBytes() const;

signals:
    void requestReceived(const cloudsim::Request& request);

private:
    struct Held {
        QPointer<HttpConnection> connection;
        Request request;
        ScriptedAnswer script;
    };

    void onNewConnection();
    // Closes the connection without a session (or with its answer written) that has waited longest
    // for its client; false when there is none.
    bool evictIdleConnection();
    // Declared bytes of the account's uploads that are still coming in or wait for their answer.
    qint64 pendingUploadBytesOf(int account) const;
    // A new file for an upload's body in the spool folder, readable by its owner alone; null when
    // it cannot be made.
    std::unique_ptr<QFile> newSpoolFile() const;
    void prepareSpoolFolder(const QString& storePath);
    // Whether the Host header names this emulator: 127.0.0.1 or localhost, with its port.
    bool isOwnHost(const QByteArray& host) const;
    // The account's connections being read or answered, but the given one.
    int busyConnectionsOf(int account, const HttpConnection* besides) const;
    // Refuses a request from its head alone when it names another host than the emulator's own
    // address, lacks the application token or the session its operation needs, declares a body
    // larger than a request without a session may have, or when its account has its share of
    // connections: such a request's body is never read. False when it was refused.
    bool admitHead(HttpConnection* connection, const QByteArray& method, const QByteArray& target,
        const QMap<QByteArray, QByteArray>& headers);
    // Sends the upload's body to a spool file as it arrives; false when the account's quota or the
    // disk refused it (answered 507).
    bool spoolUpload(HttpConnection* connection, int caller, qint64 declared);
    void record(const Request& request);
    void onMessage(HttpConnection* connection, const QByteArray& method, const QByteArray& target,
        const QMap<QByteArray, QByteArray>& headers, const QByteArray& body);
    void deliver(HttpConnection* connection, const Request& request, const ScriptedAnswer& script);
    void answerApi(HttpConnection* connection, const Request& request);
    // The operation's answer to the request (its changes made); a refusal for an unknown one.
    Answer apiAnswer(const Request& request);
    void answerFile(HttpConnection* connection, const Request& request);
    static void sendAnswer(HttpConnection* connection, const Answer& answer);

    QString m_connectionName;
    QSqlDatabase m_database;
    std::unique_ptr<FileStore> m_files;
    TlsServer m_server;
    struct Operation {
        Handler handler;
        InputShape shape;
        bool needsSession = false;
    };
    QHash<QString, Operation> m_operations; // "family/operation"
    QHash<QString, QQueue<ScriptedAnswer>> m_scripts;
    QVector<Held> m_held;
    QVector<Request> m_requests;
    bool m_requestLog = true;
    QVector<HttpConnection*> m_connections; // children of this object, removed when destroyed
    qint64 m_maxBodyBytes = 0;
    int m_idleTimeoutMs = 30000;
    int m_maxConnections = 256;
    int m_accountShare = 32;
    qint64 m_accountQuota = kAccountQuotaBytes;
    QString m_spoolFolder;
    std::unique_ptr<QTemporaryDir> m_spoolTemp; // the spool folder of a store in memory
    bool m_storeReady = false;
};

} // namespace cloudsim
