/*
 * Runs one capture engine and hands its pictures and samples on by two paths. The engine's
 * callbacks push data straight into the recordings, while a copy of each picture goes through a
 * queued signal to the preview feeder, which the callbacks do not touch directly. m_mutex guards
 * m_recordings: callbacks share it, so a picture and a sample can be pushed at once, and starting,
 * stopping or taking a recording needs it alone, so no recorder disappears during a push. Open
 * comes before recording, since it picks the mode whose size the file gets.
 */
#include "capture/kxmediaforgesource.h"

#include "capture/kxavrecorder.h"
#include "capture/kxpreviewframefeeder.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

constexpr int kPathBufferSize = 260;

} // namespace

KxMediaforgeSource::KxMediaforgeSource()
    : m_feeder(std::make_unique<KxPreviewFrameFeeder>())
{
    connect(this, &KxMediaforgeSource::dataReceive, this, &KxMediaforgeSource::OnDataReceive,
        Qt::QueuedConnection);
    connect(this, &KxMediaforgeSource::audioReceive, this, &KxMediaforgeSource::OnAudioReceive,
        Qt::QueuedConnection);
    void* object = nullptr;
    mediaforge_ns::CreateObjectInterface(&object, mediaforge_ns::kCaptureEngine, 0);
    m_engine = static_cast<mediaforge_ns::IAVCaptureEngine*>(object);
    if (m_engine)
        m_engine->SetEventHandler(this);
    else
        KxLogWriter::instance().write(
            QStringLiteral("KxMediaforgeSource::KxMediaforgeSource, no capture engine"));
}

KxMediaforgeSource::~KxMediaforgeSource()
{
    disconnect(this, nullptr, this, nullptr);
    // Without our mutex: a callback that is running may be waiting for it.
    if (m_engine) {
        m_engine->SetEventHandler(nullptr);
        m_engine->Stop();
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        for (KxAVRecorder* recorder : qAsConst(m_recordings)) {
            recorder->Stop();
            delete recorder;
        }
        m_recordings.clear();
    }
    m_feeder.reset();
    if (m_engine)
        m_engine->Release();
}

int KxMediaforgeSource::Open(int kind, int videoDevice, int audioDevice)
{
    if (!m_engine)
        return mediaforge_ns::kFailed;
    // Kind 0 captures both, 1 video only and 2 audio only; a device number below 0 selects no
    // device.
    m_engine->EnableVideo(kind == 2 ? 0 : 1);
    m_engine->EnableAudio(kind == 1 ? 0 : 1);
    if (videoDevice >= 0)
        m_engine->SetVideoDevice(videoDevice);
    if (audioDevice >= 0)
        m_engine->SetAudioDevice(audioDevice);

    // Each step runs only if the one before it succeeded, so the first negative result ends the
    // sequence and is what the caller gets.
    int result = int(m_engine->OpenDevices(1));
    if (result >= 0) {
        result = int(m_engine->Prepare());
        if (result >= 0) {
            m_engine->DeliverVideo();
            m_engine->DeliverAudio();
            result = int(m_engine->Run());
        }
    }
    if (result < 0)
        KxLogWriter::instance().write(
            QStringLiteral("KxMediaforgeSource::Open, capture of kind %1 on video %2, audio %3 "
                           "failed to start: %4")
                .arg(kind)
                .arg(videoDevice)
                .arg(audioDevice)
                .arg(result));

    const long count = m_engine->GetModeCount();
    if (count > 0) {
        int chosen = -1;
        // Looks for the first mode at least 800 wide: widths 640, 1280 and 1920 give mode 1. When
        // none is that wide, as with 320 and 640, the last mode is used.
        for (long mode = 0; mode < count; ++mode) {
            quint16 w = 0;
            quint16 h = 0;
            if (m_engine->GetModeSize(mode, &w, &h) < 0)
                break;
            if (w >= 800) {
                chosen = int(mode);
                break;
            }
        }
        if (chosen <= 0)
            chosen = int(count - 1);
        m_mode = chosen;
        m_engine->SetMode(quint16(chosen));
        m_engine->GetCaptureSize(&m_width, &m_height);
    }
    return result;
}

int KxMediaforgeSource::startRecording(const QString& fileName, int kind, bool withVideo)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    if (m_recordings.contains(fileName))
        return -1;
    auto* recorder = new KxAVRecorder(kind);
    m_recordings.insert(fileName, recorder);
    quint16 w = 0;
    quint16 h = 0;
    // An audio recording keeps both at 0, which the recorder's Open takes as an audio-only file.
    if (withVideo && m_engine)
        m_engine->GetModeSize(m_mode, &w, &h);
    // Open and Start run under the exclusive lock, so no push reaches the recorder before both
    // have run. Their results are not passed on: 0 from this method says only that the name was
    // free.
    recorder->Open(w, h, fileName);
    recorder->Start();
    return 0;
}

int KxMediaforgeSource::StartRecordVideo(const QString& fileName, bool mainvideo)
{
    Q_UNUSED(mainvideo)
    return startRecording(fileName, 0, true);
}

int KxMediaforgeSource::StartRecordAudio(const QString& fileName)
{
    return startRecording(fileName, 2, false);
}

int KxMediaforgeSource::stopRecording(const QString& fileName)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    KxAVRecorder* recorder = m_recordings.take(fileName);
    if (!recorder)
        return 0;
    // The lock is held until Stop returns, so the callbacks wait meanwhile; TakeRecording lets a
    // caller do this part outside the lock.
    recorder->Stop();
    delete recorder;
    return 1;
}

std::unique_ptr<KxAVRecorder> KxMediaforgeSource::TakeRecording(const QString& fileName)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // An unknown name gives null. Once the recorder is out of the map no callback can find it, so
    // the caller may stop it without this lock.
    return std::unique_ptr<KxAVRecorder>(m_recordings.take(fileName));
}

int KxMediaforgeSource::StopRecordVideo(const QString& fileName)
{
    return stopRecording(fileName);
}

int KxMediaforgeSource::StopRecordAudio(const QString& fileName)
{
    return stopRecording(fileName);
}

bool KxMediaforgeSource::IsIdle() const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_recordings.isEmpty() && m_feeder->surfaceCount() == 0;
}

void KxMediaforgeSource::AddSurface(QmlVlcVideoSurface* surface)
{
    m_feeder->addSurface(surface);
}

void KxMediaforgeSource::RemoveSurface(QmlVlcVideoSurface* surface)
{
    m_feeder->removeSurface(surface);
}

int KxMediaforgeSource::SaveCaptureFile(QString* path)
{
    if (!m_engine)
        return mediaforge_ns::kFailed;
    // Into the program's own folder (0700), not the engine's default in the temporary folder
    // every user shares; the engine creates the file anew, the user's alone.
    const QByteArray name = QFile::encodeName(
        KxDirHelper::tempImageDir() + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".bmp");
    char buffer[kPathBufferSize] = {};
    const int result = int(m_engine->Snapshot(name.constData(), buffer));
    if (result >= 0 && path) {
        // The path comes from the engine's answer in buffer, not from name; the last byte is set
        // to zero so that the text ends within the array.
        buffer[kPathBufferSize - 1] = '\0';
        *path = QDir::toNativeSeparators(QString::fromLocal8Bit(buffer));
    }
    return result;
}

void KxMediaforgeSource::NextSolution()
{
    if (!m_engine)
        return;
    const long count = m_engine->GetModeCount();
    if (count <= 0)
        return;
    // Steps through the modes in a circle: of 3 modes, 0 is followed by 1, 1 by 2 and 2 by 0.
    m_mode = m_mode + 1 >= count ? 0 : m_mode + 1;
    m_engine->SetMode(quint16(m_mode));
}

QString KxMediaforgeSource::modeText(int mode)
{
    quint16 w = 0;
    quint16 h = 0;
    if (m_engine)
        m_engine->GetModeSize(mode, &w, &h);
    return QStringLiteral("%1:%2").arg(w).arg(h);
}

QString KxMediaforgeSource::SolutionText()
{
    return modeText(m_mode);
}

long KxMediaforgeSource::OnEngineEvent(long, long, long, void*)
{
    return 0;
}

long KxMediaforgeSource::OnEngineError(long, long, void*)
{
    return 0;
}

long KxMediaforgeSource::OnVideoFrame(void*, long width, long height, const unsigned char* frame)
{
    if (!frame || width <= 0 || height <= 0)
        return 0;
    // A full-size Y plane plus two colour planes with halved sides, rounded up: 640 x 480 gives
    // 307200 + 2 * 320 * 240 = 460800 bytes, and 5 x 3 gives 15 + 2 * 3 * 2 = 27. The frame must
    // hold that many, in rows without padding.
    const int size = int(width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2));
    // QByteArray makes a deep copy, which the queued slot needs because it may run after this
    // callback has returned.
    emit dataReceive(QByteArray(reinterpret_cast<const char*>(frame), size), ulong(width), ulong(height));
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    for (KxAVRecorder* recorder : qAsConst(m_recordings))
        recorder->PushVideo(int(width), int(height), frame);
    return 0;
}

long KxMediaforgeSource::OnAudioSamples(
    void*, long sampleRate, long channels, long sampleCount, const unsigned char* pcm)
{
    emit audioReceive(sampleRate, channels, sampleCount);
    if (!pcm)
        return 0;
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    for (KxAVRecorder* recorder : qAsConst(m_recordings))
        recorder->PushAudio(int(sampleRate), int(channels), int(sampleCount), pcm);
    return 0;
}

void KxMediaforgeSource::OnDataReceive(const QByteArray& frame, ulong width, ulong height)
{
    // The sides are narrowed to 16 bits, so they arrive unchanged only up to 65535.
    m_feeder->pushFrame(
        reinterpret_cast<const unsigned char*>(frame.constData()), quint16(width), quint16(height));
}

void KxMediaforgeSource::OnAudioReceive(long, long, long) { }
