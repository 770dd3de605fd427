#include "packwell/entrydeflater.h"

#include <quazip/quazipfile.h>

namespace {
// For the small state: a window that holds a whole small entry, and the hash size that goes with
// it (memory level 4: 2^11 entries).
constexpr int kSmallWindowBits = 13;
constexpr int kSmallMemLevel = 4;
} // namespace

EntryDeflater::EntryDeflater() = default;

EntryDeflater::~EntryDeflater()
{
    for (State* state : { &m_large, &m_small }) {
        if (state->ready)
            deflateEnd(&state->stream);
    }
}

bool EntryDeflater::start(qint64 contentBytes)
{
    if (!m_output) {
        // The bound holds for one deflate call; the margin covers the block ends that several
        // calls of Z_NO_FLUSH may place elsewhere. The large state's bound is the larger one.
        z_stream probe {};
        if (deflateInit2(&probe, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)
            != Z_OK)
            return false;
        m_outputBytes = qint64(deflateBound(&probe, uLong(kMaxContentBytes))) + 4096;
        deflateEnd(&probe);
        m_output.reset(new char[size_t(m_outputBytes)]);
    }
    const bool small = contentBytes <= kSmallContentBytes;
    State& state = small ? m_small : m_large;
    // The state is made at its first entry and reset for every further one.
    if (!state.ready) {
        state.stream = z_stream {};
        if (deflateInit2(&state.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                small ? -kSmallWindowBits : -MAX_WBITS, small ? kSmallMemLevel : DEF_MEM_LEVEL,
                Z_DEFAULT_STRATEGY)
            != Z_OK)
            return false;
        state.ready = true;
    } else if (deflateReset(&state.stream) != Z_OK) {
        return false;
    }
    m_stream = &state.stream;
    m_stream->next_out = reinterpret_cast<Bytef*>(m_output.get());
    m_stream->avail_out = uInt(m_outputBytes);
    m_crc = crc32(0, nullptr, 0);
    return true;
}

bool EntryDeflater::add(const char* data, qint64 size)
{
    if (contentSize() + size > kMaxContentBytes)
        return false;
    m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data), uInt(size));
    m_stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_stream->avail_in = uInt(size);
    return deflateAll(Z_NO_FLUSH);
}

bool EntryDeflater::finish()
{
    m_stream->next_in = nullptr;
    m_stream->avail_in = 0;
    return deflateAll(Z_FINISH);
}

bool EntryDeflater::deflateAll(int flush)
{
    // The output has room for the deflated form of the largest content, so one call takes all
    // input (and, with Z_FINISH, ends the stream); an output that ran full fails the entry.
    const int result = deflate(m_stream, flush);
    if (flush == Z_FINISH)
        return result == Z_STREAM_END;
    return (result == Z_OK || result == Z_BUF_ERROR) && m_stream->avail_in == 0;
}
