/*
 * Runs a TCP listener in a child process of another user and learns from it through a pipe. The
 * parent prepares the address and the pipe, and the child sends its port first and then one byte
 * for each connection. start() must take the port before accepted() counts bytes, because nothing
 * else separates the two.
 */
#include "support/foreignlistener.h"

#include "support/nobodychild.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

ForeignListener::~ForeignListener()
{
    // The wait after the kill reaps the child, so no zombie is left.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_pipe >= 0)
        ::close(m_pipe);
}

bool ForeignListener::start(const QString& address, quint16 port, QString* why)
{
    // Everything the child needs is made here: after fork it makes only system calls.
    sockaddr_storage place {};
    socklen_t placeSize = 0;
    const QByteArray text = address.toLatin1();
    // Both pointers view the same storage, so the family set through either one is what the child
    // reads as ss_family.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&place);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&place);
    if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        placeSize = sizeof *v4;
    } else if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        placeSize = sizeof *v6;
    } else {
        *why = QStringLiteral("not an address: %1").arg(address);
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("no pipe");
        return false;
    }
    const pid_t pid = forkAsNobody(fds[1], &m_uid, why);
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        const int s = ::socket(place.ss_family, SOCK_STREAM, 0);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&place), placeSize) != 0 || ::listen(s, 64) != 0)
            ::_exit(3);
        // With port 0 the kernel picks the port, so the child asks for the real one.
        sockaddr_storage bound {};
        socklen_t boundSize = sizeof bound;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundSize);
        const unsigned short boundPort
            = ntohs(place.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
        if (::write(fds[1], &boundPort, sizeof boundPort) != sizeof boundPort)
            ::_exit(4);
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            if (c < 0)
                continue;
            const char seen = 'c';
            if (::write(fds[1], &seen, 1) != 1)
                ::_exit(5);
            ::close(c);
        }
    }
    ::close(fds[1]);
    // Stored before the wait below, so that the destructor also ends a child that never reported
    // its port.
    m_pid = pid;
    m_pipe = fds[0];
    unsigned short boundPort = 0;
    // The parent has closed its write end, so a child that exits early ends the poll at once with
    // nothing to read, not after the 20 seconds.
    pollfd wait { m_pipe, POLLIN, 0 };
    if (::poll(&wait, 1, 20000) != 1 || ::read(m_pipe, &boundPort, sizeof boundPort) != sizeof boundPort) {
        *why = QStringLiteral("the listener of user nobody did not listen on %1:%2").arg(address).arg(port);
        return false;
    }
    m_port = boundPort;
    ::fcntl(m_pipe, F_SETFL, O_NONBLOCK);
    return true;
}

// Drains the pipe without blocking and adds to a running total: three waiting bytes mean three
// more connections.
int ForeignListener::accepted()
{
    char seen[64];
    ssize_t got;
    while (m_pipe >= 0 && (got = ::read(m_pipe, seen, sizeof seen)) > 0)
        m_accepted += int(got);
    return m_accepted;
}
