#include "capture/kxclipleftovers.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {
constexpr qint64 kBoxHeader = 8;
constexpr qint64 kLargeSizeHeader = 16;
} // namespace

bool KxClipLeftovers::isComplete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 end = file.size();
    bool index = false;
    qint64 at = 0;
    while (at < end) {
        if (end - at < kBoxHeader || !file.seek(at))
            return false;
        uchar header[kLargeSizeHeader];
        if (file.read(reinterpret_cast<char*>(header), kBoxHeader) != kBoxHeader)
            return false;
        quint64 size = qFromBigEndian<quint32>(header);
        qint64 headerSize = kBoxHeader;
        if (size == 1) {
            if (end - at < kLargeSizeHeader
                || file.read(reinterpret_cast<char*>(header + kBoxHeader), kBoxHeader) != kBoxHeader)
                return false;
            size = qFromBigEndian<quint64>(header + kBoxHeader);
            headerSize = kLargeSizeHeader;
        } else if (size == 0) {
            // A box "to the end of the file": what the muxer leaves while the data still grows.
            size = quint64(end - at);
        }
        if (size < quint64(headerSize) || size > quint64(end - at))
            return false;
        if (memcmp(header + 4, "moov", 4) == 0)
            index = true;
        at += qint64(size);
    }
    return index;
}

QStringList KxClipLeftovers::removeUnfinished(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({ QStringLiteral("*.mp4") }, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        if (isComplete(path))
            continue;
        if (QFile::remove(path)) {
            removed.append(name);
            logLine("KxClipLeftovers::removeUnfinished", QStringLiteral("删除了未完成的录制: %1").arg(path));
        }
    }
    return removed;
}

QStringList KxClipLeftovers::captureFolders()
{
    return { KxDirHelper::dataDir() + QStringLiteral("/TempVideo"),
        KxDirHelper::dataDir() + QStringLiteral("/TempAudio") };
}
