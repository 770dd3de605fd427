/*
 * Resamples incoming PCM into one queue and meters it out of that queue into a second one, clock
 * tick by clock tick. configure() has to come first, since it sizes the two one-chunk scratch
 * buffers and until then push() refuses samples and tick() moves nothing. push() fills the first
 * queue through m_converted; tick() drains it through m_tickBuffer, using moveWaiting() for real
 * samples and pushSilence() once the debt in m_owed passes the grace.
 */
#include "capstan/audiopacer.h"

#include "capstan/capstanresult.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace Windlass {

namespace {
    constexpr int kChunkMs = 100;
} // namespace

void AudioPacer::configure(int rate, int channels, AVSampleFormat format)
{
    // An unchanged layout leaves queued samples, the resampler and the debt as they are.
    if (rate == m_outRate && channels == m_outChannels && format == m_outFormat)
        return;
    m_outRate = rate;
    m_outChannels = channels;
    m_outFormat = format;
    m_bytesPerSample = format == AV_SAMPLE_FMT_NONE ? 0 : av_get_bytes_per_sample(format);
    if (rate != 0 && channels != 0) {
        m_resampled.configure(rate, channels, m_bytesPerSample);
        m_paced.configure(rate, channels, m_bytesPerSample);
    }
    m_chunkSamples = static_cast<int>(static_cast<int64_t>(rate) * kChunkMs / 1000);
    m_graceSamples = static_cast<int>(static_cast<int64_t>(rate) * kGraceMs / 1000);
    // At 44100 Hz, stereo, 4 bytes per sample, this is 4410 * 2 * 4 = 35280 bytes. The clamp keeps
    // a negative product from turning into a huge size_t.
    const size_t chunkBytes = static_cast<size_t>(std::max(0, m_bytesPerSample * m_chunkSamples * channels));
    m_converted.assign(chunkBytes, 0);
    m_tickBuffer.assign(chunkBytes, 0);
    m_rebuild = true; // the output side of the resampler changed
}

void AudioPacer::reset()
{
    m_resampled.clear();
    m_paced.clear();
    m_resampler.reset();
    m_rebuild = true;
    m_owed = 0;
    m_dry = false;
}

int AudioPacer::rebuildResampler(int inRate, int inChannels)
{
    m_resampler.reset();
    AVChannelLayout outLayout;
    AVChannelLayout inLayout;
    av_channel_layout_default(&outLayout, m_outChannels);
    av_channel_layout_default(&inLayout, inChannels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(
        &resampler, &outLayout, m_outFormat, m_outRate, &inLayout, AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (made < 0 || !resampler)
        return -1;
    ResamplerPtr holder(resampler);
    if (swr_init(holder.get()) < 0)
        return -2;
    // The input fields and m_rebuild change only after swr_init() succeeded, so a failed build
    // leaves m_rebuild set.
    m_resampler = std::move(holder);
    m_inRate = inRate;
    m_inChannels = inChannels;
    m_inFormat = AV_SAMPLE_FMT_S16;
    m_rebuild = false;
    return 0;
}

int AudioPacer::push(int inRate, int inChannels, int sampleCount, const uint8_t* data)
{
    if (inRate <= 0 || inChannels <= 0 || sampleCount <= 0 || !data)
        return kCapstanBadArgument;
    if (m_outRate <= 0 || m_outChannels <= 0 || m_bytesPerSample <= 0)
        return -2; // no output layout: nothing to convert to
    if (inRate != m_inRate || inChannels != m_inChannels || m_inFormat != AV_SAMPLE_FMT_S16)
        m_rebuild = true;
    if (m_rebuild) {
        const int rebuilt = rebuildResampler(inRate, inChannels);
        if (rebuilt != 0)
            return rebuilt;
    }
    if (!m_resampler)
        return -2;

    // 100 ms of input at a time, so that one conversion fits the 100 ms output buffer.
    const int piece = std::max<int>(1, static_cast<int>(static_cast<int64_t>(inRate) * kChunkMs / 1000));
    const size_t inFrameBytes = static_cast<size_t>(2) * inChannels;
    int remaining = sampleCount;
    const uint8_t* in = data;
    while (remaining > 0) {
        const int n = std::min(remaining, piece);
        uint8_t* out = m_converted.data();
        // Output that exceeds m_chunkSamples stays inside the resampler and comes out with later
        // calls. A result of 0 is normal while its filter fills, so the loop simply goes on to the
        // next piece.
        const int converted = swr_convert(m_resampler.get(), &out, m_chunkSamples, &in, n);
        if (converted > 0) {
            const int bytes = av_samples_get_buffer_size(nullptr, m_outChannels, converted, m_outFormat, 1);
            if (bytes > 0)
                m_resampled.push(m_converted.data(), bytes);
        }
        in += static_cast<size_t>(n) * inFrameBytes;
        remaining -= n;
    }
    return 0;
}

void AudioPacer::moveWaiting(int count)
{
    const int frameBytes = m_bytesPerSample * m_outChannels;
    while (count > 0) {
        const int got = m_resampled.read(std::min(count, m_chunkSamples), m_tickBuffer.data());
        if (got <= 0)
            return;
        m_paced.push(m_tickBuffer.data(), got * frameBytes);
        count -= got;
    }
}

void AudioPacer::pushSilence(int count)
{
    const int frameBytes = m_bytesPerSample * m_outChannels;
    // moveWaiting() leaves old samples in this shared buffer, which would otherwise be played
    // again as silence.
    std::fill(m_tickBuffer.begin(), m_tickBuffer.end(), 0);
    while (count > 0) {
        const int n = std::min(count, m_chunkSamples);
        m_paced.push(m_tickBuffer.data(), n * frameBytes);
        count -= n;
    }
}

int AudioPacer::tick(uint32_t intervalMs)
{
    if (intervalMs < 1)
        return -1;
    // 10 ms at 44100 Hz gives 441 frames. The cap at kChunkMs limits what a single long interval
    // can add.
    const int n
        = static_cast<int>(static_cast<int64_t>(m_outRate) * std::min<uint32_t>(intervalMs, kChunkMs) / 1000);
    if (n <= 0 || m_bytesPerSample * m_outChannels <= 0)
        return 0;
    // push() may append while this runs; the count can then only be too low, so moveWaiting()
    // finds at least this many frames.
    const int waiting = m_resampled.buffered();
    if (m_dry) {
        if (waiting == 0) {
            // Silence pays for this tick directly, so m_owed stays 0 while dry.
            pushSilence(n);
            return 0;
        }
        m_dry = false; // samples again: owed from this tick on
    }
    m_owed += n;
    const int paid = std::min(waiting, m_owed);
    moveWaiting(paid);
    m_owed -= paid;
    // At 44100 Hz the grace is 11025 frames. With 10 ms ticks and no input, 25 ticks owe exactly
    // that and still wait; the 26th owes 11466, which goes in as chunks of 4410, 4410 and 2646.
    if (m_owed > m_graceSamples) {
        pushSilence(m_owed);
        m_owed = 0;
        m_dry = true;
    }
    return 0;
}

} // namespace Windlass
