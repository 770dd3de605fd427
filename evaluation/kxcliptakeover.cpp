/*
 * Brings clip files into a lesson folder without replacing a file already there, and removes a
 * source only if it lies in one of the two capture folders. A caller copies first and releases the
 * source after success; freeName finds an unused name.
 */
#include "evaluation/kxcliptakeover.h"

#include "core/kxdirhelper.h"
#include "core/kxsavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool KxClipTakeover::copyNew(const QString& source, const QString& destination)
{
    if (QFileInfo::exists(destination))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    KxSaveFile out(destination);
    if (!out.open(KxDirHelper::privateFilePermissions()))
        return false;
    // Reading 1 MiB at a time keeps memory use flat for long clips: 3.5 MiB takes four reads.
    constexpr qint64 chunkBytes = 1 << 20;
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(chunkBytes);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancel();
            return false;
        }
        if (!out.write(buffer))
            return false;
    }
    // A file of that name may have appeared while we copied; the rename must not replace it.
    if (QFileInfo::exists(destination)) {
        out.cancel();
        return false;
    }
    return out.commit();
}

bool KxClipTakeover::isTemporaryCapture(const QString& path)
{
    // Links are resolved on both sides before comparing. A missing file gives an empty path and is
    // no capture, nor is a file in a subfolder of a capture folder.
    const QString folder = QFileInfo(path).canonicalPath();
    if (folder.isEmpty())
        return false;
    for (const char* name : { "TempVideo", "TempAudio" }) {
        const QString capture
            = QFileInfo(KxDirHelper::dataDir() + QLatin1Char('/') + QLatin1String(name)).canonicalFilePath();
        if (!capture.isEmpty() && folder == capture)
            return true;
    }
    return false;
}

void KxClipTakeover::releaseSource(const QString& source)
{
    if (isTemporaryCapture(source))
        QFile::remove(source);
}

QString KxClipTakeover::freeName(const QString& folder, const QString& fileName)
{
    const QDir dir(folder);
    if (!dir.exists(fileName))
        return fileName;
    const QFileInfo info(fileName);
    // Only the last suffix is split off: with "a.b.mp4" taken, the first candidate is "a.b_1.mp4",
    // then "a.b_2.mp4".
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix);
        if (!dir.exists(candidate))
            return candidate;
    }
}
