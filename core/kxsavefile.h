#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

// A file that is replaced whole or not at all. QSaveFile alone is not enough: on a full disk Qt
// 5.15 takes a short write into its buffer, fails only the flush, and commit() still puts the cut
// file in place and returns true. Here every write goes straight to the file and is checked byte
// for byte; a write that did not reach the disk (a full disk, a file too large) fails, the new
// file is cancelled, and whatever stood at the path stays as it was. One thread at a time.
class KxSaveFile {
public:
    explicit KxSaveFile(const QString& path);
    KxSaveFile(const KxSaveFile&) = delete;
    KxSaveFile& operator=(const KxSaveFile&) = delete;

    // Opens the new file beside the path with the given mode.
    bool open(QFileDevice::Permissions permissions);
    // Writes all of the bytes; false when the disk took fewer (then every later call fails too).
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Puts the new file in place when every byte reached it; cancels it otherwise.
    bool commit();
    // Drops the new file; the path keeps what it held.
    void cancel();
    // Why the last call failed, in the system's words ("No space left on device").
    QString errorString() const;

    // Opens, writes and commits in one step.
    static bool save(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
        QString* error = nullptr);

private:
    bool failWith(const QString& reason);

    QSaveFile m_file;
    QString m_error;
    bool m_failed = false;
};
