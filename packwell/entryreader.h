#pragma once

#include <QtGlobal>

#include <zlib.h>

#include <memory>

class QIODevice;

class ZipCipher;

// Reads the content of archive entries one after another. The entries come raw (as stored in
// the archive) and are decrypted and inflated here with one inflate state for all of them, so
// that an entry costs no allocation of its own, and so that an entry whose data holds more than
// the size it declares is seen, encrypted or not (QuaZip would stop at the declared size without
// a word). One entry at a time; not thread-safe.
class EntryReader {
public:
    EntryReader();
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Starts an entry. `source` (borrowed until the next start) gives the entry's bytes as they
    // lie in the archive; `method` is its compression method. An encrypted entry comes with the
    // `cipher` made from the password (borrowed until the next start) and the byte `check` that
    // the end of its header must decrypt to. False when the method is neither stored (0) nor
    // deflate (8), the inflate state could not be made, or the header does not decrypt to
    // `check` (a wrong password).
    bool start(QIODevice* source, int method, ZipCipher* cipher = nullptr, quint8 check = 0);

    // Reads exactly `bytes` bytes of content into `out`. False when the entry ends before, its
    // data is damaged, or the source cannot be read.
    bool read(char* out, qint64 bytes);

    // After every declared byte was read: false when the entry holds more content.
    bool endsHere();

    // The CRC-32 of the content read since start.
    quint32 crc() const { return m_crc; }

private:
    // Reads at most `bytes` bytes of the entry's data, decrypted; what QIODevice::read returns.
    qint64 readSource(char* out, qint64 bytes);
    bool refill();
    bool inflateInto(char* out, qint64 bytes, qint64& produced);

    QIODevice* m_source = nullptr;
    ZipCipher* m_cipher = nullptr;
    bool m_deflated = false;
    bool m_ended = false; // the deflate stream has ended
    bool m_sourceDone = false; // the source has given every byte
    bool m_streamReady = false;
    z_stream m_stream {};
    std::unique_ptr<char[]> m_input; // compressed bytes read ahead from the source
    quint32 m_crc = 0;
};
