#include "strangerflood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

int openConnection(const sockaddr_in& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address); // EINPROGRESS
    return fd;
}

} // namespace

int runStrangerFlood(quint16 port, int count)
{
    // Never outlives the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Each connection, once made, sends the first byte of a TLS record and never the rest: the
    // emulator keeps it, waiting for the handshake. The byte also settles a connection that the
    // emulator's kernel let go of before it was accepted: it comes back or is reset.
    static const char kHandshakeBegins = 0x16;
    const auto open = [&address] { return pollfd { openConnection(address), POLLOUT, 0 }; };
    std::vector<pollfd> connections(static_cast<std::size_t>(count));
    for (pollfd& c : connections)
        c = open();
    std::printf("flooding\n");
    std::fflush(stdout);

    char drain[4096];
    for (;;) {
        if (::poll(connections.data(), connections.size(), 1000) < 0)
            continue;
        for (pollfd& c : connections) {
            if (c.fd >= 0 && c.revents == 0)
                continue;
            if (c.fd >= 0 && !(c.revents & (POLLERR | POLLNVAL))) {
                if (c.events == POLLOUT && ::send(c.fd, &kHandshakeBegins, 1, MSG_NOSIGNAL) == 1) {
                    c.events = POLLIN;
                    continue;
                }
                if (c.events == POLLIN && ::recv(c.fd, drain, sizeof drain, 0) > 0)
                    continue;
            }
            if (c.fd >= 0)
                ::close(c.fd);
            c = open();
        }
    }
}
