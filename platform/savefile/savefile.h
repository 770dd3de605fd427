#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

namespace savefile {

// A file replaced whole or not at all. QSaveFile alone is not enough: on a full disk Qt 5.15 takes
// a short write into its buffer, fails only the flush, and commit() still puts the cut file in
// place and returns true. Here every write goes straight to the file and is checked byte for
// byte; a write that did not reach the disk fails, the new file is cancelled, and whatever stood
// at the path stays as it was. The program's writers use it as KxSaveFile (core/kxsavefile.h), the
// downloader and the emulator as it is. One thread at a time.
class SaveFile {
public:
    explicit SaveFile(const QString& path);
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open(QFileDevice::Permissions permissions);
    // False when the disk took fewer bytes; every later call fails then too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    // Drops the new file; the path keeps what it held.
    void cancel();
    bool isOpen() const { return m_file.isOpen() && !m_failed; }
    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }

    static bool save(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
        QString* error = nullptr);

private:
    bool failWith(const QString& reason);

    QSaveFile m_file;
    QString m_path;
    QString m_error;
    bool m_failed = false;
};

} // namespace savefile
