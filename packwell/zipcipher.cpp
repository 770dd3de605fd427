/*
 * Encrypts and decrypts bytes in place by XOR with a key stream; the plain bytes feed back into
 * the keys, so data must pass through once, in order.
 */
#include "packwell/zipcipher.h"

#include <zlib.h>

namespace {

// One step of the CRC-32 register, without the inversions that crc32() adds around a whole run.
quint32 crcStep(quint32 crc, quint8 byte)
{
    static const z_crc_t* const table = get_crc_table();
    return quint32(table[(crc ^ byte) & 0xff]) ^ (crc >> 8);
}

} // namespace

ZipCipher::ZipCipher(const QByteArray& password)
    : m_keys { 305419896u, 591751049u, 878082192u }
{
    for (const char c : password)
        update(quint8(c));
}

quint8 ZipCipher::keyByte() const
{
    // At most 0xffff, so the product below, 65535 * 65534 at its largest, still fits 32 bits.
    const quint32 temp = (m_keys[2] & 0xffff) | 2;
    return quint8((temp * (temp ^ 1)) >> 8);
}

void ZipCipher::update(quint8 plain)
{
    // Each key mixes in the one just updated, so the order of these steps matters.
    m_keys[0] = crcStep(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xff)) * 134775813u + 1;
    m_keys[2] = crcStep(m_keys[2], quint8(m_keys[1] >> 24));
}

void ZipCipher::decrypt(char* data, qint64 bytes)
{
    for (qint64 i = 0; i < bytes; ++i) {
        const quint8 plain = quint8(data[i]) ^ keyByte();
        update(plain);
        data[i] = char(plain);
    }
}

void ZipCipher::encrypt(char* data, qint64 bytes)
{
    for (qint64 i = 0; i < bytes; ++i) {
        // Kept because the next line overwrites it and update() needs the plain byte.
        const quint8 plain = quint8(data[i]);
        data[i] = char(plain ^ keyByte());
        update(plain);
    }
}
