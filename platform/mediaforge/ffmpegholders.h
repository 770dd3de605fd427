/*
 * Ties FFmpeg's C objects to std::unique_ptr through stateless deleters, so an early return in the
 * converters or device inputs still frees them with the matching library call.
 */
#pragma once

// Owning holders for the FFmpeg handles of the device inputs; each frees its handle with the
// library's own function.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace mediaforge_ns {

// Closes the input as well as freeing the context. The library nulls the pointer it is given,
// which here is only the by-value parameter; unique_ptr drops its own copy itself.
struct InputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct DecoderDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
// sws_freeContext takes the pointer itself, unlike the calls above that take its address.
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

} // namespace mediaforge_ns
