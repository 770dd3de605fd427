/*
 * Runs ffprobe and ffmpeg as child processes and turns their standard output into JSON, packet
 * times, audio samples or luma bytes. Each launch goes through one helper that returns nothing
 * when the program does not start or finish in time, so callers see an empty result. The tone and
 * luma measurements, and the packet filter on a JSON answer, start no process and work on what an
 * earlier call returned.
 */
#include "mediaprobe.h"

#include "support/testsupport.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// One ffprobe or ffmpeg run over a recording of a few seconds; a starved machine takes seconds.
constexpr int kRunMs = 120000;

// Blocks until the program ends. The two output channels stay apart, so messages cannot mix with
// the binary data that the decoders write to standard output.
QByteArray run(const QString& program, const QStringList& arguments, QByteArray* errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        qWarning("%s did not start", qPrintable(TestSupport::commandLine(process)));
        return {};
    }
    // A child that reads its standard input now sees the end of it instead of waiting for data.
    process.closeWriteChannel();
    if (!TestSupport::finishOrKill(process, kRunMs))
        return {};
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace

namespace MediaProbe {

QJsonObject probe(const QString& path)
{
    const QByteArray json
        = run("ffprobe", { "-v", "error", "-show_streams", "-show_format", "-of", "json", path });
    return QJsonDocument::fromJson(json).object();
}

QJsonArray streams(const QString& path)
{
    return probe(path).value("streams").toArray();
}

QVector<double> packetTimes(const QString& path, const QString& stream)
{
    const QByteArray csv = run("ffprobe",
        { "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time", "-of", "csv=p=0",
            path });
    QVector<double> times;
    for (const QByteArray& line : csv.split('\n')) {
        // The output ends in a newline, so split() yields an empty last piece, which would
        // otherwise count as a packet at time 0.
        if (!line.trimmed().isEmpty())
            times.append(line.trimmed().toDouble());
    }
    return times;
}

QJsonObject probeWithPackets(const QString& path)
{
    const QByteArray json = run("ffprobe",
        { "-v", "error", "-show_streams", "-show_format", "-show_entries", "packet=codec_type,pts_time",
            "-of", "json", path });
    return QJsonDocument::fromJson(json).object();
}

QVector<double> packetTimes(const QJsonObject& probeWithPackets, const QString& codecType)
{
    QVector<double> times;
    for (const QJsonValue& packet : probeWithPackets.value("packets").toArray()) {
        if (packet.toObject().value("codec_type").toString() == codecType)
            times.append(packet.toObject().value("pts_time").toString().toDouble());
    }
    return times;
}

QString decodeErrors(const QString& path)
{
    QByteArray errors;
    run("ffmpeg", { "-v", "error", "-nostdin", "-i", path, "-f", "null", "-" }, &errors);
    return QString::fromUtf8(errors).trimmed();
}

QVector<float> decodeAudio(const QString& path)
{
    const QByteArray pcm = run("ffmpeg",
        { "-v", "error", "-nostdin", "-i", path, "-vn", "-ac", "1", "-ar", "44100", "-f", "f32le", "-" });
    // Four bytes make one f32le sample, and the division drops an incomplete last one. The bytes
    // are copied as they are, which relies on a little-endian host.
    QVector<float> samples(pcm.size() / 4);
    memcpy(samples.data(), pcm.constData(), static_cast<size_t>(samples.size()) * 4);
    return samples;
}

QVector<double> toneGaps(
    const QVector<float>& samples, double fromSeconds, double tailSeconds, double* toneLevel)
{
    constexpr int kRate = 44100;
    // In samples this is 220, with a hop of 44, so neighbouring windows overlap. A silence of 10
    // ms is 441 samples and therefore holds several whole windows, wherever it starts.
    constexpr int kWindow = kRate / 200; // 5 ms: shorter than the 10 ms of one inserted silence
    constexpr int kHop = kRate / 1000;
    const int first = static_cast<int>(fromSeconds * kRate);
    const int end = samples.size() - static_cast<int>(tailSeconds * kRate);
    QVector<double> levels;
    QVector<int> starts;
    for (int at = first; at + kWindow <= end; at += kHop) {
        double sum = 0;
        for (int i = at; i < at + kWindow; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.append(std::sqrt(sum / kWindow));
        starts.append(at);
    }
    // Sorted in a copy, because levels must stay in time order to match starts. The median keeps
    // to the tone's level while silent windows are fewer than half.
    QVector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
    if (toneLevel)
        *toneLevel = median;
    QVector<double> gaps;
    bool inGap = false;
    for (int i = 0; i < levels.size(); ++i) {
        // With a median of 0.4, windows below 0.1 are low, and a run of them adds one gap, at the
        // start of its first window. With a median of 0 nothing can be lower, so total silence
        // gives no gaps.
        const bool low = levels[i] < median / 4;
        if (low && !inGap)
            gaps.append(static_cast<double>(starts[i]) / kRate);
        inGap = low;
    }
    return gaps;
}

QByteArray decodeLuma(const QString& path)
{
    // Gray output is one byte per pixel without padding, and passthrough neither repeats nor drops
    // pictures to even out the rate, so picture numbers follow the decoded ones.
    return run("ffmpeg",
        { "-v", "error", "-nostdin", "-i", path, "-an", "-f", "rawvideo", "-pix_fmt", "gray", "-fps_mode",
            "passthrough", "-" });
}

QByteArray decodeLuma(const QString& path, QString* errors)
{
    // Two outputs of one decode: the pictures on standard output, every stream into the null
    // muxer, so that the errors are those of the whole file.
    QByteArray messages;
    const QByteArray luma = run("ffmpeg",
        { "-v", "error", "-nostdin", "-i", path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "gray",
            "-fps_mode", "passthrough", "-", "-map", "0", "-f", "null", "-" },
        &messages);
    if (errors)
        *errors = QString::fromUtf8(messages).trimmed();
    return luma;
}

double meanLuma(const QByteArray& luma, int width, int height, int index, int firstRow, int lastRow)
{
    // Widened before multiplying, so that long clips do not overflow int. At 640x480, picture 2
    // starts at byte 614400. The picture must lie inside luma, and firstRow must be below lastRow,
    // or the mean divides by zero.
    const uchar* picture
        = reinterpret_cast<const uchar*>(luma.constData()) + static_cast<qsizetype>(index) * width * height;
    double sum = 0;
    for (int y = firstRow; y < lastRow; ++y) {
        for (int x = 0; x < width; ++x)
            sum += picture[y * width + x];
    }
    return sum / (static_cast<double>(lastRow - firstRow) * width);
}

} // namespace MediaProbe
