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

} // namespace ZipTools
