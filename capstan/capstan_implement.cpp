#include "capstan/capstan_implement.h"

#include <algorithm>

namespace Windlass {

capstan_implement::capstan_implement(ClockSource& source)
    : m_videoClock(this, source)
    , m_audioClock(this, source)
    , m_audioFrameBuffer(kAudioFrameBufferBytes)
{
}

capstan_implement::~capstan_implement()
{
    Stop();
    // The clocks, then pacer, store and writer, go in reverse order of their declaration.
}

int capstan_implement::AddRef()
{
    return m_refCount.fetch_add(1) + 1;
}

int capstan_implement::Release()
{
    const int count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

int capstan_implement::Open(int width, int height, const char* fileName)
{
    Stop();
    // The encoder takes even sizes only; an odd size asked for gains the missing line or column.
    if (width > 0 && height > 0) {
        width = (width + 1) / 2 * 2;
        height = (height + 1) / 2 * 2;
    } else {
        width = 0;
        height = 0;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    const int result = m_writer.open(width, height, fileName);
    // Without a video stream (audio-only, or a failed open) there is nothing to scale pictures for.
    if (m_writer.hasVideo())
        m_store.setTargetSize(width, height);
    else
        m_store.setTargetSize(0, 0);
    {
        std::lock_guard<std::mutex> pacerLock(m_pacerLock);
        m_pacer.configure(m_writer.audioSampleRate(), m_writer.audioChannels(), m_writer.audioSampleFormat());
        // Nothing of the previous file's audio, queued or held in the resampler's filter, starts this one.
        m_pacer.reset();
    }
    m_audioFrameSize = m_writer.audioFrameSize();
    return result;
}

int capstan_implement::PushVideoFrame(int width, int height, const unsigned char* data)
{
    if (width <= 0 || height <= 0 || !data)
        return 0;
    // Only the store's own locks, never the recorder lock: the copy never waits for an encoding
    // tick, so a caller that delivers samples on the same thread is not held up by the encoder.
    m_store.input(width, height, data);
    return 0;
}

int capstan_implement::PushAudioSamples(
    int sampleRate, int channels, int sampleCount, const unsigned char* data)
{
    if (m_state.load() != Recording || m_audioFrameSize.load() <= 0)
        return 0;
    m_pacer.push(sampleRate, channels, sampleCount, data); // failures drop the samples
    return 0;
}

int capstan_implement::Start()
{
    m_state = Recording;
    m_videoClock.start(kVideoIntervalMs, kVideoPeriodMs);
    m_audioClock.start(kAudioIntervalMs, kAudioPeriodMs);
    return 0;
}

int capstan_implement::Pause()
{
    m_state = Paused;
    m_videoClock.pause();
    m_audioClock.pause();
    return 0;
}

int capstan_implement::Stop()
{
    m_state = Stopped;
    // Both clocks are silent before the file is closed, and they are waited for without the
    // recorder lock, which their last tick may still need.
    m_videoClock.stop();
    m_audioClock.stop();
    std::lock_guard<std::mutex> lock(m_lock);
    m_writer.close();
    m_audioFrameSize = 0;
    return 0;
}

int capstan_implement::OnClockEvent(ClockTimer* clock, uint32_t elapsedMs, uint32_t, uint32_t intervalMs)
{
    if (clock == &m_audioClock) {
        std::lock_guard<std::mutex> lock(m_pacerLock);
        m_pacer.tick(intervalMs);
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (clock == &m_videoClock)
        return videoTick(elapsedMs);
    return 0;
}

int capstan_implement::videoTick(uint32_t elapsedMs)
{
    if (const Yuv420Frame* picture = m_store.current())
        m_writer.encodeVideo(picture, elapsedMs, false);

    const int frameSize = m_writer.audioFrameSize();
    SampleQueue& paced = m_pacer.paced();
    const int frameBytes = paced.frameBytes();
    if (frameSize <= 0 || frameBytes <= 0
        || static_cast<size_t>(frameSize) * frameBytes > m_audioFrameBuffer.size())
        return 0;
    const int frames = paced.buffered() / frameSize;
    for (int i = 0; i < frames; ++i) {
        const int read = paced.read(frameSize, m_audioFrameBuffer.data());
        if (read > 0 && m_pacer.outputRate() == m_writer.audioSampleRate())
            m_writer.encodeAudio(
                m_pacer.outputChannels(), m_pacer.outputFormat(), read, m_audioFrameBuffer.data());
    }
    return 0;
}

} // namespace Windlass
