#include "packwell/sourcefile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

SourceFile::SourceFile(const QString& path)
    : m_path(path)
{
}

SourceFile::~SourceFile()
{
    close();
}

bool SourceFile::open()
{
    close();
    // Not blocking: a listed fifo must not wait for a writer; it is refused below.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    if (::fstat(m_fd, &m_stat) != 0 || !S_ISREG(m_stat.st_mode)) {
        close();
        return false;
    }
    return true;
}

void SourceFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QDateTime SourceFile::modified() const
{
    // localtime_r reads the zone once (tzset at the first call); QDateTime's local time looks at
    // /etc/localtime again at every conversion, six stat calls for each entry that QuaZip dates.
    // The same local fields, in a time that carries its offset, give QuaZip the same DOS time.
    const time_t seconds = m_stat.st_mtim.tv_sec;
    struct tm local { };
    if (!::localtime_r(&seconds, &local))
        return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
        QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)), Qt::OffsetFromUTC,
        int(local.tm_gmtoff));
}

quint32 SourceFile::externalAttributes() const
{
    // QuaZip keeps the nine permission bits and the file type (set-id and sticky bits stay out).
    return quint32(S_IFREG | (m_stat.st_mode & 0777)) << 16;
}

bool SourceFile::readFully(char* out, qint64 bytes) const
{
    for (qint64 done = 0; done < bytes;) {
        const ssize_t got = ::read(m_fd, out + done, size_t(bytes - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool SourceFile::crc32(char* buffer, qint64 bufferBytes, quint32* crc) const
{
    uLong sum = ::crc32(0, nullptr, 0);
    for (qint64 at = 0; at < size();) {
        const ssize_t got = ::pread(m_fd, buffer, size_t(std::min(bufferBytes, size() - at)), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        sum = ::crc32(sum, reinterpret_cast<const Bytef*>(buffer), uInt(got));
        at += got;
    }
    *crc = quint32(sum);
    return true;
}
