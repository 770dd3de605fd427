#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Windlass {

// A locked FIFO of interleaved sample chunks, read in sample frames across chunk borders.
// Every operation takes the queue lock, so one thread may push while another reads.
class SampleQueue {
public:
    // Sets the sample layout (channels x bytesPerSample bytes per sample frame) and empties the queue.
    void configure(int sampleRate, int channels, int bytesPerSample);

    // Appends a copy of bytes / frame bytes whole sample frames of data. Returns the sample
    // frames appended: 0 when the layout is not set, data is null or holds no whole frame;
    // kCapstanOutOfMemory when no copy could be made (nothing appended).
    int push(const uint8_t* data, int bytes);

    // Moves up to count sample frames from the front into destination (room for count frames).
    // Returns the frames copied (less than count when the queue ran empty, 0 when it was empty),
    // or kCapstanBadArgument for a count of 0 or less or a null destination.
    int read(int count, uint8_t* destination);

    void clear();

    int buffered() const;
    int frameBytes() const;

private:
    struct Chunk {
        int frames = 0;
        std::vector<uint8_t> bytes;
    };

    mutable std::mutex m_lock; // the queue lock; guards everything below
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    int m_frameBytes = 0;
    std::deque<Chunk> m_chunks;
    int m_readPosition = 0; // sample frames already taken from the front chunk
    int m_buffered = 0;
};

} // namespace Windlass
