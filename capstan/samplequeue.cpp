/*
 * Holds samples as a list of copied chunks and hands them out in whole sample frames, whatever
 * sizes they were pushed in. push() takes nothing until configure() has set a layout, so read()
 * can rely on m_frameBytes matching the chunks it finds. Under the lock, m_buffered equals the
 * frames of all chunks less the m_readPosition frames already taken from the front one.
 */
#include "capstan/samplequeue.h"

#include "capstan/capstanresult.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Windlass {

void SampleQueue::configure(int sampleRate, int channels, int bytesPerSample)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_bytesPerSample = bytesPerSample;
    m_frameBytes = channels * bytesPerSample;
    // Old chunks must go, because their bytes follow the previous layout and would be cut into
    // wrong frames.
    m_chunks.clear();
    m_readPosition = 0;
    m_buffered = 0;
}

int SampleQueue::push(const uint8_t* data, int bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!data || bytes <= 0 || m_sampleRate <= 0 || m_frameBytes <= 0)
        return 0;
    // Rounds down: with 4-byte frames, 10 bytes give 2 frames and the last 2 bytes are dropped.
    const int frames = bytes / m_frameBytes;
    // An empty chunk would only lengthen the list: a queue without a layout (after a failed open)
    // is still pushed to at every audio tick.
    if (frames == 0)
        return 0;
    try {
        Chunk chunk;
        chunk.frames = frames;
        chunk.bytes.assign(data, data + static_cast<size_t>(frames) * m_frameBytes);
        m_chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return kCapstanOutOfMemory;
    }
    m_buffered += frames;
    return frames;
}

int SampleQueue::read(int count, uint8_t* destination)
{
    if (count <= 0 || !destination)
        return kCapstanBadArgument;
    std::lock_guard<std::mutex> lock(m_lock);
    int copied = 0;
    // With chunks of 3 and 5 frames and a count of 4, the first gives 3 and is removed, the second
    // gives 1 and stays with m_readPosition at 1.
    while (copied < count && !m_chunks.empty()) {
        Chunk& front = m_chunks.front();
        const int left = front.frames - m_readPosition;
        const int take = std::min(left, count - copied);
        std::memcpy(destination + static_cast<size_t>(copied) * m_frameBytes,
            front.bytes.data() + static_cast<size_t>(m_readPosition) * m_frameBytes,
            static_cast<size_t>(take) * m_frameBytes);
        copied += take;
        if (take < left) {
            m_readPosition += take;
        } else {
            m_chunks.pop_front();
            m_readPosition = 0;
        }
    }
    m_buffered -= copied;
    return copied;
}

void SampleQueue::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_chunks.clear();
    m_readPosition = 0;
    m_buffered = 0;
}

int SampleQueue::buffered() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffered;
}

int SampleQueue::frameBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frameBytes;
}

} // namespace Windlass
