#pragma once

#include "platform/mediaforge/ffmpegholders.h"
#include "platform/mediaforge/frameconverter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mediaforge_ns {

// Makes libavdevice's capture inputs known to FFmpeg; the first call does it, later ones nothing.
void RegisterDeviceInputs();

// Reads one capture input on a thread of its own: a camera or a microphone through libavdevice
// (format "video4linux2", "pulse", "alsa", ...) or anything else FFmpeg opens with a format name
// and a URL ("lavfi" graphs stand in for devices in the tests). Every decoded picture reaches the
// sink in I420, every decoded buffer of samples as interleaved 16-bit samples.
class InputReader {
public:
    struct Sink {
        // Pictures (video readers); the buffer is valid only during the call.
        std::function<void(int width, int height, const std::vector<uint8_t>& i420)> picture;
        // Samples (audio readers): count sample frames of channels interleaved samples.
        std::function<void(int rate, int channels, int count, const int16_t* pcm)> samples;
        // The input could not be opened or stopped delivering (an FFmpeg error value, or
        // AVERROR_EOF); the reader's thread ends after it.
        std::function<void(int error)> failed;
        // The picture size to ask the camera for, read before each packet; a change reopens the
        // input. 0 x 0 leaves the size to the device.
        std::function<void(int* width, int* height)> wantedSize;
    };

    // video: read the input's video stream (else its audio stream).
    InputReader(std::string format, std::string url, bool video, Sink sink);
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;
    ~InputReader();

    // Starts the thread; once only.
    void start();
    // Ends the thread, cutting short a read that blocks, and waits for it. No sink function runs
    // after it returned.
    void stop();

private:
    void run();
    // Opens the input and its decoder; an FFmpeg error value on failure, else 0.
    int open(int width, int height);
    void close();
    void decode(const AVPacket* packet);
    static int interrupted(void* reader);

    const std::string m_format;
    const std::string m_url;
    const bool m_video;
    const Sink m_sink;

    std::atomic<bool> m_stop { false };
    std::thread m_thread;

    // Used by the reader's thread only.
    InputContextPtr m_input;
    DecoderPtr m_decoder;
    int m_stream = -1;
    int m_openWidth = 0;
    int m_openHeight = 0;
    AvFramePtr m_frame;
    FrameConverter m_pictures;
    SampleConverter m_samples;
    std::vector<uint8_t> m_i420;
    std::vector<int16_t> m_pcm;
};

} // namespace mediaforge_ns
