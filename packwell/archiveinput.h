#pragma once

#include <QFile>
#include <QIODevice>

#include <memory>

// The archive an extraction reads, as the device QuaZip reads through. QuaZip moves back and
// forth between the directory and the entries and seeks before nearly every read, which costs
// a file of small entries some 25 seeks and 8 reads per entry through a plain file. Here two
// windows of the file are kept, one that follows the directory and one that follows the
// entries; seeking only moves the position, and a read outside both windows fills the one used
// least recently with a single positioned read. Read-only; not thread-safe.
class ArchiveInput : public QIODevice {
    Q_OBJECT

public:
    explicit ArchiveInput(const QString& path);
    ~ArchiveInput() override;

    // Opens the file; only read-only modes are accepted. Opening again starts afresh.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

    // The bytes at `at`, straight from a window (filled when none holds `at`), without moving
    // the position: `*got` tells how many of at most `maxBytes` are there (fewer at a window's
    // end). Valid until the next read. Null when the file cannot be read there or `at` is past
    // its end.
    const char* peek(qint64 at, qint64 maxBytes, qint64* got);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    struct Window {
        std::unique_ptr<char[]> bytes;
        qint64 start = 0;
        qint64 length = 0; // 0: holds nothing
        quint64 lastUse = 0;
    };

    bool readAt(qint64 at, char* out, qint64 bytes);
    const Window* windowAt(qint64 at);

    QFile m_file;
    qint64 m_size = 0;
    Window m_windows[2];
    quint64 m_uses = 0;
};
