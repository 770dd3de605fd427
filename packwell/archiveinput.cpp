/*
 * Serves reads of a file from two 64 KiB windows filled by positioned reads. readData() and peek()
 * ask windowAt() for the window holding a position, and a miss refills the less recently used one;
 * reads of 64 KiB or more go straight into the caller's memory. The size taken in open() bounds
 * them, so open() must come before any read.
 */
#include "packwell/archiveinput.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {
constexpr qint64 kWindowBytes = 64 * 1024;
} // namespace

ArchiveInput::ArchiveInput(const QString& path)
    : m_file(path)
{
    for (Window& window : m_windows)
        window.bytes.reset(new char[kWindowBytes]);
}

ArchiveInput::~ArchiveInput()
{
    if (isOpen())
        close();
}

bool ArchiveInput::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    if (isOpen())
        close();
    if (!m_file.open(ReadOnly | Unbuffered)) {
        setErrorString(m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    for (Window& window : m_windows)
        window.length = 0;
    // Unbuffered: the windows are the only buffer.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void ArchiveInput::close()
{
    QIODevice::close();
    m_file.close();
}

bool ArchiveInput::readAt(qint64 at, char* out, qint64 bytes)
{
    // pread may deliver fewer bytes than asked, so the loop continues for the rest; 0 means the
    // file ended early and counts as failure.
    for (qint64 done = 0; done < bytes;) {
        const ssize_t got = ::pread(m_file.handle(), out + done, size_t(bytes - done), off_t(at + done));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

const ArchiveInput::Window* ArchiveInput::windowAt(qint64 at)
{
    Window* chosen = nullptr;
    for (Window& window : m_windows) {
        if (window.length > 0 && at >= window.start && at < window.start + window.length) {
            chosen = &window;
            break;
        }
    }
    if (!chosen) {
        chosen = m_windows[0].lastUse <= m_windows[1].lastUse ? &m_windows[0] : &m_windows[1];
        chosen->start = at;
        // Shorter near the end of the file: with a size of 100000, a miss at 90000 loads 10000
        // bytes. Callers pass only positions below m_size, so the length stays positive.
        chosen->length = std::min(kWindowBytes, m_size - at);
        if (!readAt(at, chosen->bytes.get(), chosen->length)) {
            // A failed read may have overwritten part of the buffer, so the window must not match
            // again.
            chosen->length = 0;
            return nullptr;
        }
    }
    chosen->lastUse = ++m_uses;
    return chosen;
}

qint64 ArchiveInput::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    const qint64 bytes = std::min(maxSize, m_size - at);
    if (bytes <= 0)
        return 0;
    // Large reads (an entry's compressed bytes) need no window.
    if (bytes >= kWindowBytes) {
        if (!readAt(at, data, bytes)) {
            setErrorString(m_file.errorString());
            return -1;
        }
        return bytes;
    }
    // A read across a window's end takes two rounds: with a full window at 0, 100 bytes at 65500
    // copy 36 from it, then 64 from a window holding 65536.
    for (qint64 done = 0; done < bytes;) {
        const Window* window = windowAt(at + done);
        if (!window) {
            setErrorString(m_file.errorString());
            return done > 0 ? done : -1;
        }
        const qint64 offset = at + done - window->start;
        const qint64 part = std::min(bytes - done, window->length - offset);
        std::memcpy(data + done, window->bytes.get() + offset, size_t(part));
        done += part;
    }
    return bytes;
}

const char* ArchiveInput::peek(qint64 at, qint64 maxBytes, qint64* got)
{
    *got = 0;
    if (at < 0 || at >= m_size || maxBytes <= 0)
        return nullptr;
    const Window* window = windowAt(at);
    if (!window)
        return nullptr;
    const qint64 offset = at - window->start;
    *got = std::min(maxBytes, window->length - offset);
    return window->bytes.get() + offset;
}

qint64 ArchiveInput::writeData(const char*, qint64)
{
    return -1;
}
