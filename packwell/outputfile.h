#pragma once

#include <QByteArray>
#include <QString>

// The file one archive entry is extracted into. Unless the caller says the final name is free in
// a folder that the extraction made itself, it is written under a temporary name in the folder of
// its final path (PartFiles) and takes the final name only in commit(), once the caller has found
// the entry whole and its check sum right; until then a file already at the final name stays as
// it was. Written straight under a free final name, it is created there only when nothing stands
// there (never replacing anything). Unless committed, what was written is removed when this
// object goes, so that an entry that fails (a write the disk refuses, damaged data, a wrong check
// sum, more bytes than it declares) leaves nothing of itself behind.
//
// Writes are buffered here and go to the file in large blocks; a block the disk takes only in
// part is written on until the disk refuses, so that errorString() names the reason ("No space
// left on device").
class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file: under the final name when `finalNameFree` and nothing stands there, else
    // under a temporary name beside it.
    bool open(bool finalNameFree);
    // Takes all of `bytes`; false when the file refused them.
    bool write(const char* data, qint64 bytes);
    // Writes out what is buffered and closes the file.
    bool finish();
    // Gives the finished file its final name, replacing what is there in one step.
    bool commit();
    QString errorString() const { return m_error; }

private:
    bool flushBuffer();
    bool failWith(int error);

    QString m_path;
    QString m_written; // the file being written: the final path or a temporary one
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_finished = false;
    bool m_committed = false;
    QString m_error;
};
