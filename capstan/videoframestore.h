#pragma once

#include "capstan/ffmpegptr.h"
#include "capstan/yuv420frame.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Windlass {

// Keeps the latest pushed picture and its copy scaled to fit the target size (aspect ratio kept,
// sides even). Scaling happens lazily, at most once per pushed picture, when current() is asked.
//
// Threads: input() runs on the pushing thread, current() and setTargetSize() on the encoding
// side; they may run at the same time. A push never waits for a scaling or an encoding: it copies
// into a picture of its own and then only swaps it with the hand-over picture, and current() only
// swaps that picture out before it scales without the hand-over lock. Three pictures circulate:
// the one being filled, the latest complete one and the one being scaled. The picture current()
// returns stays valid until the next current() or setTargetSize().
//
// Lock order: m_inputLock or m_outputLock, then m_handOverLock (held for a swap only).
class VideoFrameStore {
public:
    VideoFrameStore() = default;
    VideoFrameStore(const VideoFrameStore&) = delete;
    VideoFrameStore& operator=(const VideoFrameStore&) = delete;

    // The box that pictures are fitted into; a change rebuilds the scaler at the next scaling.
    void setTargetSize(int width, int height);

    // Copies a YUV 4:2:0 picture (rows without padding). A width or height of 0 or less, or null
    // data, is ignored. Pushes from several threads are taken one after the other.
    void input(int width, int height, const uint8_t* data);

    // The latest picture scaled to fit the target size, or null before the first successful
    // scaling or when scaling the newest picture failed. An unchanged picture is returned again.
    const Yuv420Frame* current();

    // The size a width x height source takes inside a boxWidth x boxHeight box: the box's width or
    // height, the other side from the source's aspect ratio, rounded down to even.
    static void fitSize(int width, int height, int boxWidth, int boxHeight, int* outWidth, int* outHeight);

private:
    struct Picture {
        int width = 0;
        int height = 0;
        // Pushed pictures are numbered from 1, so that two pushes within one millisecond are still
        // told apart; 0 holds no picture.
        uint64_t stamp = 0;
        std::vector<uint8_t> bytes; // planes as pushed, plus the scaler's read padding
    };

    // 0 when scaled (or nothing to do), -2 without a scaler, -3 when no scaler could be made.
    int scale();

    // The pushing side: the picture being filled and the push count.
    std::mutex m_inputLock;
    Picture m_filling;
    uint64_t m_pushes = 0;

    // The latest complete picture, between the two sides.
    std::mutex m_handOverLock;
    Picture m_ready;

    // The encoding side; m_outputLock guards everything below.
    std::mutex m_outputLock;
    Picture m_scaling; // the picture taken for scaling
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    uint64_t m_scaledStamp = 0;
    int m_scalerWidth = 0; // the source size the scaler was made for
    int m_scalerHeight = 0;
    bool m_scalerDirty = false;
    std::unique_ptr<Yuv420Frame> m_scaled;
    ScalerPtr m_scaler;
};

} // namespace Windlass
