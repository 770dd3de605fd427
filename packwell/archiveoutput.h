#pragma once

#include <QFile>
#include <QIODevice>

#include <memory>

// The file an archive is written into, as the device QuaZip writes through. QuaZip writes an
// entry field by field and goes back to patch each local header once the entry's sizes are
// known, so written unbuffered an entry costs some twenty system calls. Here the bytes gather in
// one buffer, a patch inside the buffer is made in memory, and the file sees one large write
// whenever the buffer is full or flush() is called.
//
// A write the file refuses is never lost in a buffer: the write, seek or flush that meets it
// returns failure (-1 or false) to its caller, so QuaZip fails the entry or the archive it is
// writing, and every later write fails too (the file would hold a hole). close() does not tell;
// check flush() before it.
class ArchiveOutput : public QIODevice {
    Q_OBJECT

public:
    // Writes into the open descriptor, which it closes in close().
    explicit ArchiveOutput(int fd);
    ~ArchiveOutput() override;

    // Only write-only modes are accepted.
    bool open(OpenMode mode) override;
    // Writes out what is buffered and closes the file.
    void close() override;
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    qint64 size() const override;

    // Writes out what is buffered; false when the file refused a write now or before.
    bool flush();
    // The file's error, or the first refused write.
    QString fileErrorString() const;
    // The file's descriptor (open for reading and writing), for what is mended after flush().
    int handle() const { return m_file.handle(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeToFile(qint64 at, const char* data, qint64 size);

    QFile m_file;
    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer; // the bytes of [m_bufferStart, m_bufferStart + m_bufferUsed)
    qint64 m_bufferStart = 0;
    qint64 m_bufferUsed = 0;
    qint64 m_size = 0; // the file's size once everything buffered is written
    bool m_failed = false;
};
