/*
 * Tries the kept profile under its lock and falls back to one in the work folder, settling the
 * choice once, in the constructor.
 */
#include "slidegrab/profilechoice.h"

#include "slidegrab/slidegrablogging.h"

#include <QDir>
#include <QFileInfo>

ProfileChoice::ProfileChoice(const QString& workDir)
    : m_profile(QDir(workDir).filePath(QStringLiteral("profile")))
{
    const OfficeProfile warm(OfficeProfile::warmPath());
    // The order matters: the lock file needs its parent folder, and prepare() may touch the
    // profile only once the lock is held.
    if (!warm.path().isEmpty() && QDir().mkpath(QFileInfo(warm.path()).absolutePath())
        && m_lock.tryLock(OfficeProfile::lockPathOf(warm.path())) && warm.prepare()) {
        m_profile = warm;
        m_warm = true;
        m_ready = true;
        return;
    }
    if (m_lock.isLocked())
        qCWarning(lcSlideGrab, "the kept converter profile %s cannot be used; converting on a fresh one",
            qUtf8Printable(warm.path()));
    m_ready = m_profile.prepare();
}

void ProfileChoice::converterFailed() const
{
    if (m_warm)
        m_profile.discard();
}
