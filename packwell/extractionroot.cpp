#include "packwell/extractionroot.h"

#include <QDir>
#include <QFileInfo>

ExtractionRoot::ExtractionRoot(const QString& root, bool rootIsNew)
    : m_root(QDir::cleanPath(root))
    , m_rootIsNew(rootIsNew)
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
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && isDriveLetter(name.at(0)))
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

QStringList ExtractionRoot::stepsOf(const QString& relative)
{
    QStringList steps;
    QString path;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        path += path.isEmpty() ? part : QLatin1Char('/') + part;
        steps.append(path);
    }
    return steps;
}

bool ExtractionRoot::followsNoLink(const QString& name)
{
    const QStringList steps = stepsOf(name);
    for (int i = 0; i < steps.size(); ++i) {
        // The last step, the entry's own path, is looked at whatever is known of its folders.
        if (i + 1 < steps.size() && m_realFolders.contains(steps.at(i)))
            continue;
        const QFileInfo info(absolute(steps.at(i)));
        if (info.isSymLink())
            return false;
        if (i + 1 == steps.size())
            return true;
        if (!info.exists())
            return true; // nothing below a missing part can exist
        if (info.isDir())
            m_realFolders.insert(steps.at(i));
    }
    return true;
}

bool ExtractionRoot::makeFolders(const QString& relativeFolder, QStringList* made)
{
    for (const QString& step : stepsOf(relativeFolder)) {
        if (m_realFolders.contains(step))
            continue;
        const QString path = absolute(step);
        const QFileInfo info(path);
        if (info.isSymLink())
            return false;
        if (!info.isDir()) {
            if (info.exists() || !QDir().mkdir(path))
                return false;
            if (made)
                made->append(path);
            m_madeFolders.insert(step);
        }
        m_realFolders.insert(step);
    }
    return true;
}

void ExtractionRoot::removeFolders(const QStringList& made)
{
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        if (!QDir().rmdir(*it))
            break; // not empty: neither are its parents
        const QString step = QDir(m_root).relativeFilePath(*it);
        m_realFolders.remove(step);
        m_madeFolders.remove(step);
    }
}

bool ExtractionRoot::madeFolder(const QString& relativeFolder) const
{
    const QStringList steps = stepsOf(relativeFolder);
    return steps.isEmpty() ? m_rootIsNew : m_madeFolders.contains(steps.last());
}
