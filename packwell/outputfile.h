#pragma once

#include <QFile>
#include <QString>

// The file one archive entry is extracted into. It is written under a temporary name in the
// folder of its final path and takes the final name only in commit(), once the caller has found
// the entry whole and its check sum right; until then a file already at the final name stays as
// it was. Unless committed, the temporary file is removed when this object goes, so that an
// entry that fails (a write the disk refuses, damaged data, a wrong check sum, more bytes than
// it declares) leaves nothing of itself behind.
class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside the final path.
    bool open();
    // Writes all of `bytes`; false when the file takes fewer.
    bool write(const char* data, qint64 bytes);
    // Writes out what is buffered and closes the temporary file.
    bool finish();
    // Moves the finished file to the final path, replacing what is there in one step.
    bool commit();
    QString errorString() const;

private:
    QString m_path;
    QFile m_file;
    bool m_finished = false;
    bool m_committed = false;
    QString m_error;
};
