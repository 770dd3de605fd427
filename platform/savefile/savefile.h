#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace savefile {

// A file replaced whole or not at all, and never through a link.
//
// The new bytes go to a fresh file beside the path (`name.XXXXXX`, 0600 until open() sets the
// mode asked for), each write straight to the disk and checked byte for byte; commit() syncs the
// file and renames it onto the path. A write that did not reach the disk (a full disk) fails with
// the system's reason ("No space left on device"), the new file is removed, and whatever stood at
// the path stays as it was. QSaveFile of Qt 5.15 is not used: on a full disk it takes a short
// write into its buffer and still commits the cut file, and it follows a symbolic link that stands
// at the path, writing the link's target.
//
// Links. A symbolic link at the path itself is replaced by the new file, as rename() replaces
// any name: its target, wherever it leads, is never opened and stays as it was. A link on the way
// to the path is refused (open() fails with "… is a symbolic link") for every folder below
// `ownFolder`: those are the writer's own folders, which it made itself, so a link among them was
// planted. `ownFolder` itself and the folders above it are followed as the system resolves them
// (a data folder may sit under a linked home). Without `ownFolder`, or for a path outside it, only
// the path's last name is guarded. The folder is opened once, at open(): the new file is made in
// and renamed within that same folder, so a link swapped in later changes nothing.
//
// A folder at the path, or an existing file this user may not write, fails open(). The program's
// writers use it as KxSaveFile (core/kxsavefile.h) with the data folder as `ownFolder`; the
// downloader and the emulator as it is. One thread at a time.
class SaveFile {
public:
    explicit SaveFile(const QString& path, const QString& ownFolder = QString());
    // Drops a new file that was not committed.
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open(QFileDevice::Permissions permissions);
    // False when the disk took fewer bytes; every later call fails then too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    // Drops the new file; the path keeps what it held.
    void cancel();
    bool isOpen() const { return m_fd >= 0 && !m_failed; }
    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }

    static bool save(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
        QString* error = nullptr, const QString& ownFolder = QString());

private:
    bool failWith(const QString& reason);
    bool failWithErrno();
    // Opens the folder that holds the path, as the class comment says; -1 with m_error set.
    int openFolder();

    QString m_path;
    QString m_ownFolder;
    QByteArray m_name; // the path's last name, in the folder m_folder
    QByteArray m_newName; // the new file's name there
    QString m_error;
    int m_folder = -1;
    int m_fd = -1;
    bool m_failed = false;
};

} // namespace savefile
