#pragma once

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Helpers of the packwell tests: outside readers and writers of zip archives (Info-ZIP's zip and
// unzip, run as real processes) and folder comparison.
namespace ZipTools {

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
};

// Runs a program with a bounded wait; a program that does not end in time is killed and
// reported with exit code -1.
ProcessResult run(const QString& program, const QStringList& args, const QString& workDir = {});

// Entry names of an archive in archive order, as Info-ZIP reads them (`unzip -Z1`).
QStringList entryNames(const QString& archive);
// Entry names as Python's zipfile module decodes them.
QStringList pythonEntryNames(const QString& archive);
// One line per entry, sorted, as Python's zipfile reads the directory: name, CRC, compressed and
// uncompressed size, method and internal attributes; empty when zipfile finds a damaged entry.
QStringList pythonEntryDetails(const QString& archive);
// Compression method of every entry by name ("defN", "stor", ...), from `unzip -Zs`.
QMap<QString, QString> entryMethods(const QString& archive);
// Extracts with Info-ZIP's unzip into `destination`; true when it reports no error.
bool infoUnzip(const QString& archive, const QString& destination, const QString& password = {});

// Every file (relative path -> bytes) and every folder (relative path ending with "/" -> empty)
// below `root`, symbolic links as "->target".
QMap<QString, QByteArray> tree(const QString& root);

// Writes an archive whose entries carry exactly the given names, bypassing every check an
// ordinary zip tool makes. A name ending with "/" becomes a folder entry.
using Entry = QPair<QString, QByteArray>;
bool writeRawArchive(const QString& archive, const QVector<Entry>& entries, const QString& codec = {});

QByteArray randomBytes(qint64 size, quint32 seed);

// An archive put together byte by byte, for what no zip tool writes: directory entries that
// share one compressed entry, sizes that lie, names holding NUL bytes. Sizes past 32 bits are
// written in zip64 extra fields.
class CraftedArchive {
public:
    // The content as a raw deflate stream (what a deflated entry stores).
    static QByteArray deflated(const QByteArray& content);
    static quint32 crc(const QByteArray& content);
    // The stored bytes as an encrypted entry holds them: behind the 12-byte header that checks
    // the password against the top byte of `crc` (the entry then carries flag bit 0).
    static QByteArray encrypted(const QByteArray& stored, const QByteArray& password, quint32 crc);

    // The general purpose flags: bit 0 encrypted, bit 6 strong encryption, bit 11 names in UTF-8.
    enum Flag : quint16 { Encrypted = 0x1, StrongEncryption = 0x40, Utf8Names = 0x800 };

    // Appends a local header with these values and the stored bytes; returns its offset.
    qint64 addLocal(const QByteArray& name, int method, const QByteArray& stored, quint32 crc, quint64 size,
        quint16 flags = 0);
    // Adds a directory entry with these values, pointing at the local header at `offset`.
    void addCentral(const QByteArray& name, int method, quint64 storedSize, quint32 crc, quint64 size,
        qint64 offset, quint16 flags = 0);
    // Both, with the true values of `content` (deflated when `method` is 8).
    void addFile(const QByteArray& name, const QByteArray& content, int method = 8, quint16 flags = 0);

    bool write(const QString& path) const;
    // The local headers and data so far, without a directory.
    const QByteArray& bytes() const { return m_body; }

private:
    QByteArray m_body;
    QByteArray m_directory;
    int m_entries = 0;
};

} // namespace ZipTools
