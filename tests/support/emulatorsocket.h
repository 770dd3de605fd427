#pragma once

#include <QSslConfiguration>
#include <QSslSocket>

// A raw connection to the loopback emulator, for tests of its protocol: TLS as the program speaks
// it. What the test writes goes out encrypted once the handshake is done (it is buffered until
// then), and what it reads is the answer in clear.
namespace TestSupport {

// Connects to 127.0.0.1:port. With the emulator's certificate the peer is verified as the program
// verifies it; without, the test talks to an emulator it started itself and checks its protocol,
// not who answers.
inline void connectToEmulator(
    QSslSocket& socket, quint16 port, const QSslCertificate& certificate = QSslCertificate())
{
    QSslConfiguration tls = socket.sslConfiguration();
    if (certificate.isNull()) {
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    } else {
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls.setCaCertificates({ certificate });
    }
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

// What the test wrote that the kernel has not taken yet, before and after encryption.
inline qint64 unsentBytes(const QSslSocket& socket)
{
    return socket.bytesToWrite() + socket.encryptedBytesToWrite();
}

} // namespace TestSupport
