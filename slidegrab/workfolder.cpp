#include "slidegrab/workfolder.h"

#include "slidegrab/slidegrablogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("slidegrab-");
const QString kLockName = QStringLiteral(".in-use");

} // namespace

WorkFolder::WorkFolder()
    : m_dir(sweptTemplate())
{
    if (!m_dir.isValid())
        return;
    // The lock file appears under its name already held, so that no other call ever finds this
    // folder unheld.
    const QString pending = QDir(m_dir.path()).filePath(kLockName + QStringLiteral(".new"));
    m_valid = m_lock.tryLock(pending) && QFile::rename(pending, QDir(m_dir.path()).filePath(kLockName));
}

QString WorkFolder::sweptTemplate()
{
    const QString tempDir = QDir::tempPath();
    removeAbandoned(tempDir);
    return QDir(tempDir).filePath(kPrefix + QStringLiteral("XXXXXX"));
}

void WorkFolder::removeAbandoned(const QString& tempDir)
{
    const QFileInfoList folders = QDir(tempDir).entryInfoList(
        { kPrefix + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& folder : folders) {
        const QString lockPath = QDir(folder.filePath()).filePath(kLockName);
        // A folder still being made has no lock file yet; one of another user is not ours.
        if (folder.ownerId() != ::getuid() || !QFileInfo(lockPath).isFile())
            continue;
        ProfileLock probe;
        if (!probe.tryLock(lockPath))
            continue;
        qCInfo(lcSlideGrab, "removing %s, left by a conversion that no longer runs",
            qUtf8Printable(folder.filePath()));
        QDir(folder.filePath()).removeRecursively();
    }
}
