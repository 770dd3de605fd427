/*
 * Finds the request socket of a running office through /proc and carries one request over it.
 * find() matches the socket inodes among a process's descriptors with the named sockets in the
 * kernel's table; send() connects to such a path. The exchange goes strictly in turns: read the
 * greeting, write the escaped command line, read the completion message. One deadline set on entry
 * bounds the poll waits of all three steps together, so time spent in one is gone for the next.
 */
#include "slidegrab/officepipe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kSendArguments = QByteArrayLiteral("InternalIPC::SendArguments");
const QByteArray kArguments = QByteArrayLiteral("InternalIPC::Arguments");
const QByteArray kProcessingDone = QByteArrayLiteral("InternalIPC::ProcessingDone");

// Escapes one field so that a bare comma or NUL keeps its meaning as separator or end. A folder
// a,b\c becomes a\,b\\c, and a NUL byte becomes a backslash and the digit 0, so no raw NUL is left
// inside the request.
void appendEscaped(QByteArray* out, const QByteArray& value)
{
    for (const char c : value) {
        switch (c) {
        case '\0':
            out->append("\\0");
            break;
        case ',':
            out->append("\\,");
            break;
        case '\\':
            out->append("\\\\");
            break;
        default:
            out->append(c);
        }
    }
}

// Owns the descriptor for its scope, so each early return in send() closes it. A failed socket()
// leaves -1, which send() checks before use.
class Socket {
public:
    Socket()
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits for `events` on fd until the deadline: 1 ready, 0 timed out, -1 failed.
int waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        // The time left is computed anew on each turn, so signals that interrupt poll() do not
        // stretch the wait. poll() takes a negative timeout as no limit, hence the floor of 0.
        const int ready = ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready < 0 ? -1 : ready;
    }
}

// Reads one NUL-ended message.
OfficePipe::Outcome readMessage(int fd, const QDeadlineTimer& deadline, QByteArray* message)
{
    message->clear();
    for (;;) {
        const int ready = waitFor(fd, POLLIN, deadline);
        if (ready == 0)
            return OfficePipe::TimedOut;
        if (ready < 0)
            return OfficePipe::Closed;
        char buffer[256];
        // A hang-up also makes poll() report ready; recv() then returns 0 or an error, which ends
        // as Closed.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return OfficePipe::Closed;
        message->append(buffer, int(got));
        const int end = message->indexOf('\0');
        if (end >= 0) {
            message->truncate(end);
            return OfficePipe::Done;
        }
        // Bounds the memory taken while no NUL arrives: with at most 256 bytes a read, the message
        // never grows past 4352 bytes.
        if (message->size() > 4096)
            return OfficePipe::Closed;
    }
}

} // namespace

QString OfficePipe::find(pid_t pid)
{
    // The sockets the process holds, by inode, then their names in the kernel's table of Unix sockets.
    std::set<QByteArray> inodes;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name : QDir(fdDir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[64];
        const QByteArray link = QFile::encodeName(fdDir + QLatin1Char('/') + name);
        const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
        if (size <= 0)
            continue;
        const QByteArray text(target, int(size));
        // For socket:[12345], 14 characters long, mid(8, 5) gives 12345, without the prefix and
        // the closing bracket.
        if (text.startsWith("socket:[") && text.endsWith(']'))
            inodes.insert(text.mid(8, text.size() - 9));
    }
    if (inodes.empty())
        return QString();
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray marker = "OSL_PIPE_" + QByteArray::number(::getuid()) + "_SingleOfficeIPC_";
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Num RefCount Protocol Flags Type St Inode Path
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A socket without a name has no eighth field.
        if (fields.size() < 8 || !fields.at(7).contains(marker))
            continue;
        if (inodes.count(fields.at(6)))
            return QFile::decodeName(fields.at(7));
    }
    return QString();
}

OfficePipe::Outcome OfficePipe::send(
    const QString& socketPath, const QString& workDir, const QStringList& arguments, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const Socket socket;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // The path must be shorter than sun_path, so that the zeroed structure leaves a NUL after it.
    if (socket.fd() < 0 || path.size() >= int(sizeof address.sun_path))
        return NoPipe;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return NoPipe;

    QByteArray message;
    Outcome outcome = readMessage(socket.fd(), deadline, &message);
    if (outcome != Done)
        return outcome;
    if (message != kSendArguments)
        return Closed;

    QByteArray request = kArguments + '1';
    appendEscaped(&request, QUrl::fromLocalFile(workDir).toEncoded(QUrl::FullyEncoded));
    for (const QString& argument : arguments) {
        request.append(',');
        appendEscaped(&request, argument.toUtf8());
    }
    request.append('\0');
    for (qint64 done = 0; done < request.size();) {
        if (waitFor(socket.fd(), POLLOUT, deadline) <= 0)
            return deadline.hasExpired() ? TimedOut : Closed;
        // MSG_DONTWAIT keeps a full socket buffer from blocking past the deadline; EAGAIN goes
        // back to waitFor(). MSG_NOSIGNAL turns a closed peer into an error return instead of a
        // SIGPIPE, which by default ends the process.
        const ssize_t sent = ::send(socket.fd(), request.constData() + done, size_t(request.size() - done),
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return Closed;
        done += sent;
    }

    outcome = readMessage(socket.fd(), deadline, &message);
    if (outcome != Done)
        return outcome;
    return message == kProcessingDone ? Done : Closed;
}
