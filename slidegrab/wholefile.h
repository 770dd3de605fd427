#pragma once

#include <QByteArray>
#include <QString>

// Writes a file whole or not at all: the library's own copy of the program's checked save. The
// bytes go beside the path and take its name only when every one of them reached the disk; on a
// full disk the call fails with the system's reason and what stood at the path stays as it was.
// (QSaveFile alone commits a file cut short there and reports success.)
class WholeFile {
public:
    WholeFile() = delete;

    static bool save(const QString& path, const QByteArray& bytes, QString* error);
};
