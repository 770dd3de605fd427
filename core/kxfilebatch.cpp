#include "core/kxfilebatch.h"

#include "core/kxdirhelper.h"
#include "core/kxfolderhandle.h"
#include "core/kxscratchfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace {
// The new files of a batch, and those of earlier programs, which were not hidden: "<name>.<8 hex
// digits>.new" beside their target, hidden ones with a leading ".".
const QRegularExpression& newFilePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.?.+\\.[0-9a-f]{8}\\.new$"));
    return pattern;
}

// Opens a new file with a name of its own beside the path; it is never an existing file or link.
// Hidden, so that nothing that lists the folder's files (zipping a lesson, say) takes it for one
// of them while it exists. Claimed before it exists, so that no sweep removes it.
bool openBeside(const QString& path, QFile* file)
{
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        file->setFileName(QStringLiteral("%1/.%2.%3.new")
                              .arg(target.path(), target.fileName())
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        KxScratchFiles::claim(file->fileName());
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        KxScratchFiles::release(file->fileName());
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

int KxFileBatch::removeLeftovers(const QString& folder)
{
    return KxScratchFiles::sweep(folder, newFilePattern(), true);
}

bool KxFileBatch::add(const QString& path, const QByteArray& content)
{
    // What a batch killed in this folder left is removed the first time a batch writes there.
    const QString folder = QFileInfo(path).absolutePath();
    if (!m_swept.contains(folder)) {
        m_swept.insert(folder);
        KxScratchFiles::sweep(folder, newFilePattern(), false);
    }
    QFile file;
    if (!openBeside(path, &file)) {
        m_failed.append(path);
        return false;
    }
    const bool written = file.setPermissions(KxDirHelper::privateFilePermissions())
        && file.write(content) == content.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(file.fileName());
        KxScratchFiles::release(file.fileName());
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
            const KxFolderHandle handle = KxFolderHandle::open(item.folder);
            synced.insert(item.folder, handle.fd() >= 0 && ::syncfs(handle.fd()) == 0);
        }
    }

    QSet<QString> renamedInto;
    for (const Staged& item : qAsConst(staged)) {
        if (!synced.value(item.folder)
            || ::rename(
                   QFile::encodeName(item.written).constData(), QFile::encodeName(item.target).constData())
                != 0) {
            discard(item);
            failed.append(item.target);
            continue;
        }
        KxScratchFiles::release(item.written);
        renamedInto.insert(item.folder);
    }
    // The renames themselves become durable with their folders.
    for (const QString& folder : qAsConst(renamedInto)) {
        const KxFolderHandle handle = KxFolderHandle::open(folder);
        if (handle.fd() >= 0)
            ::fsync(handle.fd());
    }
    return failed;
}

void KxFileBatch::discard(const Staged& staged)
{
    QFile::remove(staged.written);
    KxScratchFiles::release(staged.written);
}
