#include "packwell/extractionroot.h"

#include <QDir>
#include <QFileInfo>

ExtractionRoot::ExtractionRoot(const QString& root)
    : m_root(QDir::cleanPath(root))
{
    if (m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

bool ExtractionRoot::isSafeName(const QString& name)
{
    // The file system would end the name at a NUL byte and write another file than the entry
    // names.
    if (name.contains(QChar(0)))
        return false;
    if (name.startsWith(QLatin1Char('/')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

QString ExtractionRoot::resolve(const QString& name) const
{
    if (!isSafeName(name))
        return {};
    const QString joined = QDir::cleanPath(m_root + QLatin1Char('/') + name);
    // With the name checks above this always holds; it stays as the invariant the caller
    // relies on.
    if (joined != m_root && !joined.startsWith(m_root + QLatin1Char('/')))
        return {};
    return joined;
}

QStringList ExtractionRoot::stepsOf(const QString& relative) const
{
    QStringList steps;
    QString path = m_root;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        path += QLatin1Char('/') + part;
        steps.append(path);
    }
    return steps;
}

bool ExtractionRoot::followsNoLink(const QString& name) const
{
    for (const QString& step : stepsOf(name)) {
        const QFileInfo info(step);
        if (info.isSymLink())
            return false;
        if (!info.exists())
            return true; // nothing below a missing part can exist
    }
    return true;
}

bool ExtractionRoot::makeFolders(const QString& relativeFolder) const
{
    for (const QString& step : stepsOf(relativeFolder)) {
        const QFileInfo info(step);
        if (info.isSymLink())
            return false;
        if (info.isDir())
            continue;
        if (info.exists() || !QDir().mkdir(step))
            return false;
    }
    return true;
}
