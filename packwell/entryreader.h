#pragma once

#include <QtGlobal>

#include <zlib.h>

#include <memory>

class ArchiveInput;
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

    // Starts an entry whose bytes, as they lie in the archive (the encryption header included),
    // are the `dataBytes` bytes of `archive` (borrowed until the next start) at `dataAt`. Small
    // entries are inflated straight from the archive's window, with no copy and no read of their
    // own. `method` is its compression method. An encrypted entry comes with the
    // `cipher` made from the password (borrowed until the next start) and the byte `check` that
    // the end of its header must decrypt to. False when the method is neither stored (0) nor
    // deflate (8), the inflate state could not be made, or the header does not decrypt to
    // `check` (a wrong password).
    bool start(ArchiveInput* archive, qint64 dataAt, qint64 dataBytes, int method,
        ZipCipher* cipher = nullptr, quint8 check = 0);

    // Reads exactly `bytes` bytes of content into `out`. False when the entry ends before, its
    // data is damaged, or the source cannot be read.
    bool read(char* out, qint64 bytes);

    // After every declared byte was read: false when the entry holds more content.
    bool endsHere();

    // The CRC-32 of the content read since start.
    quint32 crc() const { return m_crc; }

private:
    // Reads at most `bytes` bytes of the entry's data, decrypted: the count, 0 at the entry's
    // end, -1 when the archive cannot be read.
    qint64 readSource(char* out, qint64 bytes);
    bool refill();
    bool inflateInto(char* out, qint64 bytes, qint64& produced);

    ArchiveInput* m_archive = nullptr;
    qint64 m_at = 0; // where the entry's next byte lies in the archive
    qint64 m_left = 0; // the entry's bytes not read yet
    ZipCipher* m_cipher = nullptr;
    bool m_deflated = false;
    bool m_ended = false; // the deflate stream has ended
    bool m_sourceDone = false; // the source has given every byte
    bool m_streamReady = false;
    z_stream m_stream {};
    std::unique_ptr<char[]> m_input; // compressed bytes decrypted ahead
    quint32 m_crc = 0;
};
