#include "packwell/outputfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// A name that is never created without O_EXCL is never someone else's file; a few tries get
// past a name that is taken.
constexpr int kNameTries = 16;
} // namespace

OutputFile::OutputFile(const QString& path)
    : m_path(path)
{
}

OutputFile::~OutputFile()
{
    if (m_committed || m_file.fileName().isEmpty())
        return;
    m_file.close();
    m_file.remove();
}

bool OutputFile::open()
{
    const QString folder = QFileInfo(m_path).path();
    for (int i = 0; i < kNameTries; ++i) {
        // Hidden, so that a folder walk beside a running extraction passes over it; short, so
        // that it fits wherever the final name fits.
        const QString name = QStringLiteral("%1/.packwell-%2.part")
                                 .arg(folder)
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        break;
    }
    m_error = m_file.errorString();
    m_file.setFileName(QString());
    return false;
}

bool OutputFile::write(const char* data, qint64 bytes)
{
    // QFile buffers; a write it cannot complete shows at the latest in finish().
    return m_file.write(data, bytes) == bytes;
}

bool OutputFile::finish()
{
    if (!m_file.flush())
        return false;
    m_file.close();
    m_finished = m_file.error() == QFileDevice::NoError;
    return m_finished;
}

bool OutputFile::commit()
{
    if (!m_finished)
        return false;
    // rename() replaces an existing file in one step, where QFile::rename refuses to.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_path).constData())
        != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_committed = true;
    return true;
}

QString OutputFile::errorString() const
{
    return m_error.isEmpty() ? m_file.errorString() : m_error;
}
