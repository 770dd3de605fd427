#pragma once

#include "platform/mediaforge/mediaforge.h"

#include <chrono>
#include <string>
#include <vector>

// The synthetic device set: cameras and one microphone that exist only in this library, for tests,
// CI and machines without a camera. Pictures carry their running index in a band of 24 black or
// white cells across their top (bit 0 leftmost), so a reader can tell repeated from dropped
// pictures even after lossy compression; the microphone plays a 440 Hz tone.
//
// At first use the set is read from MEDIAFORGE_SYNTHETIC ("name=640x480,1280x720@25;other=320x240@15",
// the modes in the engine's order, the rate in pictures per second) and MEDIAFORGE_SYNTHETIC_AUDIO
// ("44100x2": sample rate and channels); real devices are then not used. Without
// MEDIAFORGE_SYNTHETIC the real cameras and microphones are used (inputdevices.h), and the
// synthetic ones stand in for a kind that has none: one camera "Synthetic Camera" with 640x480
// and 1280x720 at 25, and the tone. MEDIAFORGE_SYNTHETIC="" asks for no camera at all.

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

// Replaces the whole device set by the synthetic one (real devices are hidden from then on). Running captures
// keep their camera while it stays in the set. Raises the device-change callback.
MEDIAFORGE_EXPORT void SetSyntheticDevices(const SyntheticSetup& setup);
// Appends a camera; raises the device-change callback on the notifier's thread.
MEDIAFORGE_EXPORT void AddSyntheticCamera(const SyntheticCamera& camera);
// Removes the first camera of that name; a capture on it receives no more pictures. False when
// there is none. Raises the device-change callback.
MEDIAFORGE_EXPORT bool RemoveSyntheticCamera(const std::string& name);

// What the engine that opened its devices last was switched to: pictures and samples on or off
// and the devices it opened (-1 for a kind that is off). A read-back for tests.
struct EngineSwitches {
    bool video = false;
    bool audio = false;
    long videoDevice = -1;
    long audioDevice = -1;
};
MEDIAFORGE_EXPORT EngineSwitches LastOpenedSwitches();
// Sets what LastOpenedSwitches answers until the next engine opens.
MEDIAFORGE_EXPORT void RecordOpenedSwitchesForTesting(const EngineSwitches& switches);

// How late the synthetic microphone's buffers were taken: the largest time, in microseconds, from
// a buffer's due time to the return of the samples callback it was handed to, over every buffer
// since the last reset (all engines of the process). A read-back for tests: a gap in a recording
// is the recorder's own only when the samples came in time.
MEDIAFORGE_EXPORT long long SyntheticAudioLatenessUs();
// How many of those buffers were taken more than thresholdUs after they were due.
MEDIAFORGE_EXPORT long long SyntheticAudioBuffersLate(long long thresholdUs = 20000);
MEDIAFORGE_EXPORT void ResetSyntheticAudioLateness();
// Holds the synthetic microphone's next buffer back by ms before it is handed over, as a busy
// machine holds a capture thread up; the buffers that fall due meanwhile follow at once. One
// buffer of one engine: the first that hands one over.
MEDIAFORGE_EXPORT void HoldSyntheticMicrophone(int ms);
// The hold asked for, taken by the engine that hands over the next synthetic buffer; 0 for none.
int TakeSyntheticMicrophoneHold();
// When the last buffer taken was due; the clock's epoch before the first. A buffer held up past a
// moment has been counted by the lateness read-backs once one due after that moment was taken.
MEDIAFORGE_EXPORT std::chrono::steady_clock::time_point SyntheticAudioLastDue();
// Called by the engines for every buffer taken: when it was due and when the handler had it.
void RecordSyntheticAudioBuffer(
    std::chrono::steady_clock::time_point due, std::chrono::steady_clock::time_point taken);

// The running index written into a synthetic picture, read from its luma plane (width x height).
// -1 when the band is not readable (a picture narrower than 48 or lower than 16).
MEDIAFORGE_EXPORT long SyntheticFrameIndex(const unsigned char* luma, int width, int height);

} // namespace mediaforge_ns
