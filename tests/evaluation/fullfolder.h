#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs over one folder, mounted in a mount namespace of the test's own (its main thread,
// where the database statements run), that can be filled to its last byte: a real full disk under
// the account's database, or under a whole data folder (for threads and children made after the
// mount, which share the namespace).
class FullFolder {
public:
    ~FullFolder()
    {
        if (!m_folder.isEmpty())
            umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    // Why the folder could not be mounted (a tmpfs of `size`, as mount takes it); empty when it is.
    QString mount(const QString& folder, const QByteArray& size = "2m")
    {
        static const int unshared
            = unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            ? 0
            : errno;
        if (unshared != 0)
            return QString("no mount namespace of its own: %1").arg(qt_error_string(unshared));
        QDir().mkpath(folder);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                ("size=" + size + ",mode=0700").constData())
            != 0)
            return QString("tmpfs refused: %1").arg(qt_error_string(errno));
        m_folder = folder;
        return QString();
    }
    // Writes a filler until not one byte more fits.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), block.size()) > 0) { }
        while (::write(fd, block.constData(), 1) > 0) { }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void drain() { QFile::remove(filler()); }
    bool mounted() const { return !m_folder.isEmpty(); }

private:
    QString filler() const { return m_folder + "/filler"; }
    QString m_folder;
};
