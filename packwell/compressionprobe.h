#pragma once

#include <QtGlobal>

#include <zlib.h>

// Tells, from a quick look at some of an entry's bytes, whether deflating the entry is worth its
// time. Media (MP4, JPEG, PNG, a zip inside the zip) is compressed already: deflate takes it for
// some 60 ms per MiB and gains a few hundredths of a percent, so such entries are stored. The
// look is a fast trial deflate (level 1) of samples from the start, the middle and the end of the
// data, whatever the file's name says, and most samples decide; a name alone would store a text file named
// ".jpg" and deflate a picture named ".dat". One probe at a time; not thread-safe.
class CompressionProbe {
public:
    // Entries smaller than this are deflated whatever they hold: a trial would cost about what
    // deflating them costs, and the deflated form is kept only when it is smaller (see zipFile).
    static constexpr qint64 kMinProbedBytes = 16 * 1024;
    // The size of one sample; a probe takes at most kSamples of them.
    static constexpr qint64 kSampleBytes = 16 * 1024;
    static constexpr int kSamples = 3;

    CompressionProbe();
    ~CompressionProbe();
    CompressionProbe(const CompressionProbe&) = delete;
    CompressionProbe& operator=(const CompressionProbe&) = delete;

    // Whether `bytes` bytes of content in memory look compressed already (samples taken from it).
    bool looksCompressed(const char* data, qint64 bytes);
    // The same for the file open at `fd` with `bytes` bytes, read with pread (the file position
    // does not move). False when the file cannot be read: it is then deflated as before.
    bool fileLooksCompressed(int fd, qint64 bytes);

private:
    // Deflated size of the samples against their size.
    bool samplesIncompressible(const char* const* samples, const qint64* sizes, int count);

    z_stream m_stream {};
    bool m_streamReady = false;
};
