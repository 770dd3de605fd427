#pragma once

#include "platform/mediaforge/syntheticdevices.h"

#include <string>
#include <vector>

// The devices the engines capture from: real cameras and microphones found through libavdevice,
// or the synthetic set when there are none (see syntheticdevices.h for how the set is chosen).

namespace mediaforge_ns {

// A camera: a synthetic one (empty inputFormat) or a capture input FFmpeg opens with inputFormat
// and url ("video4linux2" and "/dev/video0"). modes are the picture sizes the camera offers.
struct CameraDevice {
    std::string name;
    std::vector<SyntheticMode> modes;
    int framesPerSecond = 25; // the synthetic camera's rate; a real camera keeps its own
    std::string inputFormat;
    std::string url;
};

// A microphone: the synthetic tone (empty inputFormat) or a capture input ("pulse" and "default").
struct MicrophoneDevice {
    std::string name;
    std::string inputFormat;
    std::string url;
};

struct DeviceSet {
    std::vector<CameraDevice> cameras;
    std::vector<MicrophoneDevice> microphones;
    int audioRate = 44100; // the synthetic tone's format
    int audioChannels = 2;
};

// The real devices present: video4linux2 cameras that offer at least one picture size, and the
// PulseAudio sources (without the monitors of outputs), else ALSA's default input when the
// machine has a capture device. The default microphone comes first.
MEDIAFORGE_EXPORT DeviceSet ProbeInputDevices();

// The device set the engines start with. syntheticCameras and syntheticAudio are the values of
// MEDIAFORGE_SYNTHETIC and MEDIAFORGE_SYNTHETIC_AUDIO (null when unset). With syntheticCameras
// set, only the synthetic set is used (malformed text: the default camera; "" none). Otherwise
// found's cameras are used, or the default synthetic camera when there are none, and found's
// microphones, or the synthetic tone when there are none.
MEDIAFORGE_EXPORT DeviceSet ChooseDevices(
    const char* syntheticCameras, const char* syntheticAudio, const DeviceSet& found);

// Replaces the whole device set by devices (tests run "lavfi" graphs as cameras and microphones).
// Raises the device-change callback.
MEDIAFORGE_EXPORT void SetInputDevices(const DeviceSet& devices);

} // namespace mediaforge_ns
