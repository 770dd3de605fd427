#include "core/kxfilebatch.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// An open folder, closed when it goes.
class FolderHandle {
public:
    explicit FolderHandle(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Opens a new file with a name of its own beside the path; it is never an existing file or link.
bool openBeside(const QString& path, QFile* file)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        file->setFileName(QStringLiteral("%1.%2.new")
                              .arg(path)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!file->exists())
            return false; // not a name clash: the folder is missing or closed
    }
    return false;
}
} // namespace

KxFileBatch::~KxFileBatch()
{
    for (const Staged& staged : qAsConst(m_staged))
        discard(staged);
}

bool KxFileBatch::add(const QString& path, const QByteArray& content)
{
    QFile file;
    if (!openBeside(path, &file)) {
        m_failed.append(path);
        return false;
    }
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(file.fileName());
        m_failed.append(path);
        return false;
    }
    m_staged.append({ path, file.fileName(), QFileInfo(file.fileName()).absolutePath() });
    return true;
}

QStringList KxFileBatch::commit()
{
    QVector<Staged> staged;
    staged.swap(m_staged);
    QStringList failed;
    failed.swap(m_failed);

    // One sync of the file system under each folder makes every new file durable before any of
    // them takes its target's place.
    QHash<QString, bool> synced;
    for (const Staged& item : qAsConst(staged)) {
        if (!synced.contains(item.folder)) {
            FolderHandle handle(item.folder);
            synced.insert(item.folder, handle.fd() >= 0 && ::syncfs(handle.fd()) == 0);
        }
    }

    QSet<QString> renamedInto;
    for (const Staged& item : qAsConst(staged)) {
        if (!synced.value(item.folder)
            || ::rename(QFile::encodeName(item.written).constData(), QFile::encodeName(item.target).constData())
                != 0) {
            discard(item);
            failed.append(item.target);
            continue;
        }
        renamedInto.insert(item.folder);
    }
    // The renames themselves become durable with their folders.
    for (const QString& folder : qAsConst(renamedInto)) {
        FolderHandle handle(folder);
        if (handle.fd() >= 0)
            ::fsync(handle.fd());
    }
    return failed;
}

void KxFileBatch::discard(const Staged& staged)
{
    QFile::remove(staged.written);
}
