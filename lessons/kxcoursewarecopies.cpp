#include "lessons/kxcoursewarecopies.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

struct KxCoursewareCopies::Shared {
    QVector<Copy> copies;
    std::vector<char> done; // one per copy, written by the worker that made it
    std::vector<QString> reasons; // why a copy failed, likewise
    std::atomic<int> next { 0 };
};

KxCoursewareCopies::KxCoursewareCopies(QVector<Copy> copies)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->copies = std::move(copies);
    m_shared->done.assign(m_shared->copies.size(), 0);
    m_shared->reasons.resize(m_shared->copies.size());
    // A few workers: the copies go through the page cache, where more threads than cores only wait.
    const int workers
        = std::min<int>(m_shared->copies.size(), std::max(1, std::min(QThread::idealThreadCount(), 4)));
    for (int w = 0; w < workers; ++w) {
        m_workers.push_back(std::async(std::launch::async, [shared = m_shared] {
            for (int i = shared->next++; i < shared->copies.size(); i = shared->next++) {
                const Copy& copy = shared->copies.at(i);
                const QFileInfo target(copy.target);
                const bool taken = target.exists() || target.isSymLink();
                // A deck that went after an earlier save leaves the lesson the copy it made then.
                shared->done[i] = (taken && target.isFile() && !QFileInfo::exists(copy.source))
                    || (taken && holdsCopyOf(copy.source, copy.target))
                    || copyFile(copy.source, copy.target, &shared->reasons[i], taken);
            }
        }));
    }
}

KxCoursewareCopies::~KxCoursewareCopies()
{
    for (std::future<void>& worker : m_workers)
        worker.wait();
}

bool KxCoursewareCopies::wait(const QString& tag)
{
    for (std::future<void>& worker : m_workers)
        worker.get();
    m_workers.clear();
    bool all = m_refused == 0;
    if (!m_shared)
        return all;
    for (int i = 0; i < m_shared->copies.size(); ++i) {
        if (m_shared->done[i])
            continue;
        const Copy& copy = m_shared->copies.at(i);
        logLine(tag, QStringLiteral("复制原始课件失败: %1 (%2)").arg(copy.address, m_shared->reasons[i]));
        if (m_firstFailure.isEmpty())
            m_firstFailure = QFileInfo(copy.target).fileName() + QStringLiteral(": ") + m_shared->reasons[i];
        all = false;
    }
    m_shared.reset();
    return all;
}

namespace {
// Where a copy keeps the stamp of the source it was made from.
constexpr char kSourceStamp[] = "user.velmora.source";

// What tells that a file has not been written since: its device, inode, size, modification time
// and, for a source, its status change time. That one moves on every write, a changed mode and a
// set modification time (cp -p, touch -r), and no program can set it back; a copy leaves it out,
// as keeping the stamp moves its own. Empty when the file cannot be read.
QByteArray stampOf(const QString& path, bool withChangeTime)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    QByteArray stamp = QByteArray::number(quint64(info.st_dev)) + ':'
        + QByteArray::number(quint64(info.st_ino)) + ':' + QByteArray::number(qint64(info.st_size)) + ':'
        + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(info.st_mtim.tv_nsec));
    if (withChangeTime)
        stamp += ':' + QByteArray::number(qint64(info.st_ctim.tv_sec)) + '.'
            + QByteArray::number(qint64(info.st_ctim.tv_nsec));
    return stamp;
}

// The source's stamp and the copy's own, as the copy keeps them.
QByteArray pairStamp(const QByteArray& source, const QString& copy)
{
    const QByteArray own = stampOf(copy, false);
    return source.isEmpty() || own.isEmpty() ? QByteArray() : source + '|' + own;
}

QByteArray keptStamp(const QString& copy)
{
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(copy).constData(), kSourceStamp, value, sizeof value);
    return size > 0 ? QByteArray(value, int(size)) : QByteArray();
}

// Why a file step failed, in the teacher's words: the cause the system gave (errno right after the
// failed call), since QFile says "Unknown error" for a write that ran out of room.
QString causeOf(int error, const QFileDevice& file)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满, 空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("磁盘只读, 不能写入");
    case 0:
        return file.errorString();
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where the file system keeps no extended attributes, every later check compares the bytes.
void keepStamp(const QString& copy, const QByteArray& sourceStamp)
{
    const QByteArray stamp = pairStamp(sourceStamp, copy);
    if (!stamp.isEmpty())
        ::setxattr(
            QFile::encodeName(copy).constData(), kSourceStamp, stamp.constData(), size_t(stamp.size()), 0);
}
} // namespace

bool KxCoursewareCopies::holdsCopyOf(const QString& source, const QString& target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (!from.isFile() || !to.isFile() || to.isSymLink())
        return false;
    // A lesson made current lists its own copies.
    if (from.canonicalFilePath() == to.canonicalFilePath())
        return true;
    if (from.size() != to.size())
        return false;
    // A source not written since the copy was made from it. The same size and modification time
    // alone do not tell: an edited deck put in place with its time kept (cp -p) has both.
    const QByteArray stamp = stampOf(source, true);
    const QByteArray pair = pairStamp(stamp, target);
    if (!pair.isEmpty() && pair == keptStamp(target))
        return true;
    // Copies made before they kept their source's stamp, a source written since, or an equal file
    // from elsewhere: the bytes tell, and an equal copy keeps the stamp for the next check.
    if (!sameBytes(source, target))
        return false;
    keepStamp(target, stamp);
    return true;
}

bool KxCoursewareCopies::sameBytes(const QString& source, const QString& target)
{
    QFile a(source);
    QFile b(target);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray left = a.read(kChunk);
        if (left.isEmpty() || left != b.read(kChunk))
            return false;
    }
    return b.atEnd();
}

bool KxCoursewareCopies::copyFile(const QString& source, const QString& target, QString* reason, bool replace)
{
    QString ignored;
    QString& why = reason ? *reason : ignored;
    // Taken before the bytes are read: a write meanwhile leaves a stamp that no longer matches.
    const QByteArray stamp = stampOf(source, true);
    QFile in(source);
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        why = QStringLiteral("原文件不存在");
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("原文件不能读取 (%1)").arg(in.errorString());
        return false;
    }
    QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.copy-XXXXXX"));
    errno = 0;
    if (!out.open()) {
        why = QStringLiteral("课程文件夹不能写入 (%1)").arg(causeOf(errno, out));
        return false;
    }
    // Large chunks: coursewares run to tens of megabytes.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(chunk.data(), chunk.size());
        if (read < 0) {
            why = QStringLiteral("原文件读取出错 (%1)").arg(in.errorString());
            return false;
        }
        if (read == 0)
            break;
        errno = 0;
        if (out.write(chunk.constData(), read) != read) {
            why = QStringLiteral("副本写入出错 (%1)").arg(causeOf(errno, out));
            return false;
        }
    }
    errno = 0;
    if (!out.flush()) {
        why = QStringLiteral("副本写入出错 (%1)").arg(causeOf(errno, out));
        return false;
    }
    // The source's time tells the next save that the copy is still its content.
    const QDateTime modified = QFileInfo(source).lastModified();
    if (modified.isValid() && !out.setFileTime(modified, QFileDevice::FileModificationTime)) {
        why = QStringLiteral("副本的时间不能设置 (%1)").arg(out.errorString());
        return false;
    }
    // The copy belongs to the lesson, whose files are the user's alone, whatever mode the source has.
    if (!out.setPermissions(KxDirHelper::privateFilePermissions())) {
        why = QStringLiteral("副本的权限不能设置 (%1)").arg(out.errorString());
        return false;
    }
    keepStamp(out.fileName(), stamp);
    if (replace) {
        // rename() puts the new copy in place of the old one in one step: a reader of the
        // lesson's deck sees the one or the other, whole.
        out.close();
        if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData())
            != 0) {
            why = QStringLiteral("副本不能放到位 (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    } else if (!out.rename(target)) {
        // QTemporaryFile::rename never replaces an existing file: a copy made meanwhile is kept.
        why = QStringLiteral("副本不能放到位 (%1)").arg(out.errorString());
        return false;
    }
    out.setAutoRemove(false);
    return true;
}
