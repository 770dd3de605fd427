#pragma once

#include "platform/mediaforge/syntheticdevices.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mediaforge_ns {

// The devices the engines see, in the engines' order. Read from the environment at first use.
class DeviceStore {
public:
    static DeviceStore& instance();

    std::vector<SyntheticCamera> cameras() const;
    // The camera at index; false when there is none.
    bool camera(long index, SyntheticCamera* out) const;
    bool hasCamera(const std::string& name) const;
    void audioFormat(int* rate, int* channels) const;

    void set(const SyntheticSetup& setup);
    void add(const SyntheticCamera& camera);
    bool remove(const std::string& name);

private:
    DeviceStore();

    mutable std::mutex m_mutex;
    SyntheticSetup m_setup;
};

// Paints synthetic picture number index (I420, width x height) into out.
void paintSyntheticFrame(long index, int width, int height, std::vector<uint8_t>* out);
// Fills out with sampleCount frames of the tone, continuing at sample position *phase.
void paintTone(int rate, int channels, int sampleCount, int64_t* phase, std::vector<int16_t>* out);

} // namespace mediaforge_ns
