#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace downloader {
class SingleTransfer;

// The library's live state between Init and Fini: the network manager, the server, the cache
// folder and the tokens, and the transfers that run. GUI thread only.
class TransferService {
public:
    // Null before Init and after Fini.
    static TransferService* instance();
    static void install(TransferService* service); // takes ownership; replaces and deletes the old one

    // pinned: the certificates trusted alone for the server (none: the system's).
    TransferService(const QUrl& server, const QString& cacheFolder, const QList<QSslCertificate>& pinned);
    ~TransferService();

    QNetworkAccessManager& network() { return m_network; }
    QString cacheFolder() const { return m_cacheFolder; } // canonical, no trailing separator
    // A request to the file store path (e.g. "/files") with the tokens and the trusted
    // certificates set.
    QNetworkRequest request(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;

    // The other local user who listens on the server's port when the server is a loopback address
    // (the emulator stopped and someone took its port); empty otherwise. Nothing is sent then: the
    // pinned certificate keeps the transfer from that user anyway, this says why it failed.
    QString portHeldBy() const;

    void setAppToken(const QByteArray& token) { m_appToken = token; }
    void setAuthorization(const QByteArray& authorization) { m_authorization = authorization; }

    void track(SingleTransfer* transfer) { m_running.insert(transfer); }
    void untrack(SingleTransfer* transfer) { m_running.remove(transfer); }

private:
    QUrl m_server;
    QString m_cacheFolder;
    QList<QSslCertificate> m_pinned;
    QByteArray m_appToken;
    QByteArray m_authorization;
    QNetworkAccessManager m_network;
    QSet<SingleTransfer*> m_running; // not owned; each removes itself when it ends
};

} // namespace downloader
