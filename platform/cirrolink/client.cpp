#include "platform/cirrolink/client.h"

#include "platform/cloudtrust/cloudtrust.h"
#include "platform/portowner/portowner.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QUrl>
#include <QUuid>

namespace velmora {
namespace {

    Q_LOGGING_CATEGORY(lcCirrolink, "velmora.cirrolink", QtWarningMsg)

    constexpr int kDefaultTimeoutMs = 30000;
    // What a call answers, unsent, while another user's program listens on the loopback cloud's
    // port: a cloud in trouble, which ends no saved sign-in.
    constexpr int kPortTakenCode = 503;

    using Done = std::function<void(const QJsonObject* answer)>;

    // Names this run of the program to the cloud when SetClientId gave no id of the installation:
    // random, made once per process.
    const QByteArray& processInstance()
    {
        static const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        return id;
    }

    // The form the cloud takes for a client id (X-Velmora-Client): 1 to 64 letters, digits, dashes
    // and braces.
    bool isClientIdForm(const QByteArray& id)
    {
        if (id.isEmpty() || id.size() > 64)
            return false;
        for (const char c : id) {
            const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || c == '-' || c == '{' || c == '}';
            if (!allowed)
                return false;
        }
        return true;
    }

    // One answer parses when the HTTP exchange succeeded and the body is a result object.
    bool parseAnswer(QNetworkReply* reply, QJsonObject* answer)
    {
        if (reply->error() != QNetworkReply::NoError)
            return false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            return false;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        *answer = document.object();
        return answer->value(QLatin1String("success")).isBool();
    }

    // The live client: its network manager and the calls in flight. Lives on the thread that called
    // Init; every reply and completion is handled there.
    void notifySuccess();

    class Client : public QObject {
    public:
        Client(const QUrl& base, const QList<QSslCertificate>& pinned)
            : m_base(base)
            , m_pinned(pinned)
        {
            // The cloud is addressed directly; a proxy from the environment must not catch loopback.
            m_network.setProxy(QNetworkProxy::NoProxy);
        }
        ~Client() override { abandon(); }

        // Drops every call in flight without running its completion.
        void abandon()
        {
            const QSet<QNetworkReply*> replies = std::exchange(m_inFlight, {});
            for (QNetworkReply* reply : replies) {
                disconnect(reply, nullptr, this, nullptr);
                reply->abort();
                reply->deleteLater();
            }
            m_abandoned = true;
        }
        bool insideCompletion() const { return m_completionDepth > 0; }

        void send(const QString& path, const QByteArray& body, const QByteArray& appToken,
            const QByteArray& authorization, const QByteArray& clientId, int timeoutMs,
            const QList<QSslCertificate>& extraTrusted, const QSharedPointer<bool>& alive, const Done& done)
        {
            if (m_abandoned)
                return;
            // The emulator stopped and another local user took its port. The pinned certificate
            // keeps the request from that user's program (it cannot finish the handshake); this
            // early look only says so plainly instead of as an unreachable cloud.
            if (IsLoopbackHost(m_base.host())) {
                const QString other
                    = portowner::otherUser(QHostAddress(m_base.host()), quint16(m_base.port()));
                if (!other.isEmpty()) {
                    qCWarning(lcCirrolink) << "nothing sent to" << path << "- the cloud's port"
                                           << m_base.port() << "is held by" << other;
                    if (alive && !*alive)
                        return;
                    const QJsonObject answer { { QStringLiteral("success"), false },
                        { QStringLiteral("code"), kPortTakenCode },
                        { QStringLiteral("message"), QStringLiteral("云端地址被其他程序占用") },
                        { QStringLiteral("description"),
                            QStringLiteral("%1:%2 由用户 %3 监听")
                                .arg(m_base.host())
                                .arg(m_base.port())
                                .arg(other) } };
                    ++m_completionDepth;
                    done(&answer);
                    --m_completionDepth;
                    return;
                }
            }
            QUrl url = m_base;
            url.setPath(path);
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            request.setRawHeader(QByteArrayLiteral("X-Velmora-AppToken"), appToken);
            request.setRawHeader(QByteArrayLiteral("X-Velmora-Client"), clientId);
            if (!authorization.isEmpty())
                request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
            request.setTransferTimeout(timeoutMs);
            request.setAttribute(
                QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            request.setSslConfiguration(cloudtrust::configuration(m_pinned, extraTrusted));
            QNetworkReply* reply = m_network.post(request, body);
            m_inFlight.insert(reply);
            connect(reply, &QNetworkReply::finished, this, [this, reply, path, alive, done] {
                m_inFlight.remove(reply);
                reply->deleteLater();
                QJsonObject answer;
                const bool parsed = parseAnswer(reply, &answer);
                if (!parsed)
                    qCWarning(lcCirrolink) << "no result for" << path << reply->errorString();
                if (parsed && answer.value(QLatin1String("success")).toBool())
                    notifySuccess();
                if (alive && !*alive)
                    return;
                ++m_completionDepth;
                done(parsed ? &answer : nullptr);
                --m_completionDepth;
            });
        }

    private:
        QUrl m_base;
        QList<QSslCertificate> m_pinned;
        QNetworkAccessManager m_network { this };
        QSet<QNetworkReply*> m_inFlight;
        int m_completionDepth = 0;
        bool m_abandoned = false;
    };

    // Process-wide state. The mutex guards the pointer and the settings so that calls may be posted
    // from any thread while the GUI thread runs Init and Fini.
    struct State {
        QMutex mutex;
        Client* client = nullptr; // owned; deleted by Fini
        QByteArray appToken;
        QByteArray authorization;
        QByteArray clientId; // empty: processInstance()
        int timeoutMs = kDefaultTimeoutMs;
        QList<QSslCertificate> extraTrusted;
        std::function<void()> successObserver;
    };

    State& state()
    {
        static State s;
        return s;
    }

    // Read and run outside the mutex: the observer may call the client.
    void notifySuccess()
    {
        std::function<void()> observer;
        {
            State& s = state();
            QMutexLocker lock(&s.mutex);
            observer = s.successObserver;
        }
        if (observer)
            observer();
    }

} // namespace

bool IsLoopbackHost(const QString& host)
{
    QHostAddress address;
    // Brackets of an IPv6 literal as an address text carries them.
    const QString bare = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))
        ? host.mid(1, host.size() - 2)
        : host;
    return address.setAddress(bare) && address.isLoopback();
}

bool Init(const QString& host, int port, const QList<QSslCertificate>& certificates)
{
    Fini();
    QUrl base;
    base.setScheme(QStringLiteral("https"));
    base.setHost(host, QUrl::StrictMode);
    if (host.isEmpty() || base.host().isEmpty() || !base.isValid() || port < 0 || port > 65535) {
        qCWarning(lcCirrolink) << "Init refused host" << host << "port" << port;
        return false;
    }
    base.setPort(port);
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.client = new Client(base, certificates);
    if (certificates.isEmpty() && IsLoopbackHost(host))
        qCWarning(lcCirrolink) << "Init: no certificate for the loopback cloud" << host
                               << "- no call will verify";
    qCInfo(lcCirrolink) << "Init host" << host << "port" << port
                        << (certificates.isEmpty() ? "trusting the system's certificates"
                                                   : "trusting its own");
    return true;
}

bool SetAppToken(const QByteArray& appToken)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.appToken = appToken;
    return s.client != nullptr;
}

bool SetAuthorization(const QByteArray& authorization)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.authorization = authorization;
    return s.client != nullptr;
}

bool SetClientId(const QByteArray& clientId)
{
    if (!clientId.isEmpty() && !isClientIdForm(clientId)) {
        qCWarning(lcCirrolink) << "SetClientId refused an id of another form (" << clientId.size()
                               << "bytes)";
        return false;
    }
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.clientId = clientId;
    return true;
}

void SetTimeout(int timeoutMs)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}

void SetSuccessObserver(std::function<void()> observer)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.successObserver = std::move(observer);
}

namespace testing {
    void SetExtraTrustedCertificates(const QList<QSslCertificate>& certificates)
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.extraTrusted = certificates;
    }
} // namespace testing

void Fini()
{
    State& s = state();
    Client* client = nullptr;
    {
        QMutexLocker lock(&s.mutex);
        client = std::exchange(s.client, nullptr);
        s.authorization.clear();
    }
    if (!client)
        return;
    client->abandon();
    // A completion that calls Fini runs inside one of the client's reply handlers.
    if (client->insideCompletion())
        client->deleteLater();
    else
        delete client;
    qCInfo(lcCirrolink) << "Fini";
}

namespace detail {

    void post(const char* family, const char* operation, const QSharedPointer<bool>& alive,
        const QJsonObject& inputs, std::function<void(const QJsonObject* answer)> done)
    {
        const QString path
            = QStringLiteral("/api/%1/%2").arg(QLatin1String(family), QLatin1String(operation));
        const QByteArray body = QJsonDocument(inputs).toJson(QJsonDocument::Compact);
        State& s = state();
        QMutexLocker lock(&s.mutex);
        if (!s.client) {
            qCWarning(lcCirrolink) << "call without client dropped:" << path;
            return;
        }
        // Sending from the client's own event loop keeps every completion out of the call itself,
        // and lets other threads call too. An event still queued when Fini deletes the client is
        // discarded with it.
        QPointer<Client> client = s.client;
        QMetaObject::invokeMethod(
            s.client,
            [client, path, body, appToken = s.appToken, authorization = s.authorization,
                clientId = s.clientId.isEmpty() ? processInstance() : s.clientId, timeoutMs = s.timeoutMs,
                extraTrusted = s.extraTrusted, alive, done = std::move(done)] {
                if (client)
                    client->send(
                        path, body, appToken, authorization, clientId, timeoutMs, extraTrusted, alive, done);
            },
            Qt::QueuedConnection);
    }

} // namespace detail
} // namespace velmora
