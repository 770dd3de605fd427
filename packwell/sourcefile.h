#pragma once

#include <QDateTime>
#include <QString>

#include <sys/stat.h>

// A file being zipped, open for reading. One open and one fstat give everything its entry needs
// (size, time, permissions): QFile and QuaZipNewInfo's file constructor took some twelve
// stat-family and access calls for the same. Closes the file when it goes.
class SourceFile {
public:
    explicit SourceFile(const QString& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Opens the file; false when it cannot be opened or is not a regular file.
    bool open();
    void close();

    const QString& path() const { return m_path; }
    int handle() const { return m_fd; }
    // As fstat found it at open().
    qint64 size() const { return qint64(m_stat.st_size); }
    // The modification time, in local time as QuaZip writes it.
    QDateTime modified() const;
    // The zip entry's external attributes as QuaZip gives a regular file: the Unix file type
    // and permission bits in the upper half.
    quint32 externalAttributes() const;

    // Reads exactly `bytes` bytes at the file position; false when the file ends before or
    // cannot be read.
    bool readFully(char* out, qint64 bytes) const;
    // The CRC-32 of the file's first size() bytes, read with pread into `buffer` of
    // `bufferBytes` (the position does not move); false when the file gives fewer.
    bool crc32(char* buffer, qint64 bufferBytes, quint32* crc) const;

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_stat { };
};
