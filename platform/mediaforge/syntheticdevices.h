#pragma once

#include "platform/mediaforge/mediaforge.h"

#include <string>
#include <vector>

// The synthetic device set: cameras and one microphone that exist only in this library, for tests,
// CI and machines without a camera. Pictures carry their running index in a band of 24 black or
// white cells across their top (bit 0 leftmost), so a reader can tell repeated from dropped
// pictures even after lossy compression; the microphone plays a 440 Hz tone.
//
// At load the set is read from MEDIAFORGE_SYNTHETIC ("name=640x480,1280x720@25;other=320x240@15",
// the modes in the engine's order, the rate in pictures per second) and MEDIAFORGE_SYNTHETIC_AUDIO
// ("44100x2": sample rate and channels). Without MEDIAFORGE_SYNTHETIC the set is taken only when
// no real camera is found: one camera "Synthetic Camera" with 640x480 and 1280x720 at 25.
// MEDIAFORGE_SYNTHETIC="" asks for no synthetic camera.

namespace mediaforge_ns {

struct SyntheticMode {
    int width = 0;
    int height = 0;
};

struct SyntheticCamera {
    std::string name;
    std::vector<SyntheticMode> modes;
    int framesPerSecond = 25;
};

struct SyntheticSetup {
    std::vector<SyntheticCamera> cameras;
    int audioRate = 44100;
    int audioChannels = 2;
};

// Parses the MEDIAFORGE_SYNTHETIC syntax above; false (and out untouched) on malformed text.
MEDIAFORGE_EXPORT bool ParseSyntheticCameras(const std::string& text, std::vector<SyntheticCamera>* out);

// Replaces the whole device set (real devices are hidden from then on). Running captures keep
// their camera while it stays in the set. Raises the device-change callback.
MEDIAFORGE_EXPORT void SetSyntheticDevices(const SyntheticSetup& setup);
// Appends a camera; raises the device-change callback on the notifier's thread.
MEDIAFORGE_EXPORT void AddSyntheticCamera(const SyntheticCamera& camera);
// Removes the first camera of that name; a capture on it receives no more pictures. False when
// there is none. Raises the device-change callback.
MEDIAFORGE_EXPORT bool RemoveSyntheticCamera(const std::string& name);

// The running index written into a synthetic picture, read from its luma plane (width x height).
// -1 when the band is not readable (a picture narrower than 48 or lower than 16).
MEDIAFORGE_EXPORT long SyntheticFrameIndex(const unsigned char* luma, int width, int height);

} // namespace mediaforge_ns
