#include "packwell/archiveoutput.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {
// Large enough that a file of small entries is written in few calls, small beside the memory a
// zip takes anyway.
constexpr qint64 kBufferBytes = 256 * 1024;
} // namespace

ArchiveOutput::ArchiveOutput(int fd)
    : m_fd(fd)
    , m_buffer(new char[kBufferBytes])
{
}

ArchiveOutput::~ArchiveOutput()
{
    if (isOpen())
        close();
    else if (m_fd >= 0)
        ::close(m_fd); // never handed over to the file
}

bool ArchiveOutput::open(OpenMode mode)
{
    if ((mode & ReadOnly) || !(mode & WriteOnly))
        return false;
    // Unbuffered: the only buffer is this device's, so a refused write shows where it happens.
    if (!m_file.open(m_fd, WriteOnly | Unbuffered, QFileDevice::AutoCloseHandle)) {
        setErrorString(m_file.errorString());
        return false;
    }
    m_fd = -1; // the file closes it now
    m_bufferStart = m_bufferUsed = m_size = 0;
    m_failed = false;
    return QIODevice::open(mode | Unbuffered);
}

void ArchiveOutput::close()
{
    flush();
    QIODevice::close();
    m_file.close();
}

bool ArchiveOutput::seek(qint64 pos)
{
    // Only the position moves; the next write decides whether the buffer must go out first.
    return !m_failed && QIODevice::seek(pos);
}

qint64 ArchiveOutput::size() const
{
    return m_size;
}

bool ArchiveOutput::flush()
{
    if (m_failed)
        return false;
    if (m_bufferUsed == 0)
        return true;
    const bool written = writeToFile(m_bufferStart, m_buffer.get(), m_bufferUsed);
    m_bufferUsed = 0;
    return written;
}

QString ArchiveOutput::fileErrorString() const
{
    return m_file.error() != QFileDevice::NoError ? m_file.errorString() : errorString();
}

qint64 ArchiveOutput::readData(char*, qint64)
{
    return -1;
}

qint64 ArchiveOutput::writeData(const char* data, qint64 size)
{
    if (m_failed)
        return -1;
    const qint64 at = pos();
    // The bytes join the buffer when they start inside it or right at its end and fit; a patch
    // of a local header that is still buffered is the common case of the first.
    const bool joins = m_bufferUsed > 0 && at >= m_bufferStart && at <= m_bufferStart + m_bufferUsed
        && at + size <= m_bufferStart + kBufferBytes;
    if (!joins) {
        if (!flush())
            return -1;
        if (size >= kBufferBytes) {
            if (!writeToFile(at, data, size))
                return -1;
            m_size = std::max(m_size, at + size);
            return size;
        }
        m_bufferStart = at;
    }
    std::memcpy(m_buffer.get() + (at - m_bufferStart), data, size_t(size));
    m_bufferUsed = std::max(m_bufferUsed, at - m_bufferStart + size);
    m_size = std::max(m_size, at + size);
    return size;
}

bool ArchiveOutput::writeToFile(qint64 at, const char* data, qint64 size)
{
    bool written = m_file.pos() == at || m_file.seek(at);
    // A write the disk takes only in part is tried again for the rest, which then fails with
    // the reason (a full disk, a file too large).
    for (qint64 done = 0; written && done < size;) {
        const qint64 part = m_file.write(data + done, size - done);
        written = part > 0;
        done += part;
    }
    if (written)
        return true;
    // Sticky: what follows would land behind a hole.
    m_failed = true;
    setErrorString(m_file.errorString());
    return false;
}
