/*
 * Builds and splits numbers one byte at a time, so the host's byte order never matters.
 */
#pragma once

#include <QtGlobal>

// The zip format's numbers: little-endian, at any alignment.
namespace LittleEndian {

inline quint16 le16(const char* p)
{
    // Plain char may be signed and would sign-extend: bytes FF 01 must give 0x01FF, not 0xFFFF.
    const auto* b = reinterpret_cast<const uchar*>(p);
    return quint16(b[0] | b[1] << 8);
}

inline quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

inline quint64 le64(const char* p)
{
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

inline void put16(char* p, quint16 value)
{
    p[0] = char(value & 0xff);
    p[1] = char(value >> 8);
}

} // namespace LittleEndian
