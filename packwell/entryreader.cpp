#include "packwell/entryreader.h"

#include "packwell/archiveinput.h"
#include "packwell/zipcipher.h"

#include <algorithm>
#include <cstring>

namespace {
// Encrypted bytes are decrypted in blocks of this size.
constexpr qint64 kInputBytes = 64 * 1024;
} // namespace

EntryReader::EntryReader()
    : m_input(new char[kInputBytes])
{
}

EntryReader::~EntryReader()
{
    if (m_streamReady)
        inflateEnd(&m_stream);
}

bool EntryReader::start(
    ArchiveInput* archive, qint64 dataAt, qint64 dataBytes, int method, ZipCipher* cipher, quint8 check)
{
    m_archive = archive;
    m_at = dataAt;
    m_left = std::max<qint64>(0, dataBytes);
    m_cipher = nullptr;
    m_crc = crc32(0, nullptr, 0);
    m_ended = false;
    m_sourceDone = false;
    m_deflated = method == Z_DEFLATED;
    if (method != 0 && method != Z_DEFLATED)
        return false;
    if (cipher) {
        char header[ZipCipher::kHeaderBytes];
        if (readSource(header, sizeof header) != qint64(sizeof header))
            return false;
        cipher->decrypt(header, sizeof header);
        if (quint8(header[sizeof header - 1]) != check)
            return false;
        m_cipher = cipher;
    }
    if (!m_deflated)
        return true;
    // The state is made once and reset for every further entry: inflateReset keeps its window.
    if (!m_streamReady) {
        m_stream = z_stream {};
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
            return false;
        m_streamReady = true;
    } else if (inflateReset(&m_stream) != Z_OK) {
        return false;
    }
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    return true;
}

qint64 EntryReader::readSource(char* out, qint64 bytes)
{
    qint64 done = 0;
    while (done < bytes && m_left > 0) {
        qint64 got = 0;
        const char* from = m_archive->peek(m_at, std::min(bytes - done, m_left), &got);
        if (!from || got <= 0)
            return done > 0 ? done : -1;
        std::memcpy(out + done, from, size_t(got));
        done += got;
        m_at += got;
        m_left -= got;
    }
    if (done > 0 && m_cipher)
        m_cipher->decrypt(out, done);
    return done;
}

bool EntryReader::refill()
{
    if (m_left <= 0)
        return false;
    if (m_cipher) {
        const qint64 got = readSource(m_input.get(), kInputBytes);
        if (got <= 0)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef*>(m_input.get());
        m_stream.avail_in = uInt(got);
        return true;
    }
    // Plain data is inflated where the archive's window holds it; inflate copies what it keeps.
    qint64 got = 0;
    const char* from = m_archive->peek(m_at, m_left, &got);
    if (!from || got <= 0)
        return false;
    m_at += got;
    m_left -= got;
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(from));
    m_stream.avail_in = uInt(got);
    return true;
}

bool EntryReader::inflateInto(char* out, qint64 bytes, qint64& produced)
{
    m_stream.next_out = reinterpret_cast<Bytef*>(out);
    m_stream.avail_out = uInt(bytes);
    bool sound = true;
    while (m_stream.avail_out > 0 && !m_ended) {
        // Inflate may still hold output when every input byte is in, so it runs once more then.
        if (m_stream.avail_in == 0 && !m_sourceDone && !refill())
            m_sourceDone = true;
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            m_ended = true;
        } else if (result == Z_BUF_ERROR) {
            break; // no progress: the data ends before the stream does
        } else if (result != Z_OK) {
            sound = false;
            break;
        }
    }
    produced = bytes - qint64(m_stream.avail_out);
    return sound;
}

bool EntryReader::read(char* out, qint64 bytes)
{
    if (bytes <= 0)
        return bytes == 0;
    if (m_deflated) {
        qint64 produced = 0;
        if (!inflateInto(out, bytes, produced) || produced != bytes)
            return false;
    } else {
        for (qint64 done = 0; done < bytes;) {
            const qint64 got = readSource(out + done, bytes - done);
            if (got <= 0)
                return false;
            done += got;
        }
    }
    m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(out), uInt(bytes));
    return true;
}

bool EntryReader::endsHere()
{
    char probe = 0;
    if (!m_deflated)
        return readSource(&probe, 1) <= 0;
    if (m_ended)
        return true;
    // A stream that ends without another byte is sound; so is one whose data simply stops, as
    // QuaZip reads it too.
    qint64 produced = 0;
    inflateInto(&probe, 1, produced);
    return produced == 0;
}
