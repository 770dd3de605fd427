#include "platform/cloudsim/cloudsim.h"

#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/courseanswers.h"
#include "platform/cloudsim/filestore.h"
#include "platform/cloudsim/httpconnection.h"
#include "platform/cloudsim/standardanswers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <sys/resource.h>

#include <climits>

namespace cloudsim {
namespace {
    Q_LOGGING_CATEGORY(lcCloudSim, "velmora.cloudsim", QtWarningMsg)

    QString key(const QString& family, const QString& operation)
    {
        return family + QLatin1Char('/') + operation;
    }

    // How many new connections the server accepts before it lets the event loop serve the others.
    constexpr int kAcceptBatch = 16;

    const QString kFiles = QStringLiteral("files");
    const QString kUpload = QStringLiteral("Upload");
    const QString kDownload = QStringLiteral("Download");

    // Names the request's family and operation from its method and target, with the target's
    // query items (and a download's file id) as inputs; false for a resource the emulator has not.
    bool route(const QByteArray& method, const QByteArray& target, Request* request)
    {
        const QUrl url(QString::fromUtf8(target));
        const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() == 3 && parts[0] == QLatin1String("api") && method == "POST") {
            request->family = parts[1];
            request->operation = parts[2];
        } else if (parts.size() == 1 && parts[0] == kFiles && method == "POST") {
            request->family = kFiles;
            request->operation = kUpload;
        } else if (parts.size() == 2 && parts[0] == kFiles && method == "GET") {
            request->family = kFiles;
            request->operation = kDownload;
            request->inputs.insert(QStringLiteral("fileId"), parts[1]);
        } else {
            return false;
        }
        for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            request->inputs.insert(item.first, item.second);
        return true;
    }

    bool isApi(const Request& request)
    {
        return request.family != kFiles;
    }

    // Connections the process's descriptor limit leaves room for, beside the store and Qt's own:
    // past the limit the server could accept nobody.
    int descriptorRoom()
    {
        rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return INT_MAX;
        return int(qBound(rlim_t(1), limit.rlim_cur / 2, rlim_t(INT_MAX)));
    }
} // namespace

CloudSim::CloudSim(const QString& storePath, QObject* parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("cloudsim-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(storePath.isEmpty() ? QStringLiteral(":memory:") : storePath);
    m_storeReady = m_database.open();
    m_files = std::make_unique<FileStore>(m_database);
    m_storeReady = m_storeReady && m_files->prepare();
    if (!m_storeReady)
        qCWarning(lcCloudSim) << "store cannot be opened:" << storePath;
    m_maxBodyBytes = m_files->maxContentBytes();
    prepareSpoolFolder(storePath);
    m_maxConnections = qMin(m_maxConnections, descriptorRoom());
    // Connections are taken in small batches, each after the event loop has served the open ones:
    // taken at once, strangers that reconnect as fast as they are turned away would keep the
    // server accepting and never let a signed-in upload be read.
    m_server.setMaxPendingConnections(kAcceptBatch);
    connect(&m_server, &QTcpServer::newConnection, this, &CloudSim::onNewConnection, Qt::QueuedConnection);
    // Out of descriptors the server stops accepting; it retries once a connection had time to end,
    // instead of refusing every later client.
    connect(&m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCWarning(lcCloudSim) << "cannot accept a connection:" << error;
        evictIdleConnection();
        QTimer::singleShot(200, this, [this] { m_server.resumeAccepting(); });
    });
    registerStandardAnswers(*this);
}

CloudSim::~CloudSim()
{
    m_server.close();
    m_files.reset();
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void CloudSim::prepareSpoolFolder(const QString& storePath)
{
    if (storePath.isEmpty()) {
        m_spoolTemp = std::make_unique<QTemporaryDir>();
        m_spoolFolder = m_spoolTemp->isValid() ? m_spoolTemp->path() : QString();
    } else {
        // Beside the store, one folder per store: two emulators on two stores of one folder keep
        // their uploads apart.
        m_spoolFolder = QFileInfo(storePath).absoluteFilePath() + QStringLiteral("-uploads");
        QDir().mkpath(m_spoolFolder);
    }
    if (m_spoolFolder.isEmpty()
        || !QFile::setPermissions(m_spoolFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(lcCloudSim) << "no folder for uploads:" << m_spoolFolder;
        m_storeReady = false;
        return;
    }
}

std::unique_ptr<QFile> CloudSim::newSpoolFile() const
{
    auto file = std::make_unique<QTemporaryFile>(m_spoolFolder + QStringLiteral("/upload-XXXXXX"));
    // QTemporaryFile makes the file exclusively, readable and writable by its owner alone, and
    // removes it when the connection lets it go.
    if (!file->open())
        return nullptr;
    // Asking for the name gives the file one at once (Qt may make it unnamed until then): the
    // uploads under way are seen in the folder, and a start after a crash removes what was left.
    if (file->fileName().isEmpty())
        return nullptr;
    return file;
}

qint64 CloudSim::pendingUploadBytesOf(int account) const
{
    qint64 bytes = 0;
    for (const HttpConnection* c : m_connections) {
        if (c->account() == account)
            bytes += c->spooledBodyBytes();
    }
    return bytes;
}

bool CloudSim::listen(quint16 port)
{
    if (!m_storeReady)
        return false;
    if (!m_server.identity().isValid()) {
        const QString store = m_database.databaseName();
        QString error;
        const ServerIdentity identity = store == QLatin1String(":memory:")
            ? ServerIdentity::make()
            : ServerIdentity::loadOrMake(ServerIdentity::fileIn(QFileInfo(store).absolutePath()), &error);
        if (!identity.isValid()) {
            qCWarning(lcCloudSim) << "no TLS identity:"
                                  << (error.isEmpty() ? QStringLiteral("OpenSSL failed") : error);
            return false;
        }
        m_server.setIdentity(identity);
    }
    // What an emulator that was killed mid-upload left: nothing answers for it any more. Only the
    // one that serves clears it; a command run beside it (a message posted) leaves its uploads.
    QDir folder(m_spoolFolder);
    for (const QString& stale : folder.entryList({ QStringLiteral("upload-*") }, QDir::Files | QDir::System))
        folder.remove(stale);
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        qCWarning(lcCloudSim) << "cannot listen on port" << port << m_server.errorString();
        return false;
    }
    return true;
}

quint16 CloudSim::port() const
{
    return m_server.serverPort();
}

QString CloudSim::address() const
{
    return QStringLiteral("https://%1:%2").arg(host()).arg(port());
}

void CloudSim::setRequestLog(bool on)
{
    m_requestLog = on;
    if (!on)
        m_requests.clear();
}

void CloudSim::setMaxConnections(int count)
{
    m_maxConnections = qBound(1, count, descriptorRoom());
}

void CloudSim::setMaxBodyBytes(qint64 bytes)
{
    m_maxBodyBytes = qBound(qint64(0), bytes, m_files->maxContentBytes());
}

void CloudSim::addOperation(
    const QString& family, const QString& operation, Handler handler, const InputShape& shape)
{
    m_operations.insert(key(family, operation), { std::move(handler), shape, false });
}

void CloudSim::addOperation(const QString& family, const QString& operation,
    SessionOperation sessionOperation, const InputShape& shape)
{
    m_operations.insert(key(family, operation), { std::move(sessionOperation.handler), shape, true });
}

QSqlDatabase CloudSim::database() const
{
    return m_database;
}

void CloudSim::scriptNext(
    const QString& family, const QString& operation, const ScriptedAnswer& answer, int times)
{
    for (int i = 0; i < times; ++i)
        m_scripts[key(family, operation)].enqueue(answer);
}

int CloudSim::releaseHeld()
{
    const QVector<Held> held = std::exchange(m_held, {});
    for (const Held& h : held) {
        if (h.connection)
            deliver(h.connection, h.request, h.script);
    }
    return held.size();
}

QVector<Request> CloudSim::requests(const QString& family, const QString& operation) const
{
    QVector<Request> matching;
    for (const Request& r : m_requests) {
        if (r.family == family && r.operation == operation)
            matching.append(r);
    }
    return matching;
}

bool CloudSim::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_requests.size() < count && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

void CloudSim::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const bool admitted = m_connections.size() < m_maxConnections || evictIdleConnection();
        auto* connection = new HttpConnection(
            socket, m_maxBodyBytes, m_idleTimeoutMs,
            [this, admitted](HttpConnection* connection, const HttpConnection::Message& m) {
                if (admitted)
                    onMessage(connection, m.method, m.target, m.headers, m.body);
                else // a request that was there at once, before the refusal below
                    connection->respond(503, "text/plain", "too many connections");
            },
            this,
            [this, admitted](HttpConnection* connection, const HttpConnection::Message& head) {
                return !admitted || admitHead(connection, head.method, head.target, head.headers);
            });
        if (!admitted) {
            // Every open connection is being answered: this one is refused, not queued.
            connection->respond(503, "text/plain", "too many connections");
            continue;
        }
        m_connections.append(connection);
        connect(connection, &QObject::destroyed, this,
            [this, connection] { m_connections.removeOne(connection); });
    }
}

qint64 CloudSim::unsentBytes() const
{
    qint64 bytes = 0;
    for (const HttpConnection* c : m_connections)
        bytes += c->bytesToWrite();
    return bytes;
}

bool CloudSim::evictIdleConnection()
{
    // A new connection names no session yet: it takes the place of another without one, never
    // that of a signed-in request still coming in (a teacher's slow upload), whatever a stranger's
    // slow connections do. A connection whose answer is written loses nothing and goes first;
    // else the one that has been open longest without naming a session. Not the least active
    // one: a stranger's byte every few milliseconds would make a newcomer that is still in its
    // TLS handshake look the idlest, and no sign-in would get through.
    HttpConnection* oldest = nullptr;
    const auto before = [](const HttpConnection* a, const HttpConnection* b) {
        if (a->answerWritten() != b->answerWritten())
            return a->answerWritten();
        return a->answerWritten() ? a->lastActivity() < b->lastActivity() : a->openedAt() < b->openedAt();
    };
    for (HttpConnection* c : qAsConst(m_connections)) {
        const bool givesWay = c->answerWritten() || (c->account() == 0 && c->waitingForClient());
        if (givesWay && (!oldest || before(c, oldest)))
            oldest = c;
    }
    if (!oldest)
        return false;
    m_connections.removeOne(oldest);
    oldest->drop();
    return true;
}

bool CloudSim::isOwnHost(const QByteArray& host) const
{
    const QByteArray name = host.toLower();
    const QByteArray port = ':' + QByteArray::number(this->port());
    // A client leaves out the port when it is HTTP's own.
    return name == "127.0.0.1" + port || name == "localhost" + port
        || (this->port() == 80 && (name == "127.0.0.1" || name == "localhost"));
}

int CloudSim::busyConnectionsOf(int account, const HttpConnection* besides) const
{
    int count = 0;
    for (const HttpConnection* c : m_connections) {
        if (c != besides && c->account() == account && !c->answerWritten())
            ++count;
    }
    return count;
}

bool CloudSim::admitHead(HttpConnection* connection, const QByteArray& method, const QByteArray& target,
    const QMap<QByteArray, QByteArray>& headers)
{
    // A web page in the user's browser reaches loopback too, under a name of its own that it made
    // resolve there (DNS rebinding): only requests for the emulator's own address are answered.
    if (!isOwnHost(headers.value("host"))) {
        connection->respond(421, "text/plain", "not this host");
        return false;
    }
    Request request;
    request.headers = headers;
    if (!route(method, target, &request)) {
        connection->respond(404, "text/plain", "no such resource");
        return false;
    }
    const QString name = key(request.family, request.operation);
    const auto queue = m_scripts.constFind(name);
    const bool scripted = queue != m_scripts.constEnd() && !queue->isEmpty();
    const auto operation = m_operations.constFind(name);
    const bool known = !isApi(request) || operation != m_operations.constEnd();
    const bool needsSession = !isApi(request) || (known && operation->needsSession);
    QString refusal;
    int status = 401;
    const int caller = request.appToken().isEmpty() ? 0 : callerOf(request, *this);
    // The application token identifies the client program; the cloud answers nothing without it.
    if (request.appToken().isEmpty()) {
        refusal = QStringLiteral("application token missing");
    } else if (!scripted && !known) {
        status = 404;
        refusal = QStringLiteral("unknown operation");
    } else if (!scripted && needsSession && caller == 0) {
        refusal = QStringLiteral("not signed in");
    }
    if (refusal.isEmpty()) {
        // Whoever may ask without a session (a sign-in) sends a few inputs, not a body to hold.
        if (caller == 0 && headers.value("content-length").toLongLong() > kSessionlessBodyBytes) {
            connection->respond(413, "text/plain", "body too large for a request without a session");
            return false;
        }
        if (caller != 0 && busyConnectionsOf(caller, connection) >= m_accountShare) {
            connection->respond(503, "text/plain", "too many connections of the account");
            return false;
        }
        connection->setAccount(caller);
        if (caller != 0 && request.family == kFiles && request.operation == kUpload)
            return spoolUpload(connection, caller, headers.value("content-length").toLongLong());
        return true;
    }
    // Whoever cannot be answered costs no more than the head: nothing of the body is read.
    record(request);
    if (status == 404) {
        qCWarning(lcCloudSim) << "no answer for" << request.family << request.operation;
        connection->respond(404, "text/plain", refusal.toUtf8());
    } else if (isApi(request)) {
        sendAnswer(connection,
            Answer::refused(401, refusal,
                refusal == QLatin1String("not signed in") ? QStringLiteral("sign in first") : QString()));
    } else {
        connection->respond(401, "text/plain", refusal.toUtf8());
    }
    return false;
}

bool CloudSim::spoolUpload(HttpConnection* connection, int caller, qint64 declared)
{
    // The uploads still coming in count at their declared length: an account's 32 connections
    // cannot each bring a file that fits alone.
    if (m_files->bytesOf(caller) + pendingUploadBytesOf(caller) + declared > m_accountQuota) {
        connection->respond(507, "text/plain", "the account's storage is full");
        return false;
    }
    std::unique_ptr<QFile> file = newSpoolFile();
    if (!file) {
        qCWarning(lcCloudSim) << "cannot make a file for an upload in" << m_spoolFolder;
        connection->respond(507, "text/plain", "the upload cannot be kept");
        return false;
    }
    connection->spoolBodyTo(std::move(file));
    return true;
}

void CloudSim::record(const Request& request)
{
    if (m_requestLog) {
        Request logged = request;
        logged.body.clear(); // the file store keeps the bytes; the log would keep them for good
        m_requests.append(logged);
    }
    emit requestReceived(request);
}

void CloudSim::onMessage(HttpConnection* connection, const QByteArray& method, const QByteArray& target,
    const QMap<QByteArray, QByteArray>& headers, const QByteArray& body)
{
    Request request;
    request.headers = headers;
    if (!route(method, target, &request)) {
        connection->respond(404, "text/plain", "no such resource");
        return;
    }
    if (isApi(request)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            connection->respond(400, "text/plain", "inputs are not a JSON object");
            return;
        }
        // The target's query items join the JSON inputs, over any of the same name.
        QJsonObject inputs = document.object();
        for (auto it = request.inputs.constBegin(); it != request.inputs.constEnd(); ++it)
            inputs.insert(it.key(), it.value());
        request.inputs = inputs;
    } else if (request.operation == kUpload) {
        request.body = body;
    }
    record(request);

    // Looked up, not inserted: a client naming ever new operations must not grow the table.
    const auto queue = m_scripts.find(key(request.family, request.operation));
    const ScriptedAnswer script
        = queue == m_scripts.end() || queue->isEmpty() ? ScriptedAnswer::real() : queue->dequeue();
    if (script.held) {
        m_held.append({ connection, request, script });
        return;
    }
    if (script.delayMs > 0) {
        QPointer<HttpConnection> guard(connection);
        QTimer::singleShot(script.delayMs, this, [this, guard, request, script] {
            if (guard)
                deliver(guard, request, script);
        });
        return;
    }
    deliver(connection, request, script);
}

void CloudSim::deliver(HttpConnection* connection, const Request& request, const ScriptedAnswer& script)
{
    switch (script.kind) {
    case ScriptedAnswer::Kind::Drop:
        connection->closeUnanswered();
        return;
    case ScriptedAnswer::Kind::Garbled:
        connection->respond(200, "application/json", "{\"success\": tru");
        return;
    case ScriptedAnswer::Kind::HttpStatus:
        connection->respond(script.httpStatus, "text/plain", QByteArray());
        return;
    case ScriptedAnswer::Kind::Fixed:
        if (request.family != kFiles || request.operation == kUpload) {
            sendAnswer(connection, script.answer);
            return;
        }
        break;
    case ScriptedAnswer::Kind::Lost:
        if (request.family != kFiles) {
            apiAnswer(request);
            connection->closeUnanswered();
            return;
        }
        break;
    case ScriptedAnswer::Kind::Real:
        break;
    }
    if (request.family == kFiles)
        answerFile(connection, request);
    else
        answerApi(connection, request);
}

void CloudSim::answerApi(HttpConnection* connection, const Request& request)
{
    if (!m_operations.contains(key(request.family, request.operation))) {
        qCWarning(lcCloudSim) << "no answer for" << request.family << request.operation;
        connection->respond(404, "text/plain", "unknown operation");
        return;
    }
    sendAnswer(connection, apiAnswer(request));
}

Answer CloudSim::apiAnswer(const Request& request)
{
    const auto it = m_operations.constFind(key(request.family, request.operation));
    if (it == m_operations.constEnd())
        return Answer::refused(404, QStringLiteral("unknown operation"));
    Answer refusal;
    if (!it->shape.check(request.inputs, &refusal))
        return refusal;
    return it->handler(request, *this);
}

void CloudSim::answerFile(HttpConnection* connection, const Request& request)
{
    // Files belong to the account that uploaded them; the archives of a shared record are read by
    // the accounts it was shared with too.
    // The session the head named: a long upload is still its account's when the program signed
    // in again while it came in.
    const int caller = connection->account() != 0 ? connection->account() : callerOf(request, *this);
    if (caller == 0) {
        connection->respond(401, "text/plain", "not signed in");
        return;
    }
    if (request.operation == kUpload) {
        const QString name = request.inputs.value(QStringLiteral("name")).toString();
        // The spool file goes when this scope ends, whatever the store did with it.
        const std::unique_ptr<QFile> spooled = connection->takeBodyFile();
        const qint64 size = spooled ? spooled->size() : request.body.size();
        const QString id = !spooled ? m_files->add(name, request.body, caller)
            : spooled->seek(0)      ? m_files->add(name, *spooled, size, caller)
                                    : QString();
        if (id.isEmpty()) {
            connection->respond(500, "text/plain", "file store failed");
            return;
        }
        sendAnswer(connection,
            Answer::ok(QJsonObject { { QStringLiteral("fileId"), id }, { QStringLiteral("size"), size } }));
        return;
    }
    const QString fileId = request.inputs.value(QStringLiteral("fileId")).toString();
    FileStore::Entry file;
    if (!m_files->find(fileId, &file)) {
        connection->respond(404, "text/plain", "no such file");
        return;
    }
    if (file.owner != caller && !fileSharedWith(*this, fileId, caller)) {
        connection->respond(403, "text/plain", "another account's file");
        return;
    }
    // Read from the store in pieces as the client takes them: a slow client holds a piece, not the
    // file. The store outlives every connection (both belong to this object).
    FileStore* store = m_files.get();
    connection->respondStreamed(200, "application/octet-stream", file.size,
        [store, file](qint64 offset, qint64 maxBytes) { return store->read(file, offset, maxBytes); },
        { { "X-Velmora-File-Name", QUrl::toPercentEncoding(file.name) } });
}

void CloudSim::sendAnswer(HttpConnection* connection, const Answer& answer)
{
    connection->respond(
        200, "application/json", QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace cloudsim
