#include "packwell/outputfile.h"

OutputFile::OutputFile(const QString& path)
    : m_file(path)
{
}

OutputFile::~OutputFile()
{
    if (m_finished || !m_file.isOpen())
        return;
    m_file.close();
    m_file.remove();
}

bool OutputFile::open()
{
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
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
