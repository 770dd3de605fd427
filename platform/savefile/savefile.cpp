#include "platform/savefile/savefile.h"

namespace savefile {

SaveFile::SaveFile(const QString& path)
    : m_file(path)
    , m_path(path)
{
}

bool SaveFile::open(QFileDevice::Permissions permissions)
{
    // Unbuffered: QSaveFile's own buffer is where a short write went unnoticed.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failWith(m_file.errorString());
    if (!m_file.setPermissions(permissions)) {
        const QString reason = m_file.errorString();
        cancel();
        return failWith(reason);
    }
    return true;
}

bool SaveFile::write(const char* data, qint64 size)
{
    if (!isOpen())
        return false;
    // A disk that takes part of a write refuses the rest with the reason.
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

bool SaveFile::commit()
{
    if (!isOpen()) {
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

void SaveFile::cancel()
{
    if (!m_file.isOpen())
        return;
    m_file.cancelWriting();
    m_file.commit(); // removes the new file now
}

bool SaveFile::failWith(const QString& reason)
{
    m_failed = true;
    m_error = reason;
    return false;
}

bool SaveFile::save(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions, QString* error)
{
    SaveFile file(path);
    const bool saved = file.open(permissions) && file.write(bytes) && file.commit();
    if (!saved && error)
        *error = file.errorString();
    return saved;
}

} // namespace savefile
