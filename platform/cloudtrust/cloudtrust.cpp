#include "platform/cloudtrust/cloudtrust.h"

#include <QSslSocket>

namespace cloudtrust {

QSslConfiguration configuration(const QList<QSslCertificate>& pinned, const QList<QSslCertificate>& extra)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Verification is never relaxed: an error of the certificate ends the call before it sends.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!pinned.isEmpty())
        tls.setCaCertificates(pinned); // replaces the system's, and stops loading them on demand
    else if (!extra.isEmpty())
        tls.addCaCertificates(extra);
    return tls;
}

QList<QSslCertificate> fromPem(const QByteArray& pem)
{
    const QByteArray text = pem.trimmed();
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(text, QSsl::Pem);
    // Each certificate is one BEGIN line: text with another block (a key) or a broken one is not
    // taken for fewer certificates than it names.
    if (certificates.size() != text.count("-----BEGIN "))
        return {};
    for (const QSslCertificate& c : certificates) {
        if (c.isNull())
            return {};
    }
    return certificates;
}

} // namespace cloudtrust
