#pragma once

#include <QByteArray>
#include <QtGlobal>

// The zip format's traditional encryption of an entry's bytes: three keys made from the
// password, each byte run through them in order. An encrypted entry's data starts with a
// 12-byte header whose last byte the right password turns into a byte known beforehand (the
// top byte of the CRC, or of the DOS time when the sizes follow the data). One entry at a time:
// every entry starts over from the password.
class ZipCipher {
public:
    static constexpr int kHeaderBytes = 12;

    explicit ZipCipher(const QByteArray& password);

    // Turns `bytes` bytes at `data` into their plain or their encrypted form, in place, going on
    // from where the previous call ended.
    void decrypt(char* data, qint64 bytes);
    void encrypt(char* data, qint64 bytes);

private:
    quint8 keyByte() const;
    void update(quint8 plain);

    quint32 m_keys[3];
};
