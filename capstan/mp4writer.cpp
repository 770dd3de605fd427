#include "capstan/mp4writer.h"

#include "capstan/mp4remuxer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Windlass {

namespace {

    // Bounds for x264's quantiser: below 18 costs bits nobody sees in a classroom recording, above 40
    // the picture falls apart.
    constexpr int kVideoQuantiserMin = 18;
    constexpr int kVideoQuantiserMax = 40;
    constexpr int kGroupOfPictures = 5 * Mp4Writer::kFrameRate;
    // A flush gives up after this many black pictures, whatever the encoder does.
    constexpr int kMaxFlushPictures = 101;
    constexpr int kFlushReachedLast = 255;
    // While recording: an index without samples first, then a fragment at every key picture and
    // at least every second (in microseconds), each fragment starting its own data offsets, so
    // that a killed recording plays up to about a second before the kill.
    constexpr const char* kFragmentFlags = "frag_keyframe+empty_moov+default_base_moof";
    constexpr const char* kFragmentMicroseconds = "1000000";

    template <typename Sample> void deinterleave(const uint8_t* data, int channels, int count, AVFrame* frame)
    {
        const Sample* in = reinterpret_cast<const Sample*>(data);
        for (int c = 0; c < channels; ++c) {
            Sample* out = reinterpret_cast<Sample*>(frame->extended_data[c]);
            for (int i = 0; i < count; ++i)
                out[i] = in[i * channels + c];
        }
    }

    void fillPlanes(AVFrame* frame, const uint8_t* data, int channels, int count, AVSampleFormat format)
    {
        if (!av_sample_fmt_is_planar(format)) {
            std::memcpy(frame->data[0], data,
                static_cast<size_t>(count) * channels * av_get_bytes_per_sample(format));
            return;
        }
        switch (av_get_bytes_per_sample(format)) {
        case 1:
            deinterleave<uint8_t>(data, channels, count, frame);
            break;
        case 2:
            deinterleave<int16_t>(data, channels, count, frame);
            break;
        case 4:
            deinterleave<int32_t>(data, channels, count, frame);
            break;
        default:
            deinterleave<int64_t>(data, channels, count, frame);
            break;
        }
    }

    // The encoder of that name, else the one FFmpeg offers for the codec id.
    const AVCodec* findEncoder(const char* name, AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        return codec ? codec : avcodec_find_encoder(id);
    }

} // namespace

Mp4Writer::Mp4Writer()
    : m_videoFrame(av_frame_alloc())
    , m_packet(av_packet_alloc())
{
}

Mp4Writer::~Mp4Writer()
{
    close();
}

int Mp4Writer::open(int width, int height, const char* fileName)
{
    if (m_output)
        release(false);
    m_width = width;
    m_height = height;
    if (!fileName || !m_videoFrame || !m_packet)
        return AVERROR(EINVAL);
    m_fileName = fileName;

    AVFormatContext* context = nullptr;
    int result = avformat_alloc_output_context2(&context, nullptr, "mp4", fileName);
    if (result < 0)
        return result;
    if (!context)
        return AVERROR(ENOMEM);
    m_output.reset(context);

    if (width > 0 && height > 0) {
        result = addVideoStream();
        if (result < 0) {
            release(false);
            return result;
        }
    }
    result = addAudioStream();
    if (result < 0) {
        release(false);
        return result;
    }

    av_dump_format(context, 0, fileName, 1);

    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        // Through the file protocol only: a path is never taken for another protocol's address,
        // and a colon in a file name stays part of the name.
        const std::string url = "file:" + m_fileName;
        result = avio_open(&context->pb, url.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) {
            release(false);
            return result;
        }
    }
    // Every write of the muxer goes to the file at once: a fragment the muxer has closed must not
    // wait in the I/O buffer for the next one when the process is killed.
    context->flush_packets = 1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", kFragmentFlags, 0);
    av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
    result = avformat_write_header(context, &options);
    av_dict_free(&options);
    if (result < 0) {
        release(true);
        return result;
    }
    m_nextVideoPts = 1;
    return 0;
}

int Mp4Writer::addVideoStream()
{
    const AVCodec* codec = findEncoder("libx264", AV_CODEC_ID_H264);
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    bool hasYuv420 = false;
    for (const AVPixelFormat* format = codec->pix_fmts; format && *format != AV_PIX_FMT_NONE; ++format)
        hasYuv420 = hasYuv420 || *format == AV_PIX_FMT_YUV420P;
    if (!hasYuv420)
        return AVERROR(EINVAL);

    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        return AVERROR(ENOMEM);
    encoder->codec_id = AV_CODEC_ID_H264;
    encoder->qmin = kVideoQuantiserMin;
    encoder->qmax = kVideoQuantiserMax;
    encoder->width = m_width;
    encoder->height = m_height;
    encoder->time_base = AVRational { 1, kFrameRate };
    encoder->framerate = AVRational { kFrameRate, 1 };
    encoder->gop_size = kGroupOfPictures;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // No frame delay: every picture leaves the encoder at once, so the closing black picture and
    // every picture before it reach the file without draining the encoder.
    av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    AVStream* stream = nullptr;
    const int result = openStream(encoder.get(), &stream);
    if (result < 0)
        return result;

    m_videoFrame->format = AV_PIX_FMT_YUV420P;
    m_videoFrame->width = m_width;
    m_videoFrame->height = m_height;
    m_videoEncoder = std::move(encoder);
    m_videoStream = stream;
    return 0;
}

int Mp4Writer::addAudioStream()
{
    // FFmpeg's own AAC encoder; its LC profile is the one it writes correct headers for.
    const AVCodec* codec = findEncoder("aac", AV_CODEC_ID_AAC);
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (format == AV_SAMPLE_FMT_NONE || *f == AV_SAMPLE_FMT_S16)
            format = *f;
        if (*f == AV_SAMPLE_FMT_S16)
            break;
    }
    if (format == AV_SAMPLE_FMT_NONE)
        return AVERROR(EINVAL);

    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    if (!encoder || !frame)
        return AVERROR(ENOMEM);
    encoder->sample_fmt = format;
    encoder->bit_rate = kAudioBitRate;
    encoder->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&encoder->ch_layout, kAudioChannels);
    encoder->profile = FF_PROFILE_AAC_LOW;
    AVStream* stream = nullptr;
    int result = openStream(encoder.get(), &stream);
    if (result < 0)
        return result;

    const int frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0
        ? 2000
        : encoder->frame_size;
    frame->format = encoder->sample_fmt;
    frame->nb_samples = frameSize;
    frame->sample_rate = encoder->sample_rate;
    result = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    if (result >= 0)
        result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0)
        return result;

    m_audioFrame = std::move(frame);
    m_audioEncoder = std::move(encoder);
    m_audioStream = stream;
    m_audioFormat = av_get_packed_sample_fmt(format);
    m_audioFrameSize = frameSize;
    return 0;
}

int Mp4Writer::openStream(AVCodecContext* encoder, AVStream** stream)
{
    AVStream* added = avformat_new_stream(m_output.get(), nullptr);
    if (!added)
        return AVERROR(ENOMEM);
    added->id = static_cast<int>(m_output->nb_streams) - 1;
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(encoder, encoder->codec, nullptr);
    if (result < 0)
        return result;
    // The stream's parameters come from the opened encoder, before the header is written.
    result = avcodec_parameters_from_context(added->codecpar, encoder);
    if (result < 0)
        return result;
    added->time_base = encoder->time_base; // a hint; the muxer sets its own in write_header
    *stream = added;
    return 0;
}

const Yuv420Frame* Mp4Writer::fitToCanvas(const Yuv420Frame* picture)
{
    if (picture->width() == m_width && picture->height() == m_height)
        return picture;
    if (!m_canvas || m_canvas->width() != m_width || m_canvas->height() != m_height) {
        m_canvas = Yuv420Frame::create(m_width, m_height);
        m_canvasPictureWidth = m_canvasPictureHeight = 0;
        if (!m_canvas)
            return nullptr;
    }
    const int width = std::min(picture->width(), m_width);
    const int height = std::min(picture->height(), m_height);
    if (width != m_canvasPictureWidth || height != m_canvasPictureHeight) {
        m_canvas->fillBlack();
        m_canvasPictureWidth = width;
        m_canvasPictureHeight = height;
    }
    // Even offsets keep the chroma planes aligned with the luma plane.
    const int left = (m_width - width) / 2 / 2 * 2;
    const int top = (m_height - height) / 2 / 2 * 2;
    for (int p = 0; p < 3; ++p) {
        const int shift = p == 0 ? 0 : 1;
        const int rows = p == 0 ? height : (height + 1) / 2;
        const int bytes = p == 0 ? width : (width + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            std::memcpy(m_canvas->plane(p) + static_cast<size_t>((top >> shift) + y) * m_canvas->lineSize(p)
                    + (left >> shift),
                picture->plane(p) + static_cast<size_t>(y) * picture->lineSize(p), bytes);
        }
    }
    return m_canvas.get();
}

int Mp4Writer::writePackets(AVCodecContext* encoder, AVStream* stream, int64_t* lastPts, bool* wrote)
{
    bool writeFailed = false;
    for (;;) {
        const int received = avcodec_receive_packet(encoder, m_packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0)
            return -2;
        m_packet->stream_index = stream->index;
        *lastPts = m_packet->pts;
        *wrote = true;
        // Timestamps are already in the stream's time base: no rescaling.
        if (av_interleaved_write_frame(m_output.get(), m_packet.get()) < 0)
            writeFailed = true;
    }
    return writeFailed ? -3 : 0;
}

int Mp4Writer::encodeVideo(const Yuv420Frame* picture, uint32_t elapsedMs, bool flush)
{
    m_lastVideoElapsedMs = elapsedMs;
    if (!m_videoStream)
        return -1;
    if (!picture)
        return -5;
    const Yuv420Frame* fitted = fitToCanvas(picture);
    if (!fitted)
        return -5;

    AVFrame* frame = m_videoFrame.get();
    for (int p = 0; p < 3; ++p) {
        frame->data[p] = const_cast<uint8_t*>(fitted->plane(p));
        frame->linesize[p] = fitted->lineSize(p);
    }
    frame->pts = m_nextVideoPts;
    if (avcodec_send_frame(m_videoEncoder.get(), frame) < 0)
        return -2;
    int64_t writtenPts = AV_NOPTS_VALUE;
    bool wrote = false;
    const int written = writePackets(m_videoEncoder.get(), m_videoStream, &writtenPts, &wrote);
    if (written == -2)
        return -2;

    // The next picture's timestamp, from this tick's running time: F ms per frame, S stream ticks
    // per frame, and a tenth of a frame added so that a tick a little early still lands on its frame.
    const AVRational encoderBase = m_videoEncoder->time_base;
    const double msPerFrame = 1000.0 * encoderBase.num / encoderBase.den;
    const double ticksPerFrame = static_cast<double>(av_rescale_q(1, encoderBase, m_videoStream->time_base));
    m_nextVideoPts = static_cast<int64_t>(
        ticksPerFrame * (static_cast<double>(elapsedMs) + msPerFrame / 10) / msPerFrame);
    if (!flush)
        m_lastVideoTimestamp = static_cast<uint32_t>(m_nextVideoPts);

    if (written == -3)
        return -3;
    if (wrote && static_cast<uint32_t>(writtenPts) == m_lastVideoTimestamp)
        return kFlushReachedLast;
    return 0;
}

int Mp4Writer::encodeAudio(int channels, AVSampleFormat format, int sampleCount, const uint8_t* data)
{
    if (!m_audioStream || channels != kAudioChannels || format != m_audioFormat)
        return -1;
    if (!data || sampleCount <= 0)
        return 0;
    const AVSampleFormat encoderFormat = m_audioEncoder->sample_fmt;
    const int frameBytes = channels * av_get_bytes_per_sample(format);
    int remaining = sampleCount;
    while (remaining > 0) {
        const int n = std::min(remaining, m_audioFrameSize);
        if (av_frame_make_writable(m_audioFrame.get()) < 0)
            return 0;
        m_audioFrame->nb_samples = n;
        fillPlanes(m_audioFrame.get(), data, channels, n, encoderFormat);
        m_audioFrame->pts = av_rescale_q(static_cast<int64_t>(m_audioFrameSize) * m_audioPacketsSent,
            AVRational { 1, kAudioSampleRate }, m_audioEncoder->time_base);
        ++m_audioPacketsSent;
        if (avcodec_send_frame(m_audioEncoder.get(), m_audioFrame.get()) >= 0) {
            while (avcodec_receive_packet(m_audioEncoder.get(), m_packet.get()) >= 0) {
                const int64_t at = static_cast<int64_t>(m_audioFrameSize) * m_audioPacketsWritten;
                m_packet->pts = m_packet->dts
                    = av_rescale_q(at, m_audioEncoder->time_base, m_audioStream->time_base);
                m_packet->duration
                    = av_rescale_q(m_audioFrameSize, m_audioEncoder->time_base, m_audioStream->time_base);
                ++m_audioPacketsWritten;
                m_packet->stream_index = m_audioStream->index;
                // A lost audio packet is not worth stopping the recording for.
                av_interleaved_write_frame(m_output.get(), m_packet.get());
            }
        }
        data += static_cast<size_t>(n) * frameBytes;
        remaining -= n;
    }
    return 0;
}

void Mp4Writer::close()
{
    if (!m_output)
        return;
    // Every black picture carries the timestamp the next regular picture would have had; the
    // flush ends when the packet with that timestamp is written, so the file ends on black.
    std::unique_ptr<Yuv420Frame> black
        = m_width > 0 && m_height > 0 ? Yuv420Frame::create(m_width, m_height) : nullptr;
    // A file closed before its first picture: the first black picture is the last one, instead
    // of black pictures until the muxer refuses a repeated timestamp.
    if (m_lastVideoTimestamp == 0)
        m_lastVideoTimestamp = static_cast<uint32_t>(m_nextVideoPts);
    for (int i = 0; i < kMaxFlushPictures; ++i) {
        const int result = encodeVideo(black.get(), m_lastVideoElapsedMs, true);
        if (result == kFlushReachedLast || result < 0)
            break;
    }
    av_write_trailer(m_output.get());
    release(false);
    // Finished recordings are plain MP4 files, as they always were. A copy that fails leaves the
    // whole fragmented file under its name, which plays as well.
    Mp4Remuxer::toPlain(m_fileName, m_fileName);
}

void Mp4Writer::release(bool removeFile)
{
    m_videoEncoder.reset();
    m_audioEncoder.reset();
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_output.reset(); // closes the file
    if (removeFile && !m_fileName.empty())
        std::remove(m_fileName.c_str());
    m_audioFormat = AV_SAMPLE_FMT_NONE;
    m_audioFrameSize = 0;
    m_audioPacketsWritten = 0;
    m_audioPacketsSent = 0;
    m_lastVideoElapsedMs = 0;
    m_lastVideoTimestamp = 0;
    m_nextVideoPts = 1;
}

} // namespace Windlass
