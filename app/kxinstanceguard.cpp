#include "app/kxinstanceguard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

KxInstanceGuard::KxInstanceGuard(const QString& name)
    : m_path(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + name
        + QStringLiteral(".lock"))
{
}

KxInstanceGuard::~KxInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool KxInstanceGuard::acquire()
{
    if (m_held)
        return true;
    if (m_fd < 0) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            qWarning("instance lock %s cannot be opened; not guarding", qPrintable(m_path));
            return true;
        }
    }
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_held = rc == 0;
    return m_held;
}
