#include "capstan/mp4remuxer.h"

#include "capstan/capstan.h"
#include "capstan/ffmpegptr.h"

#include <cstdio>
#include <vector>

namespace Windlass {

namespace {

    struct InputContextDeleter {
        void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
    };
    using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

    // Through the file protocol only, as the recorder opens its files: a path is never taken for
    // another protocol's address.
    std::string fileUrl(const std::string& path)
    {
        return "file:" + path;
    }

    int copyPackets(AVFormatContext* input, const std::string& temporary, int* packets)
    {
        AVFormatContext* allocated = nullptr;
        int result = avformat_alloc_output_context2(&allocated, nullptr, "mp4", temporary.c_str());
        if (result < 0)
            return result;
        if (!allocated)
            return AVERROR(ENOMEM);
        OutputContextPtr output(allocated);

        // Input stream index -> output stream index; -1 for streams the file does not take.
        std::vector<int> map(input->nb_streams, -1);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* in = input->streams[i];
            const AVMediaType type = in->codecpar->codec_type;
            if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
                continue;
            AVStream* out = avformat_new_stream(output.get(), nullptr);
            if (!out)
                return AVERROR(ENOMEM);
            result = avcodec_parameters_copy(out->codecpar, in->codecpar);
            if (result < 0)
                return result;
            out->codecpar->codec_tag = 0;
            // The recorder's own time bases; the muxer keeps them when it can.
            out->time_base = in->time_base;
            map[i] = out->index;
        }
        if (output->nb_streams == 0)
            return kCapstanNothingPlayable;

        result = avio_open(&output->pb, fileUrl(temporary).c_str(), AVIO_FLAG_WRITE);
        if (result < 0)
            return result;
        result = avformat_write_header(output.get(), nullptr);
        if (result < 0)
            return result;

        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return AVERROR(ENOMEM);
        // By input stream: the last audio packet's duration and its timestamp. The demuxer leaves
        // some packets of a fragmented file without a duration, the file's last among them.
        std::vector<int64_t> audioDuration(input->nb_streams, 0);
        std::vector<int64_t> audioDts(input->nb_streams, AV_NOPTS_VALUE);
        for (;;) {
            result = av_read_frame(input, packet.get());
            if (result == AVERROR_EOF)
                break;
            // A fragment cut short by a kill ends the file as an end would: what came before is whole.
            if (result < 0)
                break;
            const int index = packet->stream_index;
            if (index < 0 || index >= static_cast<int>(map.size()) || map[index] < 0) {
                av_packet_unref(packet.get());
                continue;
            }
            AVStream* out = output->streams[map[index]];
            // The durations the recorder's encoders give: none for a picture (each lasts until the
            // next; the closing black one has no length, so the file ends where it starts), a
            // whole frame for every audio packet. A plain file made of them is the one the
            // recorder wrote before its files were fragmented, to the tick.
            if (out->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                packet->duration = 0;
            } else {
                if (audioDts[index] != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE
                    && packet->dts > audioDts[index])
                    audioDuration[index] = packet->dts - audioDts[index];
                audioDts[index] = packet->dts;
                if (packet->duration <= 0)
                    packet->duration = audioDuration[index];
            }
            av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, out->time_base);
            packet->stream_index = out->index;
            packet->pos = -1;
            result = av_interleaved_write_frame(output.get(), packet.get());
            av_packet_unref(packet.get());
            if (result < 0)
                return result;
            ++*packets;
        }
        if (*packets == 0)
            return kCapstanNothingPlayable;
        result = av_write_trailer(output.get());
        if (result < 0)
            return result;
        // The muxer may report success while the last buffered bytes still wait: only a close
        // that flushed them all says the file is whole.
        if (output->pb->error < 0)
            return output->pb->error;
        result = avio_closep(&output->pb);
        return result;
    }

} // namespace

std::string Mp4Remuxer::temporaryName(const std::string& to)
{
    const std::string::size_type slash = to.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    return folder + "." + name + ".plain.mp4";
}

int Mp4Remuxer::toPlain(const std::string& from, const std::string& to)
{
    AVFormatContext* opened = nullptr;
    AVDictionary* options = nullptr;
    // Only the MP4 demuxer, whatever the file's first bytes look like.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    int result = avformat_open_input(&opened, fileUrl(from).c_str(), mp4, &options);
    av_dict_free(&options);
    if (result < 0)
        return result == AVERROR_INVALIDDATA ? kCapstanNothingPlayable : result;
    const InputContextPtr input(opened);

    const std::string temporary = temporaryName(to);
    int packets = 0;
    result = copyPackets(input.get(), temporary, &packets);
    if (result < 0) {
        std::remove(temporary.c_str());
        return result;
    }
    if (std::rename(temporary.c_str(), to.c_str()) != 0) {
        std::remove(temporary.c_str());
        return AVERROR(errno);
    }
    return 0;
}

} // namespace Windlass
