#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace cloudsim {

// The emulator's TLS identity: a private key and a certificate signed by that key, for
// 127.0.0.1 and localhost. The program trusts this certificate alone for the loopback cloud, so a
// program of another user that takes the emulator's port fails the handshake before the program
// sends it anything.
class ServerIdentity {
public:
    // The file in the emulator's state folder that keeps the key and the certificate (PEM, 0600).
    static QString fileIn(const QString& stateFolder);

    // A new key (EC P-256) and its certificate, valid for ten years; invalid when OpenSSL fails.
    static ServerIdentity make();
    // The identity kept in the file, or a new one written there (0600, whole or not at all) when
    // there is none; invalid with the reason when the file cannot be read or written. A file that
    // holds no usable key and certificate is not replaced: it may be a copy someone relies on.
    static ServerIdentity loadOrMake(const QString& path, QString* error);

    bool isValid() const { return !m_key.isNull() && !m_certificate.isNull(); }
    const QSslKey& key() const { return m_key; }
    const QSslCertificate& certificate() const { return m_certificate; }
    // The key and the certificate, the form of the file.
    QByteArray toPem() const;

private:
    static ServerIdentity fromPem(const QByteArray& pem);

    QSslKey m_key;
    QSslCertificate m_certificate;
};

} // namespace cloudsim
