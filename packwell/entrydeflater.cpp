#include "packwell/entrydeflater.h"

#include <quazip/quazipfile.h>

EntryDeflater::EntryDeflater() = default;

EntryDeflater::~EntryDeflater()
{
    if (m_streamReady)
        deflateEnd(&m_stream);
}

bool EntryDeflater::start()
{
    // The state is made at the first entry and reset for every further one.
    if (!m_streamReady) {
        m_stream = z_stream {};
        if (deflateInit2(
                &m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)
            != Z_OK)
            return false;
        m_streamReady = true;
        // The bound holds for one deflate call; the margin covers the block ends that several
        // calls of Z_NO_FLUSH may place elsewhere.
        m_outputBytes = qint64(deflateBound(&m_stream, uLong(kMaxContentBytes))) + 4096;
        m_output.reset(new char[size_t(m_outputBytes)]);
    } else if (deflateReset(&m_stream) != Z_OK) {
        return false;
    }
    m_stream.next_out = reinterpret_cast<Bytef*>(m_output.get());
    m_stream.avail_out = uInt(m_outputBytes);
    m_crc = crc32(0, nullptr, 0);
    return true;
}

bool EntryDeflater::add(const char* data, qint64 size)
{
    if (contentSize() + size > kMaxContentBytes)
        return false;
    m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data), uInt(size));
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_stream.avail_in = uInt(size);
    return deflateAll(Z_NO_FLUSH);
}

bool EntryDeflater::finish()
{
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    return deflateAll(Z_FINISH);
}

bool EntryDeflater::deflateAll(int flush)
{
    // The output has room for the deflated form of the largest content, so one call takes all
    // input (and, with Z_FINISH, ends the stream); an output that ran full fails the entry.
    const int result = deflate(&m_stream, flush);
    if (flush == Z_FINISH)
        return result == Z_STREAM_END;
    return (result == Z_OK || result == Z_BUF_ERROR) && m_stream.avail_in == 0;
}
