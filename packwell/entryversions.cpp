/*
 * Rewrites version fields of a finished zip in place, without changing any length or offset.
 * settle finds the end record in the file's tail, lets a zip64 end record override its counts and
 * offsets, and loads the whole directory into memory. It then walks the entries, patching each
 * differing entry's local header on disk at once and its directory record only in memory, and
 * writes the directory back in one piece at the end. A failure midway can therefore leave some
 * local headers changed and the directory not.
 */
#include "packwell/entryversions.h"

#include "packwell/littleendian.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <unistd.h>

using namespace LittleEndian;

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr long long kEndBytes = 22;
constexpr long long kLocatorBytes = 20;
constexpr long long kZip64EndBytes = 56;
constexpr long long kCentralBytes = 46;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kZip64Version = 45;
constexpr quint16 kPlainVersion = 20;
constexpr quint16 kMadeByUnix = 3 << 8;

bool readAt(int fd, long long at, long long bytes, QByteArray* data)
{
    data->resize(int(bytes));
    // pread may give fewer bytes than asked, so the loop goes on; reaching the end of the file
    // early counts as failure.
    for (long long done = 0; done < bytes;) {
        const ssize_t part = ::pread(fd, data->data() + done, size_t(bytes - done), off_t(at + done));
        if (part <= 0)
            return false;
        done += part;
    }
    return true;
}

bool writeAt(int fd, long long at, const char* data, long long bytes)
{
    for (long long done = 0; done < bytes;) {
        const ssize_t part = ::pwrite(fd, data + done, size_t(bytes - done), off_t(at + done));
        if (part <= 0)
            return false;
        done += part;
    }
    return true;
}

// The zip64 extra field of a directory entry, when it has one: sets `localOffset` from it where
// the fixed field is saturated.
bool zip64Extra(const char* extra, int bytes, const char* entry, quint64* localOffset)
{
    for (int at = 0; at + 4 <= bytes;) {
        const quint16 id = le16(extra + at);
        const int size = le16(extra + at + 2);
        if (at + 4 + size > bytes)
            return false;
        if (id == kZip64ExtraId) {
            // The fields present are those whose fixed fields are saturated, in this order.
            int field = at + 4;
            // Each saturated size before the offset takes 8 bytes: with both saturated the offset
            // lies at byte 20 of this extra record, with neither at byte 4.
            if (le32(entry + 24) == 0xffffffffu)
                field += 8;
            if (le32(entry + 20) == 0xffffffffu)
                field += 8;
            if (le32(entry + 42) == 0xffffffffu && field + 8 <= at + 4 + size)
                *localOffset = le64(extra + field);
            // True tells the caller that the entry has zip64 fields, even when the offset was not
            // among them.
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

bool EntryVersions::settle(int fd, long long size)
{
    if (size < kEndBytes)
        return false;
    // The end record is followed by the archive's comment alone.
    const long long tailAt = std::max(0LL, size - kEndBytes - 0xffff);
    QByteArray tail;
    if (!readAt(fd, tailAt, size - tailAt, &tail))
        return false;
    long long endAt = -1;
    // The search runs backwards, and a signature counts only if its comment length reaches exactly
    // to the end of the file, so that the same four bytes inside a comment are not readily taken
    // for the record.
    for (long long at = tail.size() - kEndBytes; at >= 0 && endAt < 0; --at) {
        if (le32(tail.constData() + at) == kEndSignature
            && at + kEndBytes + le16(tail.constData() + at + 20) == tail.size())
            endAt = at;
    }
    if (endAt < 0)
        return false;
    const char* end = tail.constData() + endAt;
    quint64 entries = le16(end + 10);
    quint64 directoryBytes = le32(end + 12);
    quint64 directoryAt = le32(end + 16);
    // From here endAt is a file offset, no longer one within the tail.
    endAt += tailAt;

    QByteArray zip64End;
    long long zip64EndAt = -1;
    QByteArray locator;
    if (endAt >= kLocatorBytes && readAt(fd, endAt - kLocatorBytes, kLocatorBytes, &locator)
        && le32(locator.constData()) == kZip64LocatorSignature) {
        zip64EndAt = (long long)le64(locator.constData() + 8);
        if (!readAt(fd, zip64EndAt, kZip64EndBytes, &zip64End)
            || le32(zip64End.constData()) != kZip64EndSignature)
            return false;
        entries = le64(zip64End.constData() + 32);
        directoryBytes = le64(zip64End.constData() + 40);
        directoryAt = le64(zip64End.constData() + 48);
    }
    // Subtracting instead of adding keeps huge values from wrapping around; the last limit is
    // there because readAt sizes its buffer with an int.
    if (directoryAt > quint64(size) || directoryBytes > quint64(size) - directoryAt
        || directoryBytes > 0x7fffffffu)
        return false;
    QByteArray directory;
    if (!readAt(fd, (long long)directoryAt, (long long)directoryBytes, &directory))
        return false;

    bool changed = false;
    long long at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        if (at + kCentralBytes > directory.size() || le32(directory.constData() + at) != kCentralSignature)
            return false;
        char* entry = directory.data() + at;
        const int nameBytes = le16(entry + 28);
        const int extraBytes = le16(entry + 30);
        const int commentBytes = le16(entry + 32);
        const long long next = at + kCentralBytes + nameBytes + extraBytes + commentBytes;
        if (next > directory.size())
            return false;
        quint64 localAt = le32(entry + 42);
        const bool zip64 = zip64Extra(entry + kCentralBytes + nameBytes, extraBytes, entry, &localAt);
        const quint16 needed = le16(entry + 6);
        // Without zip64 fields a needed 63 becomes 20 and a 10 stays 10; with them it is 45
        // whatever stood there.
        const quint16 wanted = zip64 ? kZip64Version : std::min(needed, kPlainVersion);
        // The low byte is held between wanted and 45 and the high byte becomes 3: a low byte of 63
        // gives 45, so 0x032d in all.
        const quint16 madeBy
            = quint16(kMadeByUnix | std::clamp<quint16>(le16(entry + 4) & 0xff, wanted, kZip64Version));
        if (needed != wanted || le16(entry + 4) != madeBy) {
            put16(entry + 4, madeBy);
            put16(entry + 6, wanted);
            changed = true;
            QByteArray local;
            if (localAt + 30 > quint64(size) || !readAt(fd, (long long)localAt, 6, &local)
                || le32(local.constData()) != kLocalSignature)
                return false;
            // A local header has only the needed version, at byte 4, and no made-by field.
            char version[2];
            put16(version, wanted);
            if (!writeAt(fd, (long long)localAt + 4, version, 2))
                return false;
        }
        at = next;
    }
    if (changed && !writeAt(fd, (long long)directoryAt, directory.constData(), directory.size()))
        return false;
    // The zip64 end record carries a version pair of its own, at byte 12.
    if (zip64EndAt >= 0) {
        char versions[4];
        put16(versions, kMadeByUnix | kZip64Version);
        put16(versions + 2, kZip64Version);
        if (!writeAt(fd, zip64EndAt + 12, versions, 4))
            return false;
    }
    return true;
}
