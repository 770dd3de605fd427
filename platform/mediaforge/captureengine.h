#pragma once

#include "platform/mediaforge/inputdevices.h"
#include "platform/mediaforge/inputreader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mediaforge_ns {

// A capture engine on the device set: a synthetic camera's pictures (at its rate) and the synthetic
// microphone's tone (in 20 ms buffers) are painted by two threads of the engine, one for each; a
// real camera and a real microphone are read by an InputReader each. Pictures reach the handler
// one at a time and samples one at a time, but a picture and a buffer of samples may be handed
// over at the same time: samples never wait for a picture to be painted, converted or taken.
class CaptureEngine final : public IAVCaptureEngine {
public:
    CaptureEngine();

    long AddRef() override;
    long Release() override;
    long SetEventHandler(IAVCaptureEngineEvent* handler) override;
    long GetVideoDeviceCount() override;
    long GetVideoDeviceName(long index, long size, char* name) override;
    long SetVideoDevice(long index) override;
    long SetAudioDevice(long index) override;
    long GetCaptureSize(uint16_t* width, uint16_t* height) override;
    long GetModeCount() override;
    long GetModeSize(long index, uint16_t* width, uint16_t* height) override;
    long SetMode(uint16_t index) override;
    long OpenDevices(long open) override;
    long EnableVideo(long on) override;
    long EnableAudio(long on) override;
    long Prepare() override;
    long Run() override;
    long Stop() override;
    long Snapshot(const char* name, char* path) override;
    long DeliverVideo() override;
    long DeliverAudio() override;

#define MEDIAFORGE_RESERVED(n)                                                                               \
    long Reserved##n() override                                                                              \
    {                                                                                                        \
        return kNotImplemented;                                                                              \
    }
    MEDIAFORGE_RESERVED(3)
    MEDIAFORGE_RESERVED(7)
    MEDIAFORGE_RESERVED(8)
    MEDIAFORGE_RESERVED(9)
    MEDIAFORGE_RESERVED(10)
    MEDIAFORGE_RESERVED(11)
    MEDIAFORGE_RESERVED(13)
    MEDIAFORGE_RESERVED(14)
    MEDIAFORGE_RESERVED(15)
    MEDIAFORGE_RESERVED(16)
    MEDIAFORGE_RESERVED(17)
    MEDIAFORGE_RESERVED(18)
    MEDIAFORGE_RESERVED(19)
    MEDIAFORGE_RESERVED(20)
    MEDIAFORGE_RESERVED(21)
    MEDIAFORGE_RESERVED(22)
    MEDIAFORGE_RESERVED(23)
    MEDIAFORGE_RESERVED(27)
    MEDIAFORGE_RESERVED(29)
    MEDIAFORGE_RESERVED(30)
    MEDIAFORGE_RESERVED(31)
    MEDIAFORGE_RESERVED(32)
    MEDIAFORGE_RESERVED(33)
    MEDIAFORGE_RESERVED(34)
    MEDIAFORGE_RESERVED(35)
    MEDIAFORGE_RESERVED(37)
    MEDIAFORGE_RESERVED(40)
    MEDIAFORGE_RESERVED(41)
    MEDIAFORGE_RESERVED(43)
    MEDIAFORGE_RESERVED(44)
    MEDIAFORGE_RESERVED(47)
    MEDIAFORGE_RESERVED(48)
    MEDIAFORGE_RESERVED(50)
    MEDIAFORGE_RESERVED(51)
    MEDIAFORGE_RESERVED(52)
    MEDIAFORGE_RESERVED(53)
    MEDIAFORGE_RESERVED(54)
    MEDIAFORGE_RESERVED(55)
#undef MEDIAFORGE_RESERVED

private:
    ~CaptureEngine();
    void runVideo();
    void runAudio();
    // Sleeps until due; false when the engine is stopping.
    bool waitUntil(std::chrono::steady_clock::time_point due);
    void produceVideo(long index);
    // due: when the buffer is due to be handed over.
    void produceAudio(std::chrono::steady_clock::time_point due);
    // Keeps the picture for Snapshot and hands it to the handler when asked to.
    void deliverPicture(int width, int height, const uint8_t* picture, size_t size);
    // due, when given: the synthetic buffer's due time, to record how late it is taken.
    void deliverSamples(int rate, int channels, int count, const int16_t* pcm,
        const std::chrono::steady_clock::time_point* due = nullptr);
    void reportError(long code, long value);
    std::unique_ptr<InputReader> makeVideoReader(const CameraDevice& camera);
    std::unique_ptr<InputReader> makeAudioReader(const MicrophoneDevice& microphone);

    std::atomic<long> m_refs { 1 };

    // One is held while a picture callback runs, the other while a samples callback runs;
    // SetEventHandler takes both, so it waits for both kinds. m_handler is written with both held
    // and read with either.
    std::mutex m_videoHandlerMutex;
    std::mutex m_audioHandlerMutex;
    IAVCaptureEngineEvent* m_handler = nullptr;

    // Guards the settings below. Held only for reading or writing them, never while a picture is
    // copied: the samples' thread takes it for every buffer.
    std::mutex m_mutex;
    long m_videoDevice = -1;
    long m_audioDevice = -1;
    bool m_videoOn = true;
    bool m_audioOn = true;
    bool m_deliverVideo = false;
    bool m_deliverAudio = false;
    bool m_open = false;
    bool m_prepared = false;
    CameraDevice m_camera; // the opened camera (or the selected one before opening)
    MicrophoneDevice m_microphone;
    int m_mode = 0;
    int m_audioRate = 44100;
    int m_audioChannels = 2;

    // Guards the latest picture, kept for Snapshot.
    std::mutex m_latestMutex;
    std::vector<uint8_t> m_latest;
    int m_latestWidth = 0;
    int m_latestHeight = 0;

    std::mutex m_threadMutex; // serialises Run and Stop
    std::thread m_videoThread; // the synthetic camera
    std::thread m_audioThread; // the synthetic microphone
    std::unique_ptr<InputReader> m_videoReader;
    std::unique_ptr<InputReader> m_audioReader;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;

    std::vector<uint8_t> m_frame; // the video thread's
    std::vector<int16_t> m_samples; // the audio thread's, with the phase below
    int64_t m_tonePhase = 0;
};

} // namespace mediaforge_ns
