#include "core/kxsavefile.h"

KxSaveFile::KxSaveFile(const QString& path)
    : m_file(path)
{
}

bool KxSaveFile::open(QFileDevice::Permissions permissions)
{
    // Unbuffered: QSaveFile's own buffer is where a short write used to go unnoticed.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failWith(m_file.errorString());
    if (!m_file.setPermissions(permissions)) {
        const QString reason = m_file.errorString();
        cancel();
        return failWith(reason);
    }
    return true;
}

bool KxSaveFile::write(const char* data, qint64 size)
{
    if (m_failed || !m_file.isOpen())
        return false;
    // A disk that takes only part of a write refuses the rest with the reason; so the loop goes on
    // until every byte is in or a write fails.
    for (qint64 done = 0; done < size;) {
        const qint64 part = m_file.write(data + done, size - done);
        if (part <= 0) {
            const QString reason = m_file.errorString();
            cancel();
            return failWith(reason);
        }
        done += part;
    }
    return true;
}

bool KxSaveFile::commit()
{
    if (m_failed || !m_file.isOpen()) {
        cancel();
        return false;
    }
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError) {
        const QString reason = m_file.errorString();
        cancel();
        return failWith(reason);
    }
    if (!m_file.commit())
        return failWith(m_file.errorString());
    return true;
}

void KxSaveFile::cancel()
{
    if (!m_file.isOpen())
        return;
    m_file.cancelWriting();
    // Removes the new file now rather than when this object goes.
    m_file.commit();
}

QString KxSaveFile::errorString() const
{
    return m_error;
}

bool KxSaveFile::failWith(const QString& reason)
{
    m_failed = true;
    m_error = reason;
    return false;
}

bool KxSaveFile::save(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions, QString* error)
{
    KxSaveFile file(path);
    const bool saved = file.open(permissions) && file.write(bytes) && file.commit();
    if (!saved && error)
        *error = file.errorString();
    return saved;
}
