#pragma once

#include "core/kxdirhelper.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace LogReader {

// The lines of this run's log file, without their time stamps ("<...> "), in order.
inline QStringList lines()
{
    const QDir dir(KxDirHelper::dataDir() + QStringLiteral("/log/main"));
    const QStringList files = dir.entryList({ QStringLiteral("main{*}.log") }, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return {};
    QFile file(dir.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Sized decoding: a logged name may hold a NUL, which must not end the text.
    const QByteArray bytes = file.readAll();
    QStringList out;
    for (const QString& line :
        QString::fromUtf8(bytes.constData(), bytes.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int cut = line.indexOf(QLatin1String("> "));
        out.append(cut >= 0 ? line.mid(cut + 2) : line);
    }
    return out;
}

// Remembers how long the log is, to give the lines written since.
class Mark {
public:
    Mark()
        : m_start(lines().size())
    {
    }
    QStringList since() const { return lines().mid(m_start); }

private:
    int m_start;
};

} // namespace LogReader
