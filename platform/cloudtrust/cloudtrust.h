#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

// Which server certificates the client stand-ins (cirrolink, downloader) trust for the cloud.
// Every connection to the cloud is TLS, with the peer's certificate and host name verified.
namespace cloudtrust {

// The TLS settings of a call. With pinned certificates (config.xml's Certificate: the loopback
// emulator's own, or the one given for another cloud) those alone are trusted, the system's not
// at all; without, the system's trusted certificates and the extra ones.
QSslConfiguration configuration(
    const QList<QSslCertificate>& pinned, const QList<QSslCertificate>& extra = {});

// The certificates of PEM text; empty when it holds none, or anything but certificates.
QList<QSslCertificate> fromPem(const QByteArray& pem);

} // namespace cloudtrust
