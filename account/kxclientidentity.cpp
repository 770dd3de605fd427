#include "account/kxclientidentity.h"

#include "core/kxfilehandle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIdBytes = 24;
// A file the id was written to before it was linked into place, left by a run killed in between.
const QString kPendingPrefix = QStringLiteral(".clientId-");
const QString kPendingSuffix = QStringLiteral(".pending");
constexpr qint64 kPendingAgeMs = 60 * 1000;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

enum class Found { Id, Missing, Refused };

// Reads the id at name inside the folder dir without following a symbolic link there.
Found readId(int dir, const QByteArray& name, QByteArray* id, QString* error)
{
    KxFileHandle fd(
        ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return Found::Missing;
        if (errno == ELOOP)
            fail(error, QStringLiteral("a symbolic link stands at the client id's place"));
        else
            fail(error, QStringLiteral("the client id cannot be opened: ") + errnoText());
        return Found::Refused;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, QStringLiteral("the client id's place holds no plain file"));
        return Found::Refused;
    }
    if (st.st_uid != ::geteuid()) {
        fail(error, QStringLiteral("the client id's file belongs to another user"));
        return Found::Refused;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        fail(error, QStringLiteral("the client id's file cannot be closed to others: ") + errnoText());
        return Found::Refused;
    }
    char bytes[128];
    qint64 total = 0;
    while (total < qint64(sizeof bytes)) {
        const ssize_t got = ::read(fd.get(), bytes + total, sizeof bytes - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(error, QStringLiteral("the client id cannot be read: ") + errnoText());
            return Found::Refused;
        }
        if (got == 0)
            break;
        total += got;
    }
    const QByteArray read = QByteArray(bytes, int(total)).trimmed();
    if (!KxClientIdentity::isIdForm(read)) {
        fail(error, QStringLiteral("the client id's file holds no client id"));
        return Found::Refused;
    }
    *id = read;
    return Found::Id;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

// Writes a new id whole to a pending file and links it into place: link never replaces what stands
// there, so the place holds a whole id or nothing, and of two starts at once the second links
// nothing and reads the first one's id. False with *error when the place could not be written;
// true also when another id stood there first (the caller reads it).
bool createId(int dir, const QByteArray& name, QString* error)
{
    QByteArray random(kIdBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QByteArray id = random.toHex();
    const QByteArray pending
        = (kPendingPrefix + QString::number(QRandomGenerator::system()->generate64(), 16) + kPendingSuffix)
              .toLatin1();
    {
        KxFileHandle fd(
            ::openat(dir, pending.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            return fail(error, QStringLiteral("the client id cannot be written: ") + errnoText());
        if (!writeAll(fd.get(), id + '\n') || ::fsync(fd.get()) != 0) {
            const QString reason = errnoText();
            ::unlinkat(dir, pending.constData(), 0);
            return fail(error, QStringLiteral("the client id cannot be written: ") + reason);
        }
    }
    const int linked = ::linkat(dir, pending.constData(), dir, name.constData(), 0);
    const int linkError = errno;
    ::unlinkat(dir, pending.constData(), 0);
    if (linked != 0 && linkError != EEXIST) {
        errno = linkError;
        return fail(error, QStringLiteral("the client id cannot be put in place: ") + errnoText());
    }
    ::fsync(dir);
    return true;
}

// Removes the pending files that runs killed before they linked theirs left; a young one may be
// another start's, about to be linked.
void removeLeftovers(const QString& folder)
{
    const QDir dir(folder);
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-kPendingAgeMs);
    const QFileInfoList pending = dir.entryInfoList(
        { kPendingPrefix + QLatin1Char('*') + kPendingSuffix }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : pending) {
        if (!file.isSymLink() && file.lastModified().toUTC() < before)
            QFile::remove(file.filePath());
    }
}

} // namespace

bool KxClientIdentity::isIdForm(const QByteArray& id)
{
    if (id.size() != 2 * kIdBytes)
        return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray KxClientIdentity::loadOrCreate(const QString& folder, QString* error)
{
    if (error)
        error->clear();
    KxFileHandle dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        fail(error, QStringLiteral("the client id's folder cannot be opened: ") + errnoText());
        return QByteArray();
    }
    struct stat st;
    // Another user who may write the folder could put an id of his choosing there.
    if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        fail(error, QStringLiteral("the client id's folder is not the user's alone"));
        return QByteArray();
    }
    const QByteArray name = QFile::encodeName(fileName());
    QByteArray id;
    switch (readId(dir.get(), name, &id, error)) {
    case Found::Id:
        return id;
    case Found::Refused:
        return QByteArray();
    case Found::Missing:
        break;
    }
    removeLeftovers(folder);
    if (!createId(dir.get(), name, error))
        return QByteArray();
    return readId(dir.get(), name, &id, error) == Found::Id ? id : QByteArray();
}
