#include "packwell/compressionprobe.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {
// Deflate at level 1 gains more than this on anything deflate at level 6 would shrink by a
// percent or more; compressed media stays above it (random bytes come out at about 100.03 %).
constexpr double kIncompressibleRatio = 0.97;
} // namespace

CompressionProbe::CompressionProbe() = default;

CompressionProbe::~CompressionProbe()
{
    if (m_streamReady)
        deflateEnd(&m_stream);
}

bool CompressionProbe::samplesIncompressible(const char* const* samples, const qint64* sizes, int count)
{
    if (!m_streamReady) {
        m_stream = z_stream {};
        // A small window and hash: a sample is 16 KiB, and clearing a large hash for every
        // probe would cost more than the probe.
        if (deflateInit2(&m_stream, 1, Z_DEFLATED, -14, 6, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        m_streamReady = true;
    }
    Bytef out[kSampleBytes + 1024];
    // Most samples decide: a container's compressible header or index alone does not make the
    // payload worth deflating, nor does one incompressible sample make a text file so.
    int incompressible = 0;
    for (int i = 0; i < count; ++i) {
        if (deflateReset(&m_stream) != Z_OK)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(samples[i]));
        m_stream.avail_in = uInt(sizes[i]);
        m_stream.next_out = out;
        m_stream.avail_out = sizeof out;
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            return false; // the output ran past its room
        if (double(m_stream.total_out) >= kIncompressibleRatio * double(sizes[i]))
            ++incompressible;
    }
    return count > 0 && 2 * incompressible > count;
}

bool CompressionProbe::looksCompressed(const char* data, qint64 bytes)
{
    if (bytes < kMinProbedBytes)
        return false;
    const char* samples[kSamples];
    qint64 sizes[kSamples];
    int count = 0;
    const qint64 sample = std::min(kSampleBytes, bytes);
    // Start, middle and end: a container's header or index (an MP4's "moov") may compress where
    // its payload does not, and the payload is what the time goes into.
    const qint64 starts[kSamples] = { 0, (bytes - sample) / 2, bytes - sample };
    for (int i = 0; i < kSamples; ++i) {
        if (i > 0 && starts[i] < starts[i - 1] + sample)
            break;
        samples[count] = data + starts[i];
        sizes[count] = sample;
        ++count;
    }
    return samplesIncompressible(samples, sizes, count);
}

bool CompressionProbe::fileLooksCompressed(int fd, qint64 bytes)
{
    if (bytes < kMinProbedBytes)
        return false;
    std::unique_ptr<char[]> buffer(new char[size_t(kSampleBytes * kSamples)]);
    const char* samples[kSamples];
    qint64 sizes[kSamples];
    int count = 0;
    const qint64 sample = std::min(kSampleBytes, bytes);
    const qint64 starts[kSamples] = { 0, (bytes - sample) / 2, bytes - sample };
    for (int i = 0; i < kSamples; ++i) {
        if (i > 0 && starts[i] < starts[i - 1] + sample)
            break;
        char* into = buffer.get() + count * kSampleBytes;
        for (qint64 done = 0; done < sample;) {
            const ssize_t got = ::pread(fd, into + done, size_t(sample - done), off_t(starts[i] + done));
            if (got <= 0)
                return false;
            done += got;
        }
        samples[count] = into;
        sizes[count] = sample;
        ++count;
    }
    return samplesIncompressible(samples, sizes, count);
}
