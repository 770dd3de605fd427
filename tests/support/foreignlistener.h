#pragma once

#include <QString>

#include <sys/types.h>

// A listening TCP socket of another local user: a child process that becomes the user "nobody"
// before it makes its socket, as another user's program would. It accepts every connection and
// closes it at once, and counts them. Only a test that runs as root can start one.
class ForeignListener {
public:
    ForeignListener() = default;
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;
    ~ForeignListener();

    // Listens on the address ("127.0.0.1", "::", "0.0.0.0") and port (0: a free one); false with
    // the reason when it cannot (not root, no user "nobody", the port is taken).
    bool start(const QString& address, quint16 port, QString* why);
    quint16 port() const { return m_port; }
    // The listener's user id.
    uid_t uid() const { return m_uid; }
    // The connections it accepted so far.
    int accepted();

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
    quint16 m_port = 0;
    uid_t m_uid = 0;
    int m_accepted = 0;
};
