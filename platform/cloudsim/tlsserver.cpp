/*
 * Wraps each accepted descriptor in a QSslSocket, configures it and starts the server side of TLS.
 */
#include "platform/cloudsim/tlsserver.h"

#include <QSslSocket>

namespace cloudsim {

void TlsServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Certificate and key have to be in place before startServerEncryption, because the handshake
    // presents them.
    socket->setLocalCertificate(m_identity.certificate());
    socket->setPrivateKey(m_identity.key());
    addPendingConnection(socket);
    socket->startServerEncryption();
}

} // namespace cloudsim
