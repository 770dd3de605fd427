#include "evaluation/kxfailurewords.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
// Less than this is no room for a running record of a long lesson or a clip's rewritten index.
constexpr qint64 kRoomBytes = 4 * 1024 * 1024;
} // namespace

bool KxFailureWords::diskFull(const QString& path)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).absolutePath();
        if (up == existing)
            return false;
        existing = up;
    }
    const QStorageInfo storage(existing);
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < kRoomBytes;
}

QString KxFailureWords::withCause(const QString& failure, const QString& path)
{
    // No failure has no cause: a write that succeeded on a nearly full disk stays a success.
    if (failure.isEmpty() || failure.contains(QStringLiteral("磁盘")) || !diskFull(path))
        return failure;
    return failure + QStringLiteral(" (磁盘空间不足)");
}
