#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

namespace savefile {

// A file replaced whole or not at all: every write reaches the file or fails with its reason, and
// commit() cancels a file that missed a byte. One thread at a time.
class SaveFile {
public:
    explicit SaveFile(const QString& path);
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open(QFileDevice::Permissions permissions);
    // False when the disk took fewer bytes; every later call fails then too.
    bool write(const QByteArray& bytes);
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
