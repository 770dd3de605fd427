#pragma once

// Public interface of the Capstan recorder library: one reference-counted recorder object per
// MP4 file, made by CreateCapstan(). The header depends on nothing but the C++ language, so the
// program that links the library needs neither FFmpeg's headers nor this library's internals.

#if defined(CAPSTAN_LIBRARY)
#define CAPSTAN_EXPORT __attribute__((visibility("default")))
#else
#define CAPSTAN_EXPORT
#endif

namespace Windlass {

// The file format. While a recording runs its file is a fragmented MP4: an index without
// samples ("moov") at the start, then a fragment ("moof" and its "mdat") at every key picture
// and at least every second, each written to the file (not held in a buffer) as it is closed.
// A process killed while recording leaves a file whose whole fragments, all but about the last
// second, play; CapstanRemuxToPlain makes a plain MP4 of it. A recording ended by Stop, Open or
// the last Release is rewritten as a plain MP4 (the index at the end, no fragments): the
// format finished recordings have always had.

// CapstanRemuxToPlain's result for a file that holds no whole packet of any stream (a recording
// killed before its first fragment was written, or no MP4 file at all).
constexpr int kCapstanNothingPlayable = static_cast<int>(0x90500006u);

// A recorder that encodes pushed camera pictures and PCM samples into one MP4 file (H.264 video,
// AAC-LC audio at 44100 Hz stereo). Pushing never encodes: a picture push copies the picture and a
// sample push resamples and queues the samples; two clocks owned by the object (66 ms for video,
// 10 ms for audio) do the encoding on threads of their own.
//
// The eight operations keep this slot order in the virtual table; callers built against an
// earlier copy of this header rely on it. There is no virtual destructor: the object frees itself
// when Release() drops the last reference, and the destructor is protected so that nobody can
// delete it through this interface.
//
// Threads: Open, Start, Pause and Stop must be serialised by the caller with each other and with
// the pushes (any thread may call them, one at a time). A picture push and a sample push may run
// at the same time on two threads; neither waits for the encoding. AddRef and Release may be
// called from any thread at any time.
// Nothing is thrown across this interface; failures are reported only by the result of Open.
class Capstan {
public:
    // Adds a reference. Returns the reference count after the increment.
    virtual int AddRef() = 0;
    // Drops a reference. Returns the count after the decrement; at 0 the recording is finished
    // as by Stop() (the file stays playable), the object is destroyed and must not be used again.
    virtual int Release() = 0;
    // Finishes the file that is open (as Stop()), then opens fileName (a zero-terminated UTF-8
    // path) and writes the MP4 header. While it records, the file is a fragmented MP4 (see the
    // file format at the top of this header). The file has an H.264 stream of width x height when both
    // are greater than 0, each rounded up to an even number; with 0 x 0 it is audio-only. It always
    // has an AAC stream. Pictures of any size are fitted into that size keeping their aspect ratio,
    // on black. Empties the queued audio. Returns 0 on success, else FFmpeg's negative error value;
    // after a failure no file is left behind, nothing is recorded and the object can be opened
    // again. The recorder is stopped after Open, whatever its state was.
    virtual int Open(int width, int height, const char* fileName) = 0;
    // Copies one planar YUV 4:2:0 picture: width x height luma bytes followed by the U and V
    // planes of ((width + 1) / 2) x ((height + 1) / 2) bytes each, rows without padding. data is
    // read only during the call. Accepted in every state; the latest picture is encoded at each
    // video tick while recording. A width or height of 0 or less, or null data, is ignored.
    // Returns 0.
    virtual int PushVideoFrame(int width, int height, const unsigned char* data) = 0;
    // Queues sampleCount sample frames of interleaved signed 16-bit samples with channels channels
    // at sampleRate Hz, converted to the file's format. Samples are kept only while recording and
    // while an audio stream is open; otherwise they are dropped. data is read only during the
    // call. Returns 0.
    virtual int PushAudioSamples(int sampleRate, int channels, int sampleCount, const unsigned char* data)
        = 0;
    // Starts (or restarts) both clocks; the time line continues where it stood. Returns 0.
    virtual int Start() = 0;
    // Stops both clocks and keeps their time, so the file has no gap for the paused time; the
    // file stays open. Returns 0.
    virtual int Pause() = 0;
    // Stops both clocks, resets their time and finishes the file: the last picture of a file with
    // video is black, the trailer is written and the file closed, then rewritten as a plain MP4
    // (CapstanRemuxToPlain onto its own name): a copy of its packets, which takes the calling
    // thread some 50 to 110 ms for a three-minute recording of 11 MB (bench_capstanremux) and
    // the file's size again on the disk while it runs. When that copy fails (a full disk), the
    // file stays the whole fragmented MP4 it was, which players take as well. Audio still queued
    // is not written. When Start, Pause or Stop returns, no encoding tick is running or will run.
    // Returns 0.
    virtual int Stop() = 0;

protected:
    ~Capstan() = default;
};

} // namespace Windlass

// Makes a new recorder with a reference count of 1, stopped and with no file open; null when it
// cannot be allocated. Release it with Release(), never with delete.
extern "C" CAPSTAN_EXPORT Windlass::Capstan* CreateCapstan();

// Copies the packets of the MP4 file fromFile (fragmented or plain; zero-terminated UTF-8 path)
// into a plain MP4 file toFile, without decoding: the same streams, time bases and timestamps.
// Of a fragmented file cut off by a kill, every whole fragment is kept and the cut one left
// out. toFile is written under a temporary hidden name in its folder (".NAME.plain.mp4") and
// renamed to toFile once whole, so toFile is never a cut file: after any failure toFile is as it
// was and the temporary file is gone. fromFile is never changed, unless it is toFile, which is
// then replaced by the plain file. Returns 0, kCapstanNothingPlayable when fromFile holds no
// whole packet, else FFmpeg's negative error value (a full disk among them). No state; any
// thread, while no recorder writes either file.
extern "C" CAPSTAN_EXPORT int CapstanRemuxToPlain(const char* fromFile, const char* toFile);
