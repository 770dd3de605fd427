#pragma once

#include <QHostAddress>
#include <QString>
#include <QVector>

// Who listens on a loopback TCP port. Every local user may bind a free loopback port: when the
// cloud emulator the program talks to has stopped, another user's program can take its port and
// be sent the account's name, password digest and session. The owner of a listening socket is in
// the system's socket tables (/proc/net/tcp and /proc/net/tcp6), readable by every user.
namespace portowner {

// The user ids of the sockets that listen on the port and would take a connection to the address:
// bound to it, or to every address (an IPv6 socket on "::" takes IPv4 connections too). Empty when
// none listens there.
QVector<uint> listenerUids(const QHostAddress& address, quint16 port);

// Empty when no socket of another user than this process's listens there; otherwise the other
// user, for a message: "nobody (uid 65534)".
QString otherUser(const QHostAddress& address, quint16 port);

} // namespace portowner
