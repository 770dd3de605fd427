/*
 * Runs a child process that repeatedly opens and closes a listening socket on a loopback port and
 * sends one byte through a pipe for each connection it accepted. start() forks the child and waits
 * for its ready byte; after that, accepted() and caught() first drain the pipe and then return the
 * running totals. The child loops until it is killed or can no longer write, so the destructor
 * normally ends it.
 */
#include "support/togglingsquatter.h"

#include "support/nobodychild.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one accepted connection sends within a short while: 'x' when it holds a request line in
// clear (what a client that trusts nobody in particular sends at once), else 'c'.
char readConnection(int connection)
{
    char bytes[4096];
    size_t have = 0;
    // At most 20 waits of 10 ms, so a silent peer holds the child for about 200 ms.
    for (int round = 0; round < 20 && have < sizeof bytes - 1; ++round) {
        pollfd wait { connection, POLLIN, 0 };
        if (::poll(&wait, 1, 10) != 1)
            continue;
        const ssize_t got = ::read(connection, bytes + have, sizeof bytes - 1 - have);
        if (got <= 0)
            break;
        have += size_t(got);
        bytes[have] = 0;
        // Searches everything received so far, so a match split across two reads is still found.
        if (::memmem(bytes, have, " HTTP/1.", 8))
            return 'x';
    }
    return 'c';
}

} // namespace

TogglingSquatter::~TogglingSquatter()
{
    // The check matters: kill() with the initial -1 would signal every process the caller may
    // signal. waitpid() then reaps the child.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_pipe >= 0)
        ::close(m_pipe);
}

bool TogglingSquatter::start(quint16 port, QString* why)
{
    sockaddr_in place {};
    place.sin_family = AF_INET;
    place.sin_port = htons(port);
    place.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("no pipe");
        return false;
    }
    uid_t uid = 0;
    const pid_t pid = forkAsNobody(fds[1], &uid, why);
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The child never returns from here and leaves only through _exit(), so no destructors or exit
    // handlers of the test run in it.
    if (pid == 0) {
        const char ready = 'r';
        if (::write(fds[1], &ready, 1) != 1)
            ::_exit(4);
        for (;;) {
            // Non-blocking, so the accept loop below ends once the queue is empty.
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int on = 1;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&place), sizeof place) == 0
                && ::listen(s, 16) == 0) {
                pollfd wait { s, POLLIN, 0 };
                if (::poll(&wait, 1, 1) == 1) {
                    int c;
                    while ((c = ::accept(s, nullptr, nullptr)) >= 0) {
                        const char seen = readConnection(c);
                        ::close(c);
                        if (::write(fds[1], &seen, 1) != 1)
                            ::_exit(5);
                    }
                }
            }
            if (s >= 0)
                ::close(s);
            ::usleep(1000);
        }
    }
    ::close(fds[1]);
    m_pid = pid;
    m_pipe = fds[0];
    char ready = 0;
    pollfd wait { m_pipe, POLLIN, 0 };
    // Consumes the 'r', so drain() counts connection bytes only. On failure the members are
    // already set and the destructor cleans up.
    if (::poll(&wait, 1, 20000) != 1 || ::read(m_pipe, &ready, 1) != 1 || ready != 'r') {
        *why = QStringLiteral("the program of user nobody did not start");
        return false;
    }
    ::fcntl(m_pipe, F_SETFL, O_NONBLOCK);
    return true;
}

void TogglingSquatter::drain()
{
    char seen[256];
    ssize_t got;
    while (m_pipe >= 0 && (got = ::read(m_pipe, seen, sizeof seen)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            ++m_accepted;
            if (seen[i] == 'x')
                ++m_caught;
        }
    }
}

int TogglingSquatter::accepted()
{
    drain();
    return m_accepted;
}

int TogglingSquatter::caught()
{
    drain();
    return m_caught;
}
