/*
 * Holds the one live TransferService and builds what transfers need from it: requests with the
 * server address, tokens and certificate settings, and the check of who listens on a loopback
 * port.
 */
#include "platform/downloader/transferservice.h"

#include "platform/cloudtrust/cloudtrust.h"
#include "platform/downloader/transfer.h"
#include "platform/portowner/portowner.h"

#include <QNetworkProxy>
#include <QUrlQuery>
#include <memory>

namespace downloader {
namespace {
    std::unique_ptr<TransferService>& current()
    {
        static std::unique_ptr<TransferService> service;
        return service;
    }
} // namespace

TransferService* TransferService::instance()
{
    return current().get();
}

// Null removes the service, after which instance() gives null and transfers fail when started.
void TransferService::install(TransferService* service)
{
    current().reset(service);
}

TransferService::TransferService(
    const QUrl& server, const QString& cacheFolder, const QList<QSslCertificate>& pinned)
    : m_server(server)
    , m_cacheFolder(cacheFolder)
    , m_pinned(pinned)
{
    // The file store is addressed directly; a proxy from the environment must not catch loopback.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

TransferService::~TransferService()
{
    // Each abandon removes the transfer from the set.
    const QSet<SingleTransfer*> running = m_running;
    // Runs before the members go, so the network manager still exists while the replies are
    // aborted; the finished slots run inside this loop.
    for (SingleTransfer* transfer : running)
        transfer->abandon();
}

QString TransferService::portHeldBy() const
{
    const QHostAddress host(m_server.host());
    // Only a numeric address parses; a host name gives a null address and is not checked.
    if (host.isNull() || !host.isLoopback())
        return {};
    return portowner::otherUser(host, quint16(m_server.port()));
}

QNetworkRequest TransferService::request(
    const QString& path, const QList<QPair<QString, QString>>& query) const
{
    QUrl url = m_server;
    url.setPath(path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        q.setQueryItems(query);
        url.setQuery(q);
    }
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("X-Velmora-AppToken"), m_appToken);
    if (!m_authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), m_authorization);
    // A redirect would otherwise be followed to a place the answer names; here the 3xx reaches the
    // transfer, which fails it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(cloudtrust::configuration(m_pinned));
    return request;
}

} // namespace downloader
