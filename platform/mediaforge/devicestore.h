#pragma once

#include "platform/mediaforge/inputdevices.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mediaforge_ns {

// The devices the engines see, in the engines' order. Chosen at first use from the environment
// and the devices present (ChooseDevices).
class DeviceStore {
public:
    static DeviceStore& instance();

    std::vector<CameraDevice> cameras() const;
    // The camera or microphone at index; false when there is none.
    bool camera(long index, CameraDevice* out) const;
    bool microphone(long index, MicrophoneDevice* out) const;
    // Whether that camera (same name and input) is still present.
    bool hasCamera(const CameraDevice& camera) const;
    void audioFormat(int* rate, int* channels) const;

    void set(const DeviceSet& devices);
    void add(const CameraDevice& camera);
    bool remove(const std::string& name);

private:
    DeviceStore();

    mutable std::mutex m_mutex;
    DeviceSet m_devices;
};

// The synthetic setup as a device set, with the synthetic microphone.
DeviceSet SyntheticDeviceSet(const SyntheticSetup& setup);
CameraDevice SyntheticCameraDevice(const SyntheticCamera& camera);

// Keeps what LastOpenedSwitches answers.
void RecordOpenedSwitches(const EngineSwitches& switches);

// Paints synthetic picture number index (I420, width x height) into out.
void paintSyntheticFrame(long index, int width, int height, std::vector<uint8_t>* out);
// Fills out with sampleCount frames of the tone, continuing at sample position *phase.
void paintTone(int rate, int channels, int sampleCount, int64_t* phase, std::vector<int16_t>* out);

} // namespace mediaforge_ns
