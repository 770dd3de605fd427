/*
 * Converts decoded FFmpeg frames into packed I420 pictures and interleaved 16-bit samples. Each
 * converter keeps its library context together with the input properties it was built for, and
 * rebuilds it when a frame arrives with different ones. That state is not locked, so one converter
 * object must not be used by two threads at once.
 */
#include "platform/mediaforge/frameconverter.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace mediaforge_ns {

bool FrameConverter::convert(const AVFrame& frame, std::vector<uint8_t>* out)
{
    const int width = frame.width;
    const int height = frame.height;
    if (width <= 0 || height <= 0 || !frame.data[0] || frame.format < 0)
        return false;
    // The null test also makes a later call try again after sws_getContext failed, because the
    // size and format are stored before the result is checked.
    if (!m_scaler || width != m_width || height != m_height || frame.format != m_format) {
        // Same size in and out: the scaler only changes the layout, so no filter is needed
        // beyond the cheapest.
        m_scaler.reset(sws_getContext(width, height, AVPixelFormat(frame.format), width, height,
            AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
        m_width = width;
        m_height = height;
        m_format = frame.format;
        if (!m_scaler)
            return false;
    }
    // The scaler writes whole vector blocks past the end of a row, so it fills a padded picture
    // and the rows are packed afterwards.
    if (!m_scratch || m_scratch->width != width || m_scratch->height != height) {
        m_scratch.reset(av_frame_alloc());
        if (!m_scratch)
            return false;
        m_scratch->width = width;
        m_scratch->height = height;
        m_scratch->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(m_scratch.get(), 64) < 0) {
            // Without the reset, the next picture of this size would find a scratch frame with
            // matching dimensions but no buffers.
            m_scratch.reset();
            return false;
        }
    }
    if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, height, m_scratch->data, m_scratch->linesize)
        != height)
        return false;
    // Rows aligned to 1 byte: the engine's packed layout, chroma planes of the rounded-up half size.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
    if (size < 0)
        return false;
    // For 641 x 481 this is 308321 luma bytes plus two chroma planes of 321 x 241 = 77361 bytes,
    // 463043 in all.
    out->resize(size_t(size));
    return av_image_copy_to_buffer(
               out->data(), size, m_scratch->data, m_scratch->linesize, AV_PIX_FMT_YUV420P, width, height, 1)
        == size;
}

bool SampleConverter::convert(const AVFrame& frame, std::vector<int16_t>* out, int* channels)
{
    const int count = frame.nb_samples;
    const int channelCount = frame.ch_layout.nb_channels;
    if (count <= 0 || channelCount <= 0 || frame.sample_rate <= 0 || !frame.extended_data
        || !frame.extended_data[0])
        return false;
    if (!m_resampler || frame.sample_rate != m_rate || frame.format != m_format
        || av_channel_layout_compare(&frame.ch_layout, &m_layout) != 0) {
        av_channel_layout_uninit(&m_layout);
        // Dropped before the layout is copied, so a failure below leaves no resampler and the next
        // call builds one again.
        m_resampler.reset();
        if (av_channel_layout_copy(&m_layout, &frame.ch_layout) < 0)
            return false;
        SwrContext* resampler = nullptr;
        // Rate and layout are the same on both sides, so only the sample format and the
        // interleaving change.
        if (swr_alloc_set_opts2(&resampler, &m_layout, AV_SAMPLE_FMT_S16, frame.sample_rate, &m_layout,
                AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr)
                < 0
            || swr_init(resampler) < 0) {
            swr_free(&resampler);
            av_channel_layout_uninit(&m_layout);
            m_format = -1;
            return false;
        }
        m_resampler.reset(resampler);
        m_rate = frame.sample_rate;
        m_format = frame.format;
    }
    // nb_samples counts per channel: 1024 stereo samples need 2048 values.
    std::vector<int16_t> samples(size_t(count) * channelCount);
    uint8_t* target = reinterpret_cast<uint8_t*>(samples.data());
    // extended_data reaches the planes of planar input with more than eight channels, which data
    // has no room for.
    const int converted = swr_convert(
        m_resampler.get(), &target, count, const_cast<const uint8_t**>(frame.extended_data), count);
    if (converted < 0)
        return false;
    samples.resize(size_t(converted) * channelCount);
    // Swapped only after success, so a failed conversion leaves the caller's samples as they were.
    out->swap(samples);
    *channels = channelCount;
    return true;
}

} // namespace mediaforge_ns
