#pragma once

#include "capstan/ffmpegptr.h"
#include "capstan/yuv420frame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Windlass {

// One MP4 file with an optional H.264 stream (15 pictures a second, libx264 without frame delay)
// and an AAC-LC stream (44100 Hz stereo, 32 kbit/s). Video timestamps come from the video clock's
// running time, in the video stream's own time base; audio timestamps count the encoded frames.
//
// Threads: not thread-safe; the recorder calls it under its recorder lock.
class Mp4Writer {
public:
    static constexpr int kFrameRate = 15;
    static constexpr int kAudioSampleRate = 44100;
    static constexpr int kAudioChannels = 2;
    static constexpr int kAudioBitRate = 32000;

    Mp4Writer();
    ~Mp4Writer(); // closes the file
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Opens fileName (UTF-8) and writes the header of a fragmented MP4 (see capstan.h): a video stream of
    // width x height when both are greater than 0 (the caller passes even sizes) and always an audio stream.
    // Returns 0, or FFmpeg's negative error value; a stream that cannot be made fails the open. After a
    // failure the writer holds nothing and no file is left behind.
    int open(int width, int height, const char* fileName);

    // Finishes an open file: one black picture closes the video, the trailer is written and the
    // file closed, then rewritten as a plain MP4 in its place (Mp4Remuxer). Audio frames not yet handed to
    // encodeAudio are not written. Nothing to do when no file is open.
    void close();

    // Encodes picture (any size up to the writer's; smaller ones are centred on black) as the
    // picture of the tick with running time elapsedMs. Returns 0; 255 when flushing and the packet
    // of the last regular timestamp was written; -1 without a video stream; -2 when the encoder
    // fails; -3 when writing a packet fails; -5 for a null picture.
    int encodeVideo(const Yuv420Frame* picture, uint32_t elapsedMs, bool flush);

    // Encodes sampleCount interleaved sample frames in the writer's packed audio format. Returns
    // 0, or -1 when channels or format differ from the writer's (the samples are dropped).
    int encodeAudio(int channels, AVSampleFormat format, int sampleCount, const uint8_t* data);

    bool isOpen() const { return m_output != nullptr; }
    bool hasVideo() const { return m_videoStream != nullptr; }
    bool hasAudio() const { return m_audioStream != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int audioSampleRate() const { return kAudioSampleRate; }
    int audioChannels() const { return kAudioChannels; }
    // The packed form of the audio encoder's sample format; AV_SAMPLE_FMT_NONE until chosen.
    AVSampleFormat audioSampleFormat() const { return m_audioFormat; }
    // Sample frames per audio encoder frame; 0 while no audio stream is open.
    int audioFrameSize() const { return m_audioFrameSize; }

private:
    int addVideoStream();
    int addAudioStream();
    // Opens encoder and adds its stream to the file.
    int openStream(AVCodecContext* encoder, AVStream** stream);
    // The picture the encoder gets: picture itself when it has the writer's size, else m_canvas.
    const Yuv420Frame* fitToCanvas(const Yuv420Frame* picture);
    int writePackets(AVCodecContext* encoder, AVStream* stream, int64_t* lastPts, bool* wrote);
    void release(bool removeFile);

    std::string m_fileName;
    OutputContextPtr m_output;
    AVStream* m_videoStream = nullptr; // owned by m_output
    AVStream* m_audioStream = nullptr; // owned by m_output
    CodecContextPtr m_videoEncoder;
    CodecContextPtr m_audioEncoder;
    FramePtr m_videoFrame; // planes borrowed from the picture being encoded
    FramePtr m_audioFrame; // planar buffer of one encoder frame
    PacketPtr m_packet;
    std::unique_ptr<Yuv420Frame> m_canvas;
    int m_canvasPictureWidth = 0; // size of the picture last laid onto m_canvas
    int m_canvasPictureHeight = 0;

    int m_width = 0;
    int m_height = 0;
    AVSampleFormat m_audioFormat = AV_SAMPLE_FMT_NONE;
    int m_audioFrameSize = 0;
    int64_t m_nextVideoPts = 1;
    int64_t m_audioPacketsWritten = 0;
    int64_t m_audioPacketsSent = 0; // frames handed to the encoder, for its own input timestamps
    uint32_t m_lastVideoElapsedMs = 0;
    uint32_t m_lastVideoTimestamp = 0;
};

} // namespace Windlass
