#pragma once

#include <QString>

#include <sys/types.h>

// Another local user's program that lies in wait on a loopback port: a child process that becomes
// the user "nobody" and then, over and over, makes a socket listen on 127.0.0.1:port for about a
// millisecond and closes it again, so that it holds the port between a client's look at the
// socket tables and its connection. It reads what each accepted connection sends and counts the
// connections that sent it an HTTP request in clear. Only a test that runs as root can start one.
class TogglingSquatter {
public:
    TogglingSquatter() = default;
    TogglingSquatter(const TogglingSquatter&) = delete;
    TogglingSquatter& operator=(const TogglingSquatter&) = delete;
    ~TogglingSquatter();

    // False with the reason when it cannot start (not root, no user "nobody").
    bool start(quint16 port, QString* why);
    // Connections it accepted, and of them those that sent it a request it could read, so far.
    int accepted();
    int caught();

private:
    void drain();

    pid_t m_pid = -1;
    int m_pipe = -1;
    int m_accepted = 0;
    int m_caught = 0;
};
