#include "packwell/folderwalk.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Without QDir::Hidden and QDir::System; QDir::System would also bring in sockets, fifos,
// device nodes and broken links.
constexpr QDir::Filters kListed = QDir::NoSymLinks | QDir::NoDotAndDotDot;
} // namespace

FolderWalk::FolderWalk(const QString& folder)
{
    walk(folder);
}

void FolderWalk::walk(const QString& folder)
{
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | kListed, QDir::Unsorted)) {
        m_files.append(file.absoluteFilePath());
        m_totalBytes += file.size();
    }

    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | kListed, QDir::Unsorted)) {
        const QString path = sub.absoluteFilePath();
        if (QDir(path).entryList(QDir::Files | QDir::Dirs | kListed, QDir::Unsorted).isEmpty())
            m_emptyFolders.append(path);
        else
            walk(path);
    }
}
