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
// Threads: input() and current() may run on different threads; the store lock orders them. The
// picture current() returns stays valid until the next current() or setTargetSize().
class VideoFrameStore {
public:
    VideoFrameStore() = default;
    VideoFrameStore(const VideoFrameStore&) = delete;
    VideoFrameStore& operator=(const VideoFrameStore&) = delete;

    // The box that pictures are fitted into; a change rebuilds the scaler at the next scaling.
    void setTargetSize(int width, int height);
    int targetWidth() const;
    int targetHeight() const;

    // Copies a YUV 4:2:0 picture (rows without padding). A width or height of 0 or less, or null
    // data, is ignored.
    void input(int width, int height, const uint8_t* data);

    // The latest picture scaled to fit the target size, or null before the first successful
    // scaling or when scaling the newest picture failed. An unchanged picture is returned again.
    const Yuv420Frame* current();

    // The size a width x height source takes inside a boxWidth x boxHeight box: the box's width or
    // height, the other side from the source's aspect ratio, rounded down to even.
    static void fitSize(int width, int height, int boxWidth, int boxHeight, int* outWidth, int* outHeight);

private:
    // 0 when scaled (or nothing to do), -2 without a scaler, -3 when no scaler could be made.
    int scale();

    mutable std::mutex m_lock; // the store lock; guards everything below
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    int m_inputWidth = 0;
    int m_inputHeight = 0;
    std::vector<uint8_t> m_input; // the last pushed picture, planes as pushed
    // Pushed pictures are numbered, so that two pushes within one millisecond are still told apart.
    uint64_t m_inputStamp = 0;
    uint64_t m_scaledStamp = 0;
    bool m_scalerDirty = false;
    std::unique_ptr<Yuv420Frame> m_scaled;
    ScalerPtr m_scaler;
};

} // namespace Windlass
