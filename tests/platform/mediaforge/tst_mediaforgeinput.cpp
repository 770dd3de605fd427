/*
 * Tests the way from an input to the engine's event handler, with FFmpeg's lavfi sources in place
 * of hardware. It goes from the parts to the whole: the choice of devices, the conversion of
 * pictures to I420 and of samples to interleaved 16-bit, the reader that delivers one input, and
 * last an engine that captures from two. Converted pictures are checked by the index painted into
 * them and by their mean difference from the original. Reader and engine deliver while the test
 * polls, so what they share with it is kept under a mutex.
 */
#include "enginecollector.h"
#include "platform/mediaforge/captureengine.h"
#include "platform/mediaforge/devicestore.h"
#include "platform/mediaforge/frameconverter.h"
#include "platform/mediaforge/inputdevices.h"
#include "platform/mediaforge/inputreader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <QtTest>

#include <cmath>
#include <mutex>

using namespace mediaforge_ns;

// QVariant must know these enums before a test table can hold them in a column and QFETCH can take
// them out again.
Q_DECLARE_METATYPE(AVPixelFormat)
Q_DECLARE_METATYPE(AVSampleFormat)

namespace {

// A frame of pixel format format and its own size, with rows padded to 64 bytes.
AvFramePtr makeFrame(int width, int height, AVPixelFormat format)
{
    AvFramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // Size and format have to be set before this call, which derives the buffers from them. With
    // 64 a Y row of 161 pixels takes 192 bytes, so code that ignores linesize reads the wrong
    // bytes.
    if (av_frame_get_buffer(frame.get(), 64) < 0)
        return nullptr;
    return frame;
}

// A picture of pixel format format made from an I420 picture by the scaler.
AvFramePtr fromI420(const std::vector<uint8_t>& i420, int width, int height, AVPixelFormat format)
{
    // The scaler reads whole vector blocks: the packed planes go into padded rows first.
    AvFramePtr source = makeFrame(width, height, AV_PIX_FMT_YUV420P);
    AvFramePtr frame = makeFrame(width, height, format);
    if (!source || !frame)
        return nullptr;
    const uint8_t* packed = i420.data();
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes have half the size, rounded up: 161x121 gives 81x61.
        const int w = plane ? (width + 1) / 2 : width;
        const int h = plane ? (height + 1) / 2 : height;
        // The packed data runs on from row to row and plane to plane without gaps, while each row
        // of the frame starts a full linesize after the one before.
        for (int row = 0; row < h; ++row, packed += w)
            memcpy(source->data[plane] + row * source->linesize[plane], packed, size_t(w));
    }
    // Both sides have the same size, so only the format changes. SWS_POINT takes the nearest
    // sample instead of blending neighbours.
    SwsPtr scaler(sws_getContext(
        width, height, AV_PIX_FMT_YUV420P, width, height, format, SWS_POINT, nullptr, nullptr, nullptr));
    // sws_scale returns the number of rows it wrote, so anything other than the full height is a
    // failure.
    if (!scaler
        || sws_scale(scaler.get(), source->data, source->linesize, 0, height, frame->data, frame->linesize)
            != height)
        return nullptr;
    return frame;
}

double meanDifference(const uint8_t* a, const uint8_t* b, size_t size)
{
    double sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    // An empty range counts as no difference, which also avoids a division by zero.
    return size ? sum / double(size) : 0;
}

} // namespace

class TestMediaforgeInput : public QObject {
    Q_OBJECT
private slots:
    void chooseDevices_data();
    void chooseDevices();
    void picturesBecomeI420_data();
    void picturesBecomeI420();
    void samplesBecomeInterleaved16Bit_data();
    void samplesBecomeInterleaved16Bit();
    void readerDeliversAnInput_data();
    void readerDeliversAnInput();
    void engineCapturesFromInputsAndReportsAFailedOne();
};

void TestMediaforgeInput::chooseDevices_data()
{
    QTest::addColumn<QVariant>("syntheticCameras"); // null: unset
    QTest::addColumn<bool>("realCamera");
    QTest::addColumn<bool>("realMicrophone");
    QTest::addColumn<QStringList>("cameras"); // name/inputFormat
    QTest::addColumn<QStringList>("microphones"); // name/inputFormat
    const QString usb = "USB Camera/video4linux2";
    const QString pulse = "Built-in Microphone/pulse";
    // Synthetic devices have no input format, so their entries end at the slash. That is how the
    // rows tell them from real ones.
    const QString synthetic = "Synthetic Camera/";
    const QString tone = "Synthetic Microphone/";
    QTest::newRow("nothing found: the synthetic set")
        << QVariant() << false << false << QStringList { synthetic } << QStringList { tone };
    QTest::newRow("real camera and microphone")
        << QVariant() << true << true << QStringList { usb } << QStringList { pulse };
    QTest::newRow("camera only: the tone stands in")
        << QVariant() << true << false << QStringList { usb } << QStringList { tone };
    QTest::newRow("microphone only: the synthetic camera stands in")
        << QVariant() << false << true << QStringList { synthetic } << QStringList { pulse };
    // Asking for synthetic cameras makes the microphone synthetic too, although a real one was
    // found.
    QTest::newRow("asked for: synthetic even with devices")
        << QVariant("Cam=320x240@10") << true << true << QStringList { "Cam/" } << QStringList { tone };
    // Set but empty is not the same as unset: it yields no camera at all, not the one that was
    // found.
    QTest::newRow("asked for none") << QVariant("") << true << true << QStringList {} << QStringList { tone };
    // A text that cannot be parsed still counts as asking for synthetic devices, so the real
    // camera is not used.
    QTest::newRow("malformed: the default camera")
        << QVariant("Cam=") << true << false << QStringList { synthetic } << QStringList { tone };
}

void TestMediaforgeInput::chooseDevices()
{
    QFETCH(QVariant, syntheticCameras);
    QFETCH(bool, realCamera);
    QFETCH(bool, realMicrophone);
    DeviceSet found;
    if (realCamera)
        found.cameras.push_back({ "USB Camera", { { 1280, 720 } }, 25, "video4linux2", "/dev/video0" });
    if (realMicrophone)
        found.microphones.push_back({ "Built-in Microphone", "pulse", "alsa_input.pci" });
    // Kept in a variable because ChooseDevices is given a pointer into it.
    const QByteArray text = syntheticCameras.toString().toUtf8();
    // 48000x1 gives the rate and the channel count. Both must come through in every row, also
    // where a real microphone is chosen.
    const DeviceSet chosen
        = ChooseDevices(syntheticCameras.isNull() ? nullptr : text.constData(), "48000x1", found);
    QStringList cameras;
    for (const CameraDevice& camera : chosen.cameras)
        cameras << QString::fromStdString(camera.name + "/" + camera.inputFormat);
    QStringList microphones;
    for (const MicrophoneDevice& microphone : chosen.microphones)
        microphones << QString::fromStdString(microphone.name + "/" + microphone.inputFormat);
    QTEST(cameras, "cameras");
    QTEST(microphones, "microphones");
    QCOMPARE(chosen.audioRate, 48000);
    QCOMPARE(chosen.audioChannels, 1);
}

void TestMediaforgeInput::picturesBecomeI420_data()
{
    QTest::addColumn<AVPixelFormat>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("tolerance"); // mean difference per plane after the round trip
    // The formats cameras deliver; the odd sizes check the 4:2:0 plane sizes and the padding.
    QTest::newRow("yuyv422") << AV_PIX_FMT_YUYV422 << 160 << 120 << 1.0;
    QTest::newRow("yuv422p odd") << AV_PIX_FMT_YUV422P << 161 << 121 << 1.0;
    QTest::newRow("nv12 odd") << AV_PIX_FMT_NV12 << 161 << 121 << 1.0;
    // This is I420 already and only the row padding has to go, so not a single byte may differ.
    QTest::newRow("yuv420p padded rows") << AV_PIX_FMT_YUV420P << 161 << 121 << 0.0;
    // Full-range levels are rounded on the way there and back, hence the wider tolerance; RGB
    // below gets a wider one still.
    QTest::newRow("yuvj422p (decoded MJPEG)") << AV_PIX_FMT_YUVJ422P << 160 << 120 << 3.0;
    QTest::newRow("rgb24") << AV_PIX_FMT_RGB24 << 160 << 120 << 6.0;
}

void TestMediaforgeInput::picturesBecomeI420()
{
    QFETCH(AVPixelFormat, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, tolerance);
    std::vector<uint8_t> original;
    paintSyntheticFrame(1234, width, height, &original);
    // The picture goes to the camera's format here and back to I420 in the converter, so the
    // tolerance covers the losses of both.
    AvFramePtr frame = fromI420(original, width, height, format);
    QVERIFY(frame);
    FrameConverter converter;
    std::vector<uint8_t> converted;
    QVERIFY(converter.convert(*frame, &converted));
    QCOMPARE(converted.size(), original.size());
    // The levels may drift within the tolerance, but the painted index has to be read back
    // exactly.
    QCOMPARE(SyntheticFrameIndex(converted.data(), width, height), 1234L);
    // These are the offsets of the planes in the packed picture. At 161x121, Y has 19481 bytes and
    // U and V have 81 * 61 = 4941 each, 29363 in all.
    const size_t luma = size_t(width) * height;
    const size_t chroma = size_t((width + 1) / 2) * ((height + 1) / 2);
    QVERIFY2(meanDifference(converted.data(), original.data(), luma) <= tolerance, "Y");
    QVERIFY2(meanDifference(converted.data() + luma, original.data() + luma, chroma) <= tolerance, "U");
    QVERIFY2(meanDifference(converted.data() + luma + chroma, original.data() + luma + chroma, chroma)
            <= tolerance,
        "V");

    // The scaler kept for one size is not used for another.
    std::vector<uint8_t> smaller;
    paintSyntheticFrame(77, 96, 64, &smaller);
    frame = fromI420(smaller, 96, 64, format);
    QVERIFY(converter.convert(*frame, &converted));
    QCOMPARE(converted.size(), smaller.size());
    QCOMPARE(SyntheticFrameIndex(converted.data(), 96, 64), 77L);

    // A zeroed frame has neither a size nor data, and the converter must answer false instead of
    // scaling it.
    AVFrame empty {};
    QVERIFY(!converter.convert(empty, &converted));
}

void TestMediaforgeInput::samplesBecomeInterleaved16Bit_data()
{
    QTest::addColumn<AVSampleFormat>("format");
    QTest::addColumn<int>("channels");
    QTest::newRow("planar float stereo") << AV_SAMPLE_FMT_FLTP << 2;
    QTest::newRow("float stereo") << AV_SAMPLE_FMT_FLT << 2;
    QTest::newRow("32-bit stereo") << AV_SAMPLE_FMT_S32 << 2;
    QTest::newRow("16-bit planar mono") << AV_SAMPLE_FMT_S16P << 1;
    // Three channels must come out as three: nothing is mixed down to stereo.
    QTest::newRow("planar double, three channels") << AV_SAMPLE_FMT_DBLP << 3;
}

void TestMediaforgeInput::samplesBecomeInterleaved16Bit()
{
    QFETCH(AVSampleFormat, format);
    QFETCH(int, channels);
    constexpr int kCount = 480;
    AvFramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->sample_rate = 48000;
    frame->nb_samples = kCount;
    // The buffer size follows from the format, the sample count and the channel layout, so all
    // three are set before av_frame_get_buffer.
    av_channel_layout_default(&frame->ch_layout, channels);
    QVERIFY(av_frame_get_buffer(frame.get(), 0) >= 0);
    // Channel c of sample i holds (c + 1) / 8, negated on odd samples.
    const bool planar = av_sample_fmt_is_planar(format);
    for (int i = 0; i < kCount; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double value = (c + 1) / 8.0 * (i % 2 ? -1 : 1);
            // Planar formats keep a buffer for each channel, indexed by the sample alone; the
            // others keep all channels in buffer 0. In stereo, sample 3 of channel 1 is at index 3
            // of the second buffer when planar, and at 3 * 2 + 1 = 7 otherwise.
            uint8_t* base = frame->extended_data[planar ? c : 0];
            const int at = planar ? i : i * channels + c;
            switch (format) {
            case AV_SAMPLE_FMT_FLTP:
            case AV_SAMPLE_FMT_FLT:
                reinterpret_cast<float*>(base)[at] = float(value);
                break;
            case AV_SAMPLE_FMT_S32:
                // 2147483648 is full scale for 32 bits. The values here reach 2/8 of it at most,
                // so the cast cannot overflow.
                reinterpret_cast<int32_t*>(base)[at] = int32_t(value * 2147483648.0);
                break;
            case AV_SAMPLE_FMT_S16P:
                reinterpret_cast<int16_t*>(base)[at] = int16_t(value * 32768);
                break;
            case AV_SAMPLE_FMT_DBLP:
                reinterpret_cast<double*>(base)[at] = value;
                break;
            default:
                // Makes a new row fail with a clear message if its format has no case above.
                QFAIL("format without a filler");
            }
        }
    }
    SampleConverter converter;
    std::vector<int16_t> pcm;
    int outChannels = 0;
    QVERIFY(converter.convert(*frame, &pcm, &outChannels));
    QCOMPARE(outChannels, channels);
    // As many samples come out as went in: the rate is kept and nothing is held back for a later
    // call.
    QCOMPARE(int(pcm.size()), kCount * channels);
    for (int i = 0; i < kCount; ++i) {
        for (int c = 0; c < channels; ++c) {
            // (c + 1) / 8 of 32768 is (c + 1) * 4096, so channel 1 alternates between 8192 and
            // -8192. A swapped channel or a shift by one sample would show at once; a difference
            // of 1 is left for rounding.
            const int expected = (c + 1) * 4096 * (i % 2 ? -1 : 1);
            QVERIFY2(std::abs(pcm[size_t(i * channels + c)] - expected) <= 1,
                qPrintable(QStringLiteral("sample %1 channel %2: %3")
                               .arg(i)
                               .arg(c)
                               .arg(pcm[size_t(i * channels + c)])));
        }
    }
}

void TestMediaforgeInput::readerDeliversAnInput_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QSize>("size");
    QTest::newRow("camera in yuyv422")
        << "lavfi"
        << "testsrc2=size=320x240:rate=25,format=yuyv422" << true << false << QSize(320, 240);
    QTest::newRow("camera in rgb24, odd size")
        << "lavfi"
        << "testsrc=size=161x121:rate=25" << true << false << QSize(161, 121);
    // Planar float in stereo makes the reader both interleave the channels and convert the sample
    // type.
    QTest::newRow("microphone in planar float")
        << "lavfi"
        << "sine=frequency=440:sample_rate=48000,aformat=sample_fmts=fltp:channel_layouts=stereo" << false
        << false << QSize();
    QTest::newRow("no such input") << "lavfi"
                                   << "nosuchsource=size=10x10" << true << true << QSize();
    QTest::newRow("no such input format") << "nosuchformat"
                                          << "x" << false << true << QSize();
    // The source itself is valid, but the reader is asked for sound and finds only a picture
    // stream, which must be reported as a failure.
    QTest::newRow("no audio in a picture source") << "lavfi"
                                                  << "testsrc2" << false << true << QSize();
}

void TestMediaforgeInput::readerDeliversAnInput()
{
    QFETCH(QString, format);
    QFETCH(QString, url);
    QFETCH(bool, video);
    QFETCH(bool, fails);
    // Guards the values below, which the sinks write while this function polls them in done().
    std::mutex mutex;
    int pictures = 0;
    size_t pictureBytes = 0;
    QSize size(-1, -1);
    long samples = 0;
    int rate = 0;
    int channels = 0;
    // The largest absolute sample of all calls. For the sine it must end within 100 of 4096 /
    // 1.414, about 2896.
    int peak = 0;
    int error = 0;
    InputReader::Sink sink;
    sink.picture = [&](int w, int h, const std::vector<uint8_t>& i420) {
        std::lock_guard<std::mutex> lock(mutex);
        ++pictures;
        size = QSize(w, h);
        pictureBytes = i420.size();
    };
    sink.samples = [&](int r, int c, int count, const int16_t* pcm) {
        std::lock_guard<std::mutex> lock(mutex);
        samples += count;
        rate = r;
        channels = c;
        // count is per channel, so pcm holds count * c values.
        for (int i = 0; i < count * c; ++i)
            peak = std::max(peak, std::abs(int(pcm[i])));
    };
    sink.failed = [&](int e) {
        std::lock_guard<std::mutex> lock(mutex);
        error = e;
    };
    sink.wantedSize = [](int* w, int* h) { *w = 640, *h = 480; }; // ignored by lavfi
    InputReader reader(format.toStdString(), url.toStdString(), video, sink);
    reader.start();
    const auto done = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Whichever comes first ends the wait: an error, five pictures or 9600 samples, which is
        // 0.2 s of sound.
        return error != 0 || pictures >= 5 || samples >= 48000 / 5;
    };
    QTRY_VERIFY_WITH_TIMEOUT(done(), 10000);
    reader.stop();
    // Taken only after stop(): held during that call, it would block a sink that is still
    // delivering.
    std::lock_guard<std::mutex> lock(mutex);
    if (fails) {
        QVERIFY(error < 0);
        // An input that fails must do so before it has delivered anything.
        QCOMPARE(pictures + samples, 0L);
        return;
    }
    QCOMPARE(error, 0);
    if (video) {
        QTEST(size, "size");
        // The planes are packed without padding: 320x240 gives 76800 + 2 * 160 * 120 = 115200
        // bytes.
        QCOMPARE(pictureBytes,
            size_t(size.width() * size.height() + 2 * ((size.width() + 1) / 2) * ((size.height() + 1) / 2)));
    } else {
        QCOMPARE(rate, 48000);
        QCOMPARE(channels, 2);
        // The tone's amplitude is 1/8, spread over two channels at -3 dB.
        QVERIFY2(std::abs(peak - int(32768 / 8 / std::sqrt(2.0))) < 100, qPrintable(QString::number(peak)));
    }
}

void TestMediaforgeInput::engineCapturesFromInputsAndReportsAFailedOne()
{
    DeviceSet devices;
    // The realtime and arealtime filters hold the graphs to the clock, as a device would; without
    // them lavfi delivers as fast as it is read.
    devices.cameras.push_back(
        { "Graph camera", { { 320, 240 } }, 25, "lavfi", "testsrc2=size=320x240:rate=25,realtime" });
    devices.cameras.push_back({ "Broken camera", { { 320, 240 } }, 25, "lavfi", "nosuchsource" });
    devices.microphones.push_back({ "Graph microphone", "lavfi", "sine=sample_rate=44100,arealtime" });
    SetInputDevices(devices);
    // The first round uses the working camera and the second the broken one, each with a new
    // engine and collector.
    for (long camera : { 0L, 1L }) {
        EnginePtr engine = makeEngine();
        QVERIFY(engine);
        EngineCollector events;
        engine->SetEventHandler(&events);
        QCOMPARE(engine->GetVideoDeviceCount(), 2L);
        QCOMPARE(engine->SetVideoDevice(camera), kOk);
        QCOMPARE(engine->SetAudioDevice(0), kOk);
        // There is one microphone, so index 1 is past the end. The refused call must leave
        // microphone 0 chosen, since its sound is checked below.
        QCOMPARE(engine->SetAudioDevice(1), kNoDevice);
        // For the broken camera too, every call up to Run() returns kOk: its failure comes later,
        // as an event.
        QCOMPARE(engine->OpenDevices(1), kOk);
        QCOMPARE(engine->Prepare(), kOk);
        engine->DeliverVideo();
        engine->DeliverAudio();
        QCOMPARE(engine->Run(), kOk);
        const auto ready = [&] {
            std::lock_guard<std::mutex> lock(events.mutex);
            // Sound is awaited in both rounds, so a camera that fails must not stop the
            // microphone. 44100 / 5 = 8820 samples are 0.2 s.
            return events.samples >= 44100 / 5 && (events.indices.size() >= 5 || !events.errors.empty());
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 10000);
        QCOMPARE(engine->Stop(), kOk);
        std::lock_guard<std::mutex> lock(events.mutex);
        QCOMPARE(events.audioRate, 44100L);
        QCOMPARE(events.audioChannels, 1L);
        if (camera == 0) {
            QVERIFY(events.errors.empty());
            QCOMPARE(events.lastWidth, 320L);
            QCOMPARE(events.lastHeight, 240L);
            char path[260] = {};
            QCOMPARE(engine->Snapshot("", path), kOk);
            QFile::remove(QString::fromLocal8Bit(path));
        } else {
            QVERIFY(events.indices.empty());
            // The failure is reported once, not again and again while the sound goes on. The code
            // names the video input as its origin, and the value is the negative error.
            QCOMPARE(int(events.errors.size()), 1);
            QCOMPARE(events.errors[0].first, kErrorVideoInput);
            QVERIFY(events.errors[0].second < 0);
        }
    }
}

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestMediaforgeInput)
#include "tst_mediaforgeinput.moc"
