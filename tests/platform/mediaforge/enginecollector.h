/*
 * Keeps what a capture engine reports, and creates engines that release themselves. The engine's
 * callbacks write the fields under the mutex, so a test takes the same mutex before it reads them.
 * A test makes an engine, hands it a collector as its event handler and later checks the counts,
 * sizes and errors.
 */
#pragma once

#include "platform/mediaforge/syntheticdevices.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// What a capture engine hands its event handler, kept for the tests to look at (under mutex).
class EngineCollector : public mediaforge_ns::IAVCaptureEngineEvent {
public:
    long OnEngineEvent(long, long, long, void*) override { return 0; }
    long OnEngineError(long code, long value, void*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors.emplace_back(code, value);
        return 0;
    }
    long OnVideoFrame(void*, long width, long height, const unsigned char* frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the index painted into the picture is kept, so the frame is not touched after the
        // return.
        indices.push_back(mediaforge_ns::SyntheticFrameIndex(frame, int(width), int(height)));
        lastWidth = width;
        lastHeight = height;
        return 0;
    }
    long OnAudioSamples(void*, long rate, long channels, long count, const unsigned char*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Adds up over the calls, while rate and channels hold the latest call's values.
        samples += count;
        audioRate = rate;
        audioChannels = channels;
        return 0;
    }

    std::mutex mutex;
    std::vector<std::pair<long, long>> errors; // (code, value)
    std::vector<long> indices; // the synthetic index of each picture
    long lastWidth = 0;
    long lastHeight = 0;
    long samples = 0;
    long audioRate = 0;
    long audioChannels = 0;
};

// Gives the engine back through Release() instead of delete; unique_ptr skips it for null.
struct EngineDeleter {
    void operator()(mediaforge_ns::IAVCaptureEngine* engine) const { engine->Release(); }
};
using EnginePtr = std::unique_ptr<mediaforge_ns::IAVCaptureEngine, EngineDeleter>;

inline EnginePtr makeEngine()
{
    void* object = nullptr;
    mediaforge_ns::CreateObjectInterface(&object, mediaforge_ns::kCaptureEngine, 0);
    return EnginePtr(static_cast<mediaforge_ns::IAVCaptureEngine*>(object));
}
