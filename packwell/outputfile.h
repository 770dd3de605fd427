#pragma once

#include <QFile>
#include <QString>

// The file one archive entry is extracted into. Unless the entry was written whole (finish()
// succeeded), the file is removed when this object goes, so that an entry that fails (a write
// the disk refuses, damaged data, more bytes than it declares) leaves nothing of itself behind.
class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file, or empties an existing one.
    bool open();
    // Writes all of `bytes`; false when the file takes fewer.
    bool write(const char* data, qint64 bytes);
    // Writes out what is buffered and closes the file, which then stays.
    bool finish();
    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
    bool m_finished = false;
};
