#pragma once

#include "platform/mediaforge/ffmpegholders.h"

#include <cstdint>
#include <vector>

namespace mediaforge_ns {

// Turns decoded camera pictures of any pixel format and row padding into the engine's I420
// layout: width x height luma bytes, then U and V planes of ((width + 1) / 2) x
// ((height + 1) / 2) bytes, rows without padding. The picture keeps its size.
class FrameConverter {
public:
    // False (and out untouched) for a picture without data or of a format the scaler cannot read.
    bool convert(const AVFrame& frame, std::vector<uint8_t>* out);

private:
    SwsPtr m_scaler; // kept while the input's size and format stay the same
    AvFramePtr m_scratch; // the scaler's padded output
    int m_width = 0;
    int m_height = 0;
    int m_format = -1;
};

// Turns decoded microphone samples of any sample format and layout into interleaved signed
// 16-bit samples of the same rate and channel count.
class SampleConverter {
public:
    SampleConverter() = default;
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;
    ~SampleConverter() { av_channel_layout_uninit(&m_layout); }

    // False (and out untouched) for a buffer without samples or of a format that cannot be read.
    // channels receives the channel count of out.
    bool convert(const AVFrame& frame, std::vector<int16_t>* out, int* channels);

private:
    SwrPtr m_resampler; // kept while the input's rate, format and layout stay the same
    int m_rate = 0;
    int m_format = -1;
    AVChannelLayout m_layout {};
};

} // namespace mediaforge_ns
