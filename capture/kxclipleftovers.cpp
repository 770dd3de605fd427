#include "capture/kxclipleftovers.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxsavefile.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {
constexpr qint64 kBoxHeader = 8;
constexpr qint64 kLargeSizeHeader = 16;
} // namespace

namespace {

// One box of an MP4 file: its type and where its content lies.
struct Box {
    char type[4] = {};
    qint64 content = 0;
    qint64 end = 0;
};

// The box at `at`, which must end by `end`; false when its header is cut off or it runs past
// `end`. A size of 0 ("to the end"), what the muxer leaves while the data still grows, takes
// the rest.
bool readBox(QFile& file, qint64 at, qint64 end, Box* box)
{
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
        size = quint64(end - at);
    }
    if (size < quint64(headerSize) || size > quint64(end - at))
        return false;
    memcpy(box->type, header + 4, 4);
    box->content = at + headerSize;
    box->end = at + qint64(size);
    return true;
}

bool isType(const Box& box, const char* type)
{
    return memcmp(box.type, type, 4) == 0;
}

} // namespace

bool KxClipLeftovers::isComplete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 end = file.size();
    bool index = false;
    Box box;
    for (qint64 at = 0; at < end; at = box.end) {
        if (!readBox(file, at, end, &box))
            return false;
        index = index || isType(box, "moov");
    }
    return index;
}

bool KxClipLeftovers::isFragmented(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 end = file.size();
    Box box;
    // The index of a fragmented recording comes before its fragments; the last box may be cut.
    for (qint64 at = 0; at < end && readBox(file, at, end, &box); at = box.end) {
        if (!isType(box, "moov"))
            continue;
        Box child;
        for (qint64 in = box.content; in < box.end && readBox(file, in, box.end, &child); in = child.end) {
            if (isType(child, "mvex"))
                return true;
        }
        return false;
    }
    return false;
}

QStringList KxClipLeftovers::removeUnfinished(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name :
        dir.entryList({ QStringLiteral(".*.plain.mp4") }, QDir::Files | QDir::Hidden)) {
        // The recording it was made from is still there, whole or cut off: nothing is lost.
        const QString path = dir.filePath(name);
        if (QFile::remove(path)) {
            removed.append(name);
            logLine("KxClipLeftovers::removeUnfinished", QStringLiteral("删除了未写完的副本: %1").arg(path));
        }
    }
    return removed;
}

QStringList KxClipLeftovers::untold(const QString& folder)
{
    const QDir dir(folder);
    const QString toldPath = dir.filePath(QStringLiteral(".told"));
    QFile toldFile(toldPath);
    QStringList told;
    if (toldFile.open(QIODevice::ReadOnly))
        told = QString::fromUtf8(toldFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    toldFile.close();
    QStringList found;
    for (const QString& name : dir.entryList({ QStringLiteral("*.mp4") }, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (told.contains(name) || isComplete(path) || isFragmented(path))
            continue;
        logLine("KxClipLeftovers::untold", QStringLiteral("保留了不能恢复的录像: %1").arg(path));
        found.append(path);
        told.append(name);
    }
    if (!found.isEmpty()) {
        // A list that cannot be written tells again at the next start: better twice than never.
        KxSaveFile out(toldPath);
        if (out.open(KxDirHelper::privateFilePermissions())
            && out.write(told.join(QLatin1Char('\n')).toUtf8()))
            out.commit();
    }
    return found;
}

QString KxClipLeftovers::notice(const QStringList& paths)
{
    if (paths.isEmpty())
        return QString();
    QStringList shown;
    for (const QString& path : paths)
        shown.append(QDir::toNativeSeparators(path));
    return QStringLiteral("以前中断的录像没有索引, 不能恢复, 保留在: %1。可以用 MP4 修复工具试着修复; "
                          "不需要时可以删除。")
        .arg(shown.join(QStringLiteral("; ")));
}

QStringList KxClipLeftovers::captureFolders()
{
    return { KxDirHelper::dataDir() + QStringLiteral("/TempVideo"),
        KxDirHelper::dataDir() + QStringLiteral("/TempAudio") };
}
