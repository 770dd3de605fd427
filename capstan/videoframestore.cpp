/*
 * Passes pictures from a pushing thread to an encoding one and scales the newest to fit a box.
 * input() fills m_filling and swaps it with m_ready; current() swaps m_ready with m_scaling when
 * it is newer and calls scale(), which notes the stamp in m_scaledStamp so that the same picture
 * is not scaled twice. Pictures pushed faster than current() is called are skipped.
 */
#include "capstan/videoframestore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Windlass {

namespace {

    // Odd sides round up for chroma: 5 x 3 has 15 luma bytes and two planes of 3 x 2, 27 in all.
    // scale() finds its planes by the same rounding, so the two must change together.
    size_t pictureBytes(int width, int height)
    {
        const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
        return static_cast<size_t>(width) * height + 2 * chroma;
    }

} // namespace

void VideoFrameStore::setTargetSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_outputLock);
    if (width == m_targetWidth && height == m_targetHeight)
        return;
    m_targetWidth = width;
    m_targetHeight = height;
    // Only marks the scaler: current() scales when the stamp is new, so a picture already scaled
    // keeps its old size until another is pushed.
    m_scalerDirty = true;
}

void VideoFrameStore::input(int width, int height, const uint8_t* data)
{
    if (width <= 0 || height <= 0 || !data)
        return;
    std::lock_guard<std::mutex> input(m_inputLock);
    const size_t bytes = pictureBytes(width, height);
    // The padding lets the scaler read its vector words past the last line.
    const size_t size = bytes + AV_INPUT_BUFFER_PADDING_SIZE;
    if (m_filling.bytes.size() != size) {
        try {
            m_filling.bytes.assign(size, 0);
        } catch (const std::bad_alloc&) {
            m_filling = Picture();
            return; // the picture is dropped; the last one stays current
        }
    }
    std::memcpy(m_filling.bytes.data(), data, bytes);
    m_filling.width = width;
    m_filling.height = height;
    m_filling.stamp = ++m_pushes;
    std::lock_guard<std::mutex> handOver(m_handOverLock);
    // Exchanges the buffers without copying bytes; m_filling gets an older picture, whose memory
    // the next push reuses if the size matches.
    std::swap(m_filling, m_ready);
}

const Yuv420Frame* VideoFrameStore::current()
{
    std::lock_guard<std::mutex> lock(m_outputLock);
    {
        std::lock_guard<std::mutex> handOver(m_handOverLock);
        // After a swap m_ready holds the older picture; with stamps 3 and 5, this test keeps the
        // next call from taking 3 back.
        if (m_ready.stamp > m_scaling.stamp)
            std::swap(m_ready, m_scaling);
    }
    if (m_scaling.stamp != m_scaledStamp && scale() != 0)
        return nullptr;
    return m_scaled.get();
}

// For 1920 x 1080 into 640 x 480, 1.78 exceeds 1.33, so w is 640 and h is 360 + 1 = 361, cut to
// 360.
void VideoFrameStore::fitSize(
    int width, int height, int boxWidth, int boxHeight, int* outWidth, int* outHeight)
{
    // Single precision, as the sizes have always been computed; the "+ 1" before truncation keeps
    // an exact fit (320 x 240 into 640 x 480) from losing a line to rounding.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float boxAspect = static_cast<float>(boxWidth) / static_cast<float>(boxHeight);
    int w;
    int h;
    if (aspect > boxAspect) {
        w = boxWidth;
        h = static_cast<int>(static_cast<float>(boxWidth) / aspect + 1.0f);
    } else {
        h = boxHeight;
        w = static_cast<int>(static_cast<float>(boxHeight) * aspect + 1.0f);
    }
    // Never wider or higher than the box, even for an odd box.
    *outWidth = std::min(w, boxWidth) / 2 * 2;
    *outHeight = std::min(h, boxHeight) / 2 * 2;
}

int VideoFrameStore::scale()
{
    const int inputWidth = m_scaling.width;
    const int inputHeight = m_scaling.height;
    // m_scaledStamp is left behind here, so a picture pushed before the target size is set still
    // gets scaled afterwards.
    if (inputWidth <= 0 || inputHeight <= 0 || m_targetWidth <= 0 || m_targetHeight <= 0)
        return 0;
    if (m_scalerDirty || inputWidth != m_scalerWidth || inputHeight != m_scalerHeight) {
        int width = 0;
        int height = 0;
        fitSize(inputWidth, inputHeight, m_targetWidth, m_targetHeight, &width, &height);
        m_scaled = Yuv420Frame::create(width, height);
        m_scaler.reset(m_scaled ? sws_getContext(inputWidth, inputHeight, AV_PIX_FMT_YUV420P, width, height,
                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr)
                                : nullptr);
        // Also reached when no frame could be made, as for 1000 x 1 in 640 x 480, where the fitted
        // height comes to 0.
        if (!m_scaler) {
            m_scaled.reset();
            m_scalerDirty = true; // the next picture tries again
            return -3;
        }
        m_scalerWidth = inputWidth;
        m_scalerHeight = inputHeight;
        m_scalerDirty = false;
    }
    if (!m_scaler)
        return -2;

    const int inChromaWidth = (inputWidth + 1) / 2;
    const size_t lumaBytes = static_cast<size_t>(inputWidth) * inputHeight;
    const size_t chromaBytes = static_cast<size_t>(inChromaWidth) * ((inputHeight + 1) / 2);
    const uint8_t* const input = m_scaling.bytes.data();
    const uint8_t* const source[4] = { input, input + lumaBytes, input + lumaBytes + chromaBytes, nullptr };
    const int sourceStride[4] = { inputWidth, inChromaWidth, inChromaWidth, 0 };
    uint8_t* const dest[4] = { m_scaled->plane(0), m_scaled->plane(1), m_scaled->plane(2), nullptr };
    const int destStride[4] = { m_scaled->lineSize(0), m_scaled->lineSize(1), m_scaled->lineSize(2), 0 };
    sws_scale(m_scaler.get(), source, sourceStride, 0, inputHeight, dest, destStride);
    m_scaledStamp = m_scaling.stamp;
    return 0;
}

} // namespace Windlass
