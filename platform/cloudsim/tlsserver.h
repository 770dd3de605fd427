#pragma once

#include "platform/cloudsim/serveridentity.h"

#include <QTcpServer>

namespace cloudsim {

// A listening socket whose connections speak TLS with the emulator's identity: each accepted
// socket is a QSslSocket that starts its server handshake at once; what the connection reads and
// writes is the decrypted stream. A client that does not finish the handshake sends nothing that
// is read.
class TlsServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

    void setIdentity(const ServerIdentity& identity) { m_identity = identity; }
    const ServerIdentity& identity() const { return m_identity; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ServerIdentity m_identity;
};

} // namespace cloudsim
