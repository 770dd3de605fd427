#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Windlass {

// A planar YUV 4:2:0 picture in one buffer: the Y plane (width x height), then U and V
// (((width + 1) / 2) x ((height + 1) / 2) each), rows without padding. New pictures are black.
class Yuv420Frame {
public:
    // Null (and *result = kCapstanBadArgument, when given) for a width or height of 0 or less.
    static std::unique_ptr<Yuv420Frame> create(int width, int height, int* result = nullptr);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // plane 0 is Y, 1 is U, 2 is V.
    uint8_t* plane(int index);
    const uint8_t* plane(int index) const;
    int lineSize(int index) const { return index == 0 ? m_width : (m_width + 1) / 2; }
    int planeRows(int index) const { return index == 0 ? m_height : (m_height + 1) / 2; }

    void fillBlack();

private:
    Yuv420Frame(int width, int height);

    int m_width;
    int m_height;
    std::vector<uint8_t> m_buffer;
};

} // namespace Windlass
