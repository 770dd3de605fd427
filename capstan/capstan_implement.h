#pragma once

#include "capstan/audiopacer.h"
#include "capstan/capstan.h"
#include "capstan/clockeventhandler.h"
#include "capstan/clocktimer.h"
#include "capstan/mp4writer.h"
#include "capstan/videoframestore.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Windlass {

class ClockSource;

// The recorder object behind Windlass::Capstan: the writer, the frame store and the audio pacer,
// driven by a video clock (66 ms: encode the latest picture, then every whole audio frame waiting)
// and an audio clock (10 ms: pace one tick of samples).
//
// Lock order: a clock's lock, then the recorder lock, then the pacer lock, then the frame store's
// or a sample queue's lock. Clock threads are only ever waited for with none of these held. The
// pushes take only the frame store's and the sample queues' locks, which no encoding is done
// under, so neither push waits for a tick's encoding, and a picture push and a sample push may run
// at the same time. The audio tick takes the pacer lock alone: it never waits for a picture being
// encoded, so the audio keeps real time while the video ticks fall behind on a busy machine.
class capstan_implement final : public Capstan, public ClockEventHandler {
public:
    enum State { Stopped = 0, Paused = 1, Recording = 2 };

    static constexpr uint32_t kVideoIntervalMs = 66;
    static constexpr uint32_t kVideoPeriodMs = 13;
    static constexpr uint32_t kAudioIntervalMs = 10;
    static constexpr uint32_t kAudioPeriodMs = 5;
    static constexpr size_t kAudioFrameBufferBytes = 768000;

    // source is borrowed and must outlive the recorder.
    explicit capstan_implement(ClockSource& source);

    int AddRef() override;
    int Release() override;
    int Open(int width, int height, const char* fileName) override;
    int PushVideoFrame(int width, int height, const unsigned char* data) override;
    int PushAudioSamples(int sampleRate, int channels, int sampleCount, const unsigned char* data) override;
    int Start() override;
    int Pause() override;
    int Stop() override;

    int OnClockEvent(ClockTimer* clock, uint32_t elapsedMs, uint32_t nowMs, uint32_t intervalMs) override;

    int state() const { return m_state.load(); }

private:
    // Only Release() destroys the object.
    ~capstan_implement();

    int videoTick(uint32_t elapsedMs);

    std::atomic<int> m_refCount { 1 };
    std::atomic<int> m_state { Stopped };
    // Read by the pushing thread without the recorder lock; set by Open and Stop.
    std::atomic<int> m_audioFrameSize { 0 };

    Mp4Writer m_writer;
    VideoFrameStore m_store;
    AudioPacer m_pacer;
    ClockTimer m_videoClock;
    ClockTimer m_audioClock;
    std::mutex m_lock; // the recorder lock: held by every video tick, by Open and by Stop's closing
    std::mutex m_pacerLock; // held by every audio tick and by Open's configuring of the pacer
    std::vector<uint8_t> m_audioFrameBuffer;
};

} // namespace Windlass
