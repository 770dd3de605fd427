#pragma once

#include <cstdint>

// The capture engine's import: cameras and microphones as engine objects made by
// CreateObjectInterface and used through their virtual operations. The slot order of every
// interface below is fixed (callers address operations by their position in the virtual table);
// reserved slots answer kNotImplemented. Objects are reference counted and freed by Release.
//
// Threads: the engine calls its IAVCaptureEngineEvent from a thread of its own, one callback at a
// time; the device notifier calls its observers from its own thread. Every other operation may be
// called from any thread.

#if defined(MEDIAFORGE_LIBRARY)
#define MEDIAFORGE_EXPORT __attribute__((visibility("default")))
#else
#define MEDIAFORGE_EXPORT
#endif

namespace mediaforge_ns {

constexpr long kOk = 0;
constexpr long kFailed = -1;
constexpr long kNotImplemented = -2;
constexpr long kNoDevice = -3;

// Codes of OnEngineError: a real camera or microphone could not be opened or stopped delivering
// (value: FFmpeg's error value); the capture goes on without it.
constexpr long kErrorVideoInput = 1;
constexpr long kErrorAudioInput = 2;

enum InterfaceId : long {
    kCaptureEngine = 1,
    kDeviceNotifier = 4,
};

// Called by a capture engine on its capture thread. A buffer is valid only during the call.
class IAVCaptureEngineEvent {
public:
    // 0: a state change of the engine (code, two values, a context); informational.
    virtual long OnEngineEvent(long code, long value1, long value2, void* context) = 0;
    // 1: a failure of the engine (code, value, context); the capture may have stopped.
    virtual long OnEngineError(long code, long value, void* context) = 0;
    // 2: one picture in I420 (width x height luma bytes, then the U and V planes of
    // ((width + 1) / 2) x ((height + 1) / 2) bytes each, no row padding).
    virtual long OnVideoFrame(void* context, long width, long height, const unsigned char* frame) = 0;
    // 3: sampleCount sample frames of interleaved signed 16-bit PCM.
    virtual long OnAudioSamples(
        void* context, long sampleRate, long channels, long sampleCount, const unsigned char* pcm)
        = 0;

protected:
    ~IAVCaptureEngineEvent() = default;
};

// Called by the device notifier on its own thread when a device appears or disappears.
class IDeviceEventObserver {
public:
    // 0: kind (1 video, 2 audio) and change (1 added, 0 removed).
    virtual long OnDeviceChange(long kind, long change) = 0;

protected:
    ~IDeviceEventObserver() = default;
};

// Interface id 1: one capture of one video device and one audio device.
class IAVCaptureEngine {
public:
    virtual long AddRef() = 0; // 0
    // 1: drops a reference; at 0 the capture stops (as Stop) and the object is freed.
    virtual long Release() = 0;
    // 2: the callback of this engine, or null for none. Waits until a running callback returned,
    // so after it returns the previous handler is never called again.
    virtual long SetEventHandler(IAVCaptureEngineEvent* handler) = 0;
    virtual long Reserved3() = 0; // 3
    // 4: the number of video capture devices present now.
    virtual long GetVideoDeviceCount() = 0;
    // 5: device index's name, zero-terminated UTF-8 cut to size - 1 bytes; kNoDevice without it.
    virtual long GetVideoDeviceName(long index, long size, char* name) = 0;
    // 6: the video device to capture from (taken by the next start).
    virtual long SetVideoDevice(long index) = 0;
    virtual long Reserved7() = 0;
    virtual long Reserved8() = 0;
    virtual long Reserved9() = 0;
    virtual long Reserved10() = 0;
    virtual long Reserved11() = 0;
    // 12: the audio device to capture from (taken by the next start).
    virtual long SetAudioDevice(long index) = 0;
    virtual long Reserved13() = 0;
    virtual long Reserved14() = 0;
    virtual long Reserved15() = 0;
    virtual long Reserved16() = 0;
    virtual long Reserved17() = 0;
    virtual long Reserved18() = 0;
    virtual long Reserved19() = 0;
    virtual long Reserved20() = 0;
    virtual long Reserved21() = 0;
    virtual long Reserved22() = 0;
    virtual long Reserved23() = 0;
    // 24: the size pictures have now (the selected mode of the open video device).
    virtual long GetCaptureSize(uint16_t* width, uint16_t* height) = 0;
    // 25: the number of capture modes of the selected video device (0 without one).
    virtual long GetModeCount() = 0;
    // 26: mode index's size; kNoDevice when there is no such mode.
    virtual long GetModeSize(long index, uint16_t* width, uint16_t* height) = 0;
    virtual long Reserved27() = 0;
    // 28: selects a capture mode; a running capture switches to it with its next picture.
    virtual long SetMode(uint16_t index) = 0;
    virtual long Reserved29() = 0;
    virtual long Reserved30() = 0;
    virtual long Reserved31() = 0;
    virtual long Reserved32() = 0;
    virtual long Reserved33() = 0;
    virtual long Reserved34() = 0;
    virtual long Reserved35() = 0;
    // 36: opens the selected devices (with 1; 0 closes them). Negative when a selected device is
    // missing or cannot be opened.
    virtual long OpenDevices(long open) = 0;
    virtual long Reserved37() = 0;
    // 38 and 39: whether pictures and samples are captured (1) or not (0). Set before 36.
    virtual long EnableVideo(long on) = 0;
    virtual long EnableAudio(long on) = 0;
    virtual long Reserved40() = 0;
    virtual long Reserved41() = 0;
    // 42: prepares the conversion to I420 and 16-bit samples; negative without open devices.
    virtual long Prepare() = 0;
    virtual long Reserved43() = 0;
    virtual long Reserved44() = 0;
    // 45: starts the capture thread; the callbacks begin.
    virtual long Run() = 0;
    // 46: stops the capture thread and waits for it; no callback runs after it returned.
    virtual long Stop() = 0;
    virtual long Reserved47() = 0;
    virtual long Reserved48() = 0;
    // 49: saves the latest picture as a new BMP file named name (an empty name: a new file in the
    // user's own folder "mediaforge-<uid>" under the temporary folder, 0700) and writes its path,
    // zero-terminated in the local 8-bit code page, into path (260 bytes). The file is created
    // 0600 and never replaces a file or follows a link already at the name. Negative when there
    // is no picture yet or the file cannot be written.
    virtual long Snapshot(const char* name, char* path) = 0;
    virtual long Reserved50() = 0;
    virtual long Reserved51() = 0;
    virtual long Reserved52() = 0;
    virtual long Reserved53() = 0;
    virtual long Reserved54() = 0;
    virtual long Reserved55() = 0;
    // 56 and 57: pictures and samples are handed to the event handler (else only kept for 49).
    virtual long DeliverVideo() = 0;
    virtual long DeliverAudio() = 0;

protected:
    ~IAVCaptureEngine() = default;
};

// Interface id 4: tells observers about devices that come and go. Never needs to be released.
class IDeviceNotifier {
public:
    virtual long AddRef() = 0; // 0
    virtual long Release() = 0; // 1
    virtual long Reserved2() = 0; // 2
    // 3: adds an observer (once).
    virtual long RegisterObserver(IDeviceEventObserver* observer) = 0;
    // 4: removes it; waits until a running notification returned, so afterwards the observer is
    // never called again.
    virtual long UnregisterObserver(IDeviceEventObserver* observer) = 0;

protected:
    ~IDeviceNotifier() = default;
};

// Makes an object of interface id into *object (null for an unknown id). Returns kOk or kFailed.
extern "C" MEDIAFORGE_EXPORT long CreateObjectInterface(void** object, long id, long reserved);

} // namespace mediaforge_ns
