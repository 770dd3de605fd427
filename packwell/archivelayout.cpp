#include "packwell/archivelayout.h"

#include "packwell/littleendian.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <algorithm>
#include <unistd.h>

using namespace LittleEndian;

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kLocatorSignature = 0x07064b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndBytes = 22;
constexpr qint64 kLocatorBytes = 20;
constexpr qint64 kEnd64Bytes = 56;
constexpr qint64 kCentralBytes = 46;
constexpr qint64 kLocalBytes = 30;
// QuaZip looks for the end records in this many bytes at the end of the file.
constexpr qint64 kSearchBytes = 0xffff;
constexpr qint64 kWindowBytes = 64 * 1024;
constexpr quint32 kUnknown32 = 0xffffffffu;

// Reads the archive by position. Directory entries and local headers are read through a window
// each, so that walking the directory and the entries it names costs few reads.
class Reader {
public:
    explicit Reader(const QString& path)
        : m_file(path)
    {
        if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            m_size = m_file.size();
    }

    qint64 size() const { return m_size; }

    bool readAt(qint64 pos, qint64 bytes, char* out)
    {
        if (pos < 0 || bytes < 0 || pos > m_size || bytes > m_size - pos)
            return false;
        qint64 done = 0;
        while (done < bytes) {
            const ssize_t got = ::pread(m_file.handle(), out + done, size_t(bytes - done), off_t(pos + done));
            if (got <= 0)
                return false;
            done += got;
        }
        return true;
    }

    enum Slot { DirectorySlot, LocalSlot };

    // `bytes` bytes at `pos`, valid until the next call for the same slot; null when the file is
    // shorter.
    const char* window(qint64 pos, qint64 bytes, Slot slot = DirectorySlot)
    {
        Window& window = m_windows[slot];
        if (pos >= window.pos && pos + bytes <= window.pos + window.bytes.size())
            return window.bytes.constData() + (pos - window.pos);
        if (pos < 0 || bytes < 0 || pos > m_size || bytes > m_size - pos)
            return nullptr;
        const qint64 length = std::min(std::max(bytes, kWindowBytes), m_size - pos);
        window.bytes.resize(int(length));
        if (!readAt(pos, length, window.bytes.data())) {
            window.bytes.clear();
            return nullptr;
        }
        window.pos = pos;
        return window.bytes.constData();
    }

private:
    struct Window {
        QByteArray bytes;
        qint64 pos = 0;
    };

    QFile m_file;
    qint64 m_size = -1;
    Window m_windows[2];
};

// The position of the last `signature` in the last kSearchBytes of the file, -1 when none.
qint64 findLast(Reader& reader, quint32 signature)
{
    const qint64 start = std::max<qint64>(0, reader.size() - kSearchBytes);
    const char* bytes = reader.window(start, reader.size() - start);
    if (!bytes)
        return -1;
    for (qint64 at = reader.size() - start - 4; at >= 0; --at) {
        if (le32(bytes + at) == signature)
            return start + at;
    }
    return -1;
}

struct Directory {
    qint64 endPos = -1; // the end record that counts (zip64 when there is one)
    quint64 entries = 0;
    bool countUnknown = false; // 0xffff entries without zip64: read until a record is not one
    quint64 offset = 0;
    quint64 size = 0;
};

// The zip64 end record named by the last locator, -1 when there is none.
qint64 findEnd64(Reader& reader)
{
    const qint64 locator = findLast(reader, kLocatorSignature);
    if (locator < 0)
        return -1;
    char bytes[kLocatorBytes];
    if (!reader.readAt(locator, kLocatorBytes, bytes) || le32(bytes + 4) != 0 || le32(bytes + 16) != 1)
        return -1;
    const quint64 end64 = le64(bytes + 8);
    char signature[4];
    if (end64 > quint64(reader.size()) || !reader.readAt(qint64(end64), 4, signature)
        || le32(signature) != kEnd64Signature)
        return -1;
    return qint64(end64);
}

bool readDirectory(Reader& reader, Directory& dir)
{
    const qint64 end64 = findEnd64(reader);
    if (end64 >= 0) {
        char bytes[kEnd64Bytes];
        if (!reader.readAt(end64, kEnd64Bytes, bytes))
            return false;
        dir.endPos = end64;
        dir.entries = le64(bytes + 32);
        dir.size = le64(bytes + 40);
        dir.offset = le64(bytes + 48);
        if (le64(bytes + 24) != dir.entries || le32(bytes + 16) != 0 || le32(bytes + 20) != 0)
            return false;
    } else {
        const qint64 end = findLast(reader, kEndSignature);
        char bytes[kEndBytes];
        if (end < 0 || !reader.readAt(end, kEndBytes, bytes))
            return false;
        dir.endPos = end;
        dir.entries = le16(bytes + 10);
        dir.countUnknown = dir.entries == 0xffff;
        dir.size = le32(bytes + 12);
        dir.offset = le32(bytes + 16);
        if (le16(bytes + 8) != dir.entries || le16(bytes + 4) != 0 || le16(bytes + 6) != 0)
            return false;
    }
    return dir.offset <= quint64(dir.endPos) && dir.size <= quint64(dir.endPos) - dir.offset;
}

struct Span {
    qint64 begin;
    qint64 end;
};

// Fills in the zip64 values of one directory entry from its extra field, in the order the
// format keeps them: only the values whose 32-bit field holds 0xffffffff are there.
bool readZip64(const char* extra, qint64 length, quint64& uncompressed, quint64& compressed, quint64& offset)
{
    for (qint64 at = 0; at + 4 <= length;) {
        const quint16 id = le16(extra + at);
        const qint64 size = le16(extra + at + 2);
        const char* field = extra + at + 4;
        if (at + 4 + size > length)
            return true; // a damaged extra field: QuaZip stops reading it there too
        if (id == 0x0001) {
            qint64 used = 0;
            for (quint64* value : { &uncompressed, &compressed, &offset }) {
                if (*value != kUnknown32)
                    continue;
                if (used + 8 > size)
                    return false;
                *value = le64(field + used);
                used += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    return true;
}

} // namespace

ArchiveLayout::Verdict ArchiveLayout::check(const QString& archivePath)
{
    Reader reader(archivePath);
    Directory dir;
    if (reader.size() < kEndBytes || !readDirectory(reader, dir))
        return Unreadable;
    // Bytes in front of the archive (a self-extracting stub, say) shift every offset alike.
    const qint64 shift = dir.endPos - qint64(dir.offset + dir.size);
    const qint64 directoryStart = shift + qint64(dir.offset);

    QVector<Span> spans;
    qint64 pos = directoryStart;
    for (quint64 n = 0; dir.countUnknown || n < dir.entries; ++n) {
        const char* head = reader.window(pos, kCentralBytes);
        if (!head || le32(head) != kCentralSignature) {
            if (dir.countUnknown)
                break;
            return Unreadable;
        }
        quint64 compressed = le32(head + 20);
        quint64 uncompressed = le32(head + 24);
        const qint64 nameBytes = le16(head + 28);
        const qint64 extraBytes = le16(head + 30);
        const qint64 commentBytes = le16(head + 32);
        quint64 offset = le32(head + 42);
        const char* extra = reader.window(pos + kCentralBytes + nameBytes, extraBytes);
        if (!extra || !readZip64(extra, extraBytes, uncompressed, compressed, offset))
            return Unreadable;
        pos += kCentralBytes + nameBytes + extraBytes + commentBytes;

        const qint64 begin = shift + qint64(offset);
        if (offset > quint64(reader.size()) || begin < 0 || compressed > quint64(reader.size()))
            return Unreadable; // points outside the file
        qint64 dataStart = begin + kLocalBytes + nameBytes;
        // A damaged local header fails that entry when it is extracted; its span is then
        // counted with the name the directory gives.
        const char* local = reader.window(begin, kLocalBytes, Reader::LocalSlot);
        if (local && le32(local) == kLocalSignature)
            dataStart = begin + kLocalBytes + le16(local + 26) + le16(local + 28);
        spans.append({ begin, dataStart + qint64(compressed) });
    }

    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (int i = 0; i < spans.size(); ++i) {
        const qint64 limit = i + 1 < spans.size() ? spans.at(i + 1).begin : directoryStart;
        if (spans.at(i).end > limit)
            return Overlapping;
    }
    return Sound;
}
