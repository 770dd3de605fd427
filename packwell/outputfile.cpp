#include "packwell/outputfile.h"

#include "packwell/partfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Large enough that a media file goes out in few calls, small beside what an extraction reads.
constexpr int kBufferBytes = 256 * 1024;
} // namespace

OutputFile::OutputFile(const QString& path)
    : m_path(path)
{
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_written.isEmpty())
        ::unlink(QFile::encodeName(m_written).constData());
}

bool OutputFile::open(bool finalNameFree)
{
    if (finalNameFree) {
        const QByteArray encoded = QFile::encodeName(m_path);
        m_fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_written = m_path;
            return true;
        }
        if (errno != EEXIST)
            return failWith(errno);
        // Something stands there after all (a duplicate entry name): it stays until commit().
    }
    m_fd = PartFiles::create(QFileInfo(m_path).path(), &m_written);
    if (m_fd < 0)
        return failWith(errno);
    return true;
}

bool OutputFile::write(const char* data, qint64 bytes)
{
    if (m_fd < 0)
        return false;
    if (m_buffer.size() + bytes > kBufferBytes && !flushBuffer())
        return false;
    if (m_buffer.capacity() < kBufferBytes)
        m_buffer.reserve(kBufferBytes);
    m_buffer.append(data, int(bytes));
    return true;
}

bool OutputFile::flushBuffer()
{
    const char* data = m_buffer.constData();
    qint64 left = m_buffer.size();
    // A write the disk takes in part is tried again for the rest, which then fails with the
    // reason.
    while (left > 0) {
        const ssize_t part = ::write(m_fd, data, size_t(left));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            return failWith(part < 0 ? errno : ENOSPC);
        data += part;
        left -= part;
    }
    m_buffer.resize(0);
    return true;
}

bool OutputFile::finish()
{
    if (m_fd < 0 || !flushBuffer())
        return false;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failWith(errno);
    m_finished = true;
    return true;
}

bool OutputFile::commit()
{
    if (!m_finished)
        return false;
    // rename() replaces an existing file in one step, where QFile::rename refuses to.
    if (m_written != m_path
        && std::rename(QFile::encodeName(m_written).constData(), QFile::encodeName(m_path).constData()) != 0)
        return failWith(errno);
    m_committed = true;
    return true;
}

bool OutputFile::failWith(int error)
{
    m_error = QString::fromLocal8Bit(std::strerror(error));
    return false;
}
