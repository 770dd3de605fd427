#pragma once

#include "capstan/ffmpegptr.h"
#include "capstan/samplequeue.h"

#include <cstdint>
#include <vector>

namespace Windlass {

// Converts pushed 16-bit PCM into the encoder's rate, channels and (packed) sample format, and
// hands it on at the real-time rate: every audio tick owes one tick's worth of sample frames to the
// paced queue and pays what is owed from the resampled queue as far as samples wait. A buffer that
// comes late is waited for: what the ticks owed meanwhile is paid when it arrives, so the audio
// track gets neither a gap nor a lag behind the picture for it. Only when more than the grace
// (kGraceMs) is owed is the input taken to have run dry: what is owed goes in as silence, and so
// does every tick's worth until samples come again, which are then paced from the next tick on.
// So the audio track keeps the real-time rate when the input stalls, is never more than the grace
// behind it, and a delivery up to the grace late costs nothing but that wait.
//
// Threads: push() runs on the capture thread, tick() on the audio clock's thread; they share only
// the resampled queue. configure() and reset() must not overlap either.
class AudioPacer {
public:
    // How late the input may be before the ticks stop waiting for it and fill in silence: longer
    // than a loaded machine holds a capture thread up, short enough that a dead microphone
    // leaves the sound only that far behind the picture until the silence catches up.
    static constexpr int kGraceMs = 250;

    AudioPacer() = default;
    AudioPacer(const AudioPacer&) = delete;
    AudioPacer& operator=(const AudioPacer&) = delete;

    // Sets the output layout (format: a packed sample format) and empties both queues when the
    // layout changes.
    void configure(int rate, int channels, AVSampleFormat format);

    // Forgets every sample of the previous file: both queues, the resampler with its filter's
    // memory (the next push builds a new one) and what the ticks owed.
    void reset();

    // Converts sampleCount sample frames of interleaved S16 with inChannels channels at inRate Hz
    // and appends them to the resampled queue. A change of input rate or channels builds a new
    // resampler. Returns 0; -1 when no resampler could be allocated, -2 when it cannot be
    // initialised (the next push tries again). Bad arguments drop the samples and return
    // kCapstanBadArgument.
    int push(int inRate, int inChannels, int sampleCount, const uint8_t* data);

    // One tick of intervalMs (1..100 counted): owes outputRate x interval / 1000 more sample frames
    // to the paced queue and moves there what is owed, as far as samples wait (see above).
    // Returns 0, or -1 for an interval below 1.
    int tick(uint32_t intervalMs);

    SampleQueue& resampled() { return m_resampled; }
    SampleQueue& paced() { return m_paced; }

    int outputRate() const { return m_outRate; }
    int outputChannels() const { return m_outChannels; }
    AVSampleFormat outputFormat() const { return m_outFormat; }

    // Sample frames the ticks owe the paced queue.
    int owed() const { return m_owed; }

private:
    int rebuildResampler(int inRate, int inChannels);
    // Moves count sample frames from the resampled queue (which holds them) to the paced queue.
    void moveWaiting(int count);
    void pushSilence(int count);

    int m_outRate = 0;
    int m_outChannels = 0;
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    int m_bytesPerSample = 0;
    int m_chunkSamples = 0; // 100 ms at the output rate
    int m_graceSamples = 0; // kGraceMs at the output rate

    // Input side, touched only by push().
    int m_inRate = 0;
    int m_inChannels = 0;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    bool m_rebuild = true;
    ResamplerPtr m_resampler;
    std::vector<uint8_t> m_converted; // buffer 1: one chunk, written by push()

    // tick() only: buffer 2 (one chunk), the sample frames owed, and whether the input ran dry
    // (more than the grace owed) and has not delivered since.
    std::vector<uint8_t> m_tickBuffer;
    int m_owed = 0;
    bool m_dry = false;

    SampleQueue m_resampled; // queue 1
    SampleQueue m_paced; // queue 2
};

} // namespace Windlass
