/*
 * Allocates pictures whose luma and two chroma planes lie one after another in a single buffer,
 * and starts them off black. create() turns bad sizes and failed allocations into null plus an
 * optional result code. plane() works out each plane's start from the frame's size, and
 * fillBlack() relies on the same order.
 */
#include "capstan/yuv420frame.h"

#include "capstan/capstanresult.h"

#include <cstring>
#include <new>

namespace Windlass {

namespace {
    // Room past the last plane for readers that fetch whole vector words (the scaler does).
    constexpr size_t kTailBytes = 32;
} // namespace

std::unique_ptr<Yuv420Frame> Yuv420Frame::create(int width, int height, int* result)
{
    if (width <= 0 || height <= 0) {
        if (result)
            *result = kCapstanBadArgument;
        return nullptr;
    }
    try {
        std::unique_ptr<Yuv420Frame> frame(new Yuv420Frame(width, height));
        if (result)
            *result = 0;
        return frame;
    } catch (const std::bad_alloc&) {
        if (result)
            *result = kCapstanOutOfMemory;
        return nullptr;
    }
}

Yuv420Frame::Yuv420Frame(int width, int height)
    : m_width(width)
    , m_height(height)
{
    // Rounding up leaves room for the chroma of odd sizes: 5 x 3 counts as 6 x 4, giving 24 * 3 /
    // 2 + 32 = 68 bytes.
    const size_t evenWidth = static_cast<size_t>(width + 1) / 2 * 2;
    const size_t evenHeight = static_cast<size_t>(height + 1) / 2 * 2;
    m_buffer.resize(evenWidth * evenHeight * 3 / 2 + kTailBytes);
    fillBlack();
}

uint8_t* Yuv420Frame::plane(int index)
{
    // Casting const away is allowed because this overload runs only on a non-const frame.
    return const_cast<uint8_t*>(static_cast<const Yuv420Frame*>(this)->plane(index));
}

const uint8_t* Yuv420Frame::plane(int index) const
{
    const size_t lumaBytes = static_cast<size_t>(m_width) * m_height;
    const size_t chromaBytes = static_cast<size_t>(lineSize(1)) * planeRows(1);
    switch (index) {
    case 0:
        return m_buffer.data();
    case 1:
        return m_buffer.data() + lumaBytes;
    default:
        return m_buffer.data() + lumaBytes + chromaBytes;
    }
}

void Yuv420Frame::fillBlack()
{
    const size_t lumaBytes = static_cast<size_t>(m_width) * m_height;
    std::memset(m_buffer.data(), 0, lumaBytes);
    // 128 is neutral chroma, where 0 would turn the picture green; the fill covers both chroma
    // planes and the tail.
    std::memset(m_buffer.data() + lumaBytes, 128, m_buffer.size() - lumaBytes);
}

} // namespace Windlass
