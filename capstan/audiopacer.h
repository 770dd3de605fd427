#pragma once

#include "capstan/ffmpegptr.h"
#include "capstan/samplequeue.h"

#include <cstdint>
#include <vector>

namespace Windlass {

// Converts pushed 16-bit PCM into the encoder's rate, channels and (packed) sample format, and
// hands it on at exactly the real-time rate: every audio tick moves one tick's worth of sample
// frames from the resampled queue to the paced queue, or one tick of silence. Silence fills in
// until the resampled queue holds three ticks' worth (at the start, and again after the input ran
// dry); from then on every tick takes its samples while at least one tick's worth waits. So the
// audio track never stalls when the input does, runs at least three ticks behind the input, and a
// buffer that comes late is bridged by that reserve instead of being replaced by silence.
//
// Threads: push() runs on the capture thread, tick() on the audio clock's thread; they share only
// the resampled queue. configure() and reset() must not overlap either.
class AudioPacer {
public:
    AudioPacer() = default;
    AudioPacer(const AudioPacer&) = delete;
    AudioPacer& operator=(const AudioPacer&) = delete;

    // Sets the output layout (format: a packed sample format) and empties both queues when the
    // layout changes.
    void configure(int rate, int channels, AVSampleFormat format);

    // Forgets every sample of the previous file: both queues, the resampler with its filter's
    // memory (the next push builds a new one) and the reserve, which is built up again.
    void reset();

    // Converts sampleCount sample frames of interleaved S16 with inChannels channels at inRate Hz
    // and appends them to the resampled queue. A change of input rate or channels builds a new
    // resampler. Returns 0; -1 when no resampler could be allocated, -2 when it cannot be
    // initialised (the next push tries again). Bad arguments drop the samples and return
    // kCapstanBadArgument.
    int push(int inRate, int inChannels, int sampleCount, const uint8_t* data);

    // One tick of intervalMs (1..100 counted): appends outputRate x interval / 1000 sample frames
    // to the paced queue. Returns 0, or -1 for an interval below 1.
    int tick(uint32_t intervalMs);

    SampleQueue& resampled() { return m_resampled; }
    SampleQueue& paced() { return m_paced; }

    int outputRate() const { return m_outRate; }
    int outputChannels() const { return m_outChannels; }
    AVSampleFormat outputFormat() const { return m_outFormat; }

private:
    int rebuildResampler(int inRate, int inChannels);

    int m_outRate = 0;
    int m_outChannels = 0;
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    int m_bytesPerSample = 0;
    int m_chunkSamples = 0; // 100 ms at the output rate

    // Input side, touched only by push().
    int m_inRate = 0;
    int m_inChannels = 0;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    bool m_rebuild = true;
    ResamplerPtr m_resampler;
    std::vector<uint8_t> m_converted; // buffer 1: one chunk, written by push()

    std::vector<uint8_t> m_tickBuffer; // buffer 2: one chunk, written by tick()
    bool m_flowing = false; // the reserve was built up and has not run dry since; tick() only

    SampleQueue m_resampled; // queue 1
    SampleQueue m_paced; // queue 2
};

} // namespace Windlass
