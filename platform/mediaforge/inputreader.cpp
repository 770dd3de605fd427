/*
 * Pulls packets from one FFmpeg input on a thread of its own, decodes them and hands the converted
 * pictures or samples to the sink. The thread begun by start loops in run, which opens the input
 * on its first pass, reopens it when the wanted size changes and gives packets of the chosen
 * stream to decode. Other threads end it through m_stop, which the loops test and FFmpeg polls
 * through the interrupt callback while it blocks.
 */
#include "platform/mediaforge/inputreader.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <chrono>
#include <mutex>

namespace mediaforge_ns {

void RegisterDeviceInputs()
{
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
}

InputReader::InputReader(std::string format, std::string url, bool video, Sink sink)
    : m_format(std::move(format))
    , m_url(std::move(url))
    , m_video(video)
    , m_sink(std::move(sink))
{
}

InputReader::~InputReader()
{
    stop();
}

void InputReader::start()
{
    // A thread that ended by itself after a failure is still joinable, so start does nothing until
    // stop has joined it.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void InputReader::stop()
{
    // Must come before the join: interrupted passes the flag on to FFmpeg, so a blocked open or
    // read returns early and run can leave its loop.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

int InputReader::interrupted(void* reader)
{
    return static_cast<InputReader*>(reader)->m_stop ? 1 : 0;
}

int InputReader::open(int width, int height)
{
    close();
    RegisterDeviceInputs();
    const AVInputFormat* format = m_format.empty() ? nullptr : av_find_input_format(m_format.c_str());
    if (!m_format.empty() && !format)
        return AVERROR_DEMUXER_NOT_FOUND;
    // Allocated here rather than by avformat_open_input, because that call can block too and needs
    // the interrupt callback in place beforehand.
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return AVERROR(ENOMEM);
    context->interrupt_callback = { &InputReader::interrupted, this };
    AVDictionary* options = nullptr;
    if (m_video && width > 0 && height > 0)
        av_dict_set(
            &options, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
    // Options the input does not know stay in the dictionary and are dropped with it.
    int result = avformat_open_input(&context, m_url.c_str(), format, &options);
    av_dict_free(&options);
    if (result < 0)
        return result; // avformat_open_input freed the context
    m_input.reset(context);
    if ((result = avformat_find_stream_info(context, nullptr)) < 0)
        return result;
    const AVMediaType type = m_video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(context, type, -1, -1, &codec, 0);
    if (m_stream < 0)
        return m_stream;
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder)
        return AVERROR(ENOMEM);
    if ((result = avcodec_parameters_to_context(m_decoder.get(), context->streams[m_stream]->codecpar)) < 0
        || (result = avcodec_open2(m_decoder.get(), codec, nullptr)) < 0)
        return result;
    // Keeps the size asked for, not the one the device chose. Since run compares it with the next
    // request, a camera that settles on another size is not reopened for every packet.
    m_openWidth = width;
    m_openHeight = height;
    return 0;
}

void InputReader::close()
{
    m_decoder.reset();
    m_input.reset();
    m_stream = -1;
}

void InputReader::decode(const AVPacket* packet)
{
    if (avcodec_send_packet(m_decoder.get(), packet) < 0)
        return; // a damaged packet: the next one may decode
    // One packet may yield several frames or none, so the decoder is drained until it has no more
    // to give.
    while (!m_stop && avcodec_receive_frame(m_decoder.get(), m_frame.get()) == 0) {
        if (m_video) {
            if (m_pictures.convert(*m_frame, &m_i420) && m_sink.picture)
                m_sink.picture(m_frame->width, m_frame->height, m_i420);
        } else {
            int channels = 0;
            // The vector counts single values: 2048 of them in 2 channels make 1024 sample frames.
            if (m_samples.convert(*m_frame, &m_pcm, &channels) && m_sink.samples && !m_pcm.empty())
                m_sink.samples(m_frame->sample_rate, channels, int(m_pcm.size()) / channels, m_pcm.data());
        }
        av_frame_unref(m_frame.get());
    }
}

void InputReader::run()
{
    m_frame.reset(av_frame_alloc());
    AvPacketPtr packet(av_packet_alloc());
    if (!m_frame || !packet) {
        if (m_sink.failed)
            m_sink.failed(AVERROR(ENOMEM));
        return;
    }
    while (!m_stop) {
        int width = 0;
        int height = 0;
        if (m_video && m_sink.wantedSize)
            m_sink.wantedSize(&width, &height);
        // An audio reader asks for 0 x 0 every time, which equals the initial open size, so it
        // opens just once.
        if (!m_input || width != m_openWidth || height != m_openHeight) {
            const int result = open(width, height);
            if (result < 0) {
                close();
                // A stop makes a blocked open fail as well; that error is not reported to the
                // sink.
                if (!m_stop && m_sink.failed)
                    m_sink.failed(result);
                return;
            }
        }
        const int result = av_read_frame(m_input.get(), packet.get());
        if (result == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (result < 0) {
            close();
            if (!m_stop && m_sink.failed)
                m_sink.failed(result);
            return;
        }
        if (packet->stream_index == m_stream)
            decode(packet.get());
        av_packet_unref(packet.get());
    }
    close();
}

} // namespace mediaforge_ns
