/*
 * Finds one part of a zip package by reading the format from its end: the end record gives the
 * place of the central directory, the part's directory entry gives its sizes, CRC and local
 * header, and the local header tells where the data starts. Number fields go through le16 and
 * le32, and file access through readAt, which yields nothing rather than a short block. The data
 * is copied or inflated in memory, and its CRC decides the final result.
 */
#include "slidegrab/zippart.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndBytes = 22;
constexpr qint64 kCentralBytes = 46;
constexpr qint64 kLocalBytes = 30;
// The end record lies within its own size plus the longest comment from the file's end.
constexpr qint64 kEndSearchBytes = kEndBytes + 0xffff;
// Far beyond the directory of any deck; a larger one is not read into memory.
constexpr qint64 kMaxDirectoryBytes = 64 * 1024 * 1024;

quint16 le16(const char* p)
{
    // Unsigned bytes, since a plain char may be negative and would spread its sign over the high
    // bits. The bytes 34 12 give 0x1234.
    const auto* b = reinterpret_cast<const uchar*>(p);
    return quint16(b[0] | b[1] << 8);
}

quint32 le32(const char* p)
{
    // The high half is widened before the shift; as a quint16 it would be promoted to a signed
    // int, which 0x8000 and above would overflow.
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

// `bytes` bytes at `pos`, empty when the file is shorter.
QByteArray readAt(QFile& file, qint64 pos, qint64 bytes)
{
    // The length is compared with what remains after pos, so no sum of two file-supplied values is
    // needed.
    if (pos < 0 || bytes < 0 || pos > file.size() || bytes > file.size() - pos || !file.seek(pos))
        return {};
    QByteArray data = file.read(bytes);
    return data.size() == bytes ? data : QByteArray();
}

// Read when the stream unpacks to `size` bytes exactly; TooLarge when it holds more.
ZipPart::Result inflateRaw(const QByteArray& stored, qint64 size, QByteArray* content)
{
    content->resize(int(size));
    z_stream stream {};
    // Negative window bits select a raw deflate stream, as zip stores it, without zlib's header
    // and checksum; hence the CRC check in read().
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return ZipPart::Unreadable;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData()));
    stream.avail_in = uInt(stored.size());
    stream.next_out = reinterpret_cast<Bytef*>(content->data());
    stream.avail_out = uInt(size);
    // One call is enough because the whole input and the whole output buffer are there at once.
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == uLong(size);
    // The output is full and the stream goes on: it unpacks to more than it declares.
    const bool more = !whole && stream.avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR);
    inflateEnd(&stream);
    return whole ? ZipPart::Read : more ? ZipPart::TooLarge : ZipPart::Unreadable;
}

} // namespace

ZipPart::Result ZipPart::read(const QString& path, const QByteArray& name, QByteArray* content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kEndBytes)
        return Unreadable;
    const qint64 tailStart = std::max<qint64>(0, file.size() - kEndSearchBytes);
    const QByteArray tail = readAt(file, tailStart, file.size() - tailStart);
    qint64 end = -1;
    // Searches backwards, so the signature nearest the file's end wins. The first position tried
    // leaves room for a full record: in a tail of 100 bytes that is 78.
    for (qint64 at = tail.size() - kEndBytes; at >= 0 && end < 0; --at) {
        if (le32(tail.constData() + at) == kEndSignature)
            end = at;
    }
    if (end < 0)
        return Unreadable;
    const char* record = tail.constData() + end;
    const quint16 entries = le16(record + 10);
    const qint64 directorySize = le32(record + 12);
    const qint64 directoryOffset = le32(record + 16);
    if (directorySize > kMaxDirectoryBytes)
        return Unreadable;
    const QByteArray directory = readAt(file, directoryOffset, directorySize);
    if (directory.isEmpty())
        return Unreadable;

    qint64 at = 0;
    for (int i = 0; i < entries; ++i) {
        if (at + kCentralBytes > directory.size() || le32(directory.constData() + at) != kCentralSignature)
            return Unreadable;
        const char* entry = directory.constData() + at;
        const quint16 flags = le16(entry + 8);
        const quint16 method = le16(entry + 10);
        const quint32 crc = le32(entry + 16);
        const qint64 storedSize = le32(entry + 20);
        const qint64 size = le32(entry + 24);
        const qint64 nameBytes = le16(entry + 28);
        // An entry is its fixed part plus name, extra field and comment: a 20-byte name with
        // neither of the others puts the next entry 66 bytes on.
        const qint64 nextAt = at + kCentralBytes + nameBytes + le16(entry + 30) + le16(entry + 32);
        const qint64 localOffset = le32(entry + 42);
        if (nextAt > directory.size())
            return Unreadable;
        if (directory.mid(int(at + kCentralBytes), int(nameBytes)) != name) {
            at = nextAt;
            continue;
        }
        // Checked before inflateRaw allocates a buffer of this size.
        if (size > kMaxPartBytes)
            return TooLarge;
        if ((flags & 0x1) || (method != 0 && method != Z_DEFLATED))
            return Unreadable;
        const QByteArray local = readAt(file, localOffset, kLocalBytes);
        if (local.isEmpty() || le32(local.constData()) != kLocalSignature)
            return Unreadable;
        // The local header's own name and extra lengths count here, as its extra field may differ
        // from the directory's. With the header at 1000, a 20-byte name and 28 extra bytes, the
        // data starts at 1078.
        const QByteArray stored = readAt(file,
            localOffset + kLocalBytes + le16(local.constData() + 26) + le16(local.constData() + 28),
            storedSize);
        if (stored.size() != storedSize)
            return Unreadable;
        if (method == 0) {
            if (storedSize != size)
                return Unreadable;
            *content = stored;
        } else if (const Result inflated = inflateRaw(stored, size, content); inflated != Read) {
            return inflated;
        }
        // A mismatch leaves the bytes in *content, so callers may use them only on Read.
        return quint32(crc32(0, reinterpret_cast<const Bytef*>(content->constData()), uInt(content->size())))
                == crc
            ? Read
            : Unreadable;
    }
    return Unreadable;
}
