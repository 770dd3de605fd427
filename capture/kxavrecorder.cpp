/*
 * Forwards recording calls to one adopted recorder object, answering 0 both when there is no
 * object and when the kind does not want the pushed data, so that a caller can feed pictures and
 * samples to its recordings alike.
 */
#include "capture/kxavrecorder.h"

#include "capstan/capstan.h"
#include "core/kxlogwriter.h"

KxAVRecorder::KxAVRecorder(int kind)
    : KxAVRecorder(kind, CreateCapstan())
{
}

KxAVRecorder::KxAVRecorder(int kind, Windlass::Capstan* recorder)
    : m_recorder(recorder)
    , m_kind(kind)
{
    if (!m_recorder)
        KxLogWriter::instance().write(QStringLiteral("KxAVRecorder::KxAVRecorder, no recorder object"));
}

KxAVRecorder::~KxAVRecorder()
{
    if (m_recorder) {
        m_recorder->Release();
        m_recorder = nullptr;
    }
}

int KxAVRecorder::Open(int width, int height, const QString& fileName)
{
    if (!m_recorder)
        return 0;
    // The UTF-8 copy is a temporary that lives until this statement ends, so the pointer is good
    // only for the length of the call.
    const int result = m_recorder->Open(width, height, fileName.toUtf8().constData());
    if (result < 0)
        KxLogWriter::instance().write(QStringLiteral("KxAVRecorder::Open, %1 (%2x%3) failed: %4")
                                          .arg(fileName)
                                          .arg(width)
                                          .arg(height)
                                          .arg(result));
    return result;
}

int KxAVRecorder::PushVideo(int width, int height, const unsigned char* data)
{
    // Kind 2 drops pictures here, while kinds 0 and 1 pass them on; PushAudio tests for 1 instead.
    if (!m_recorder || m_kind == 2)
        return 0;
    return m_recorder->PushVideoFrame(width, height, data);
}

int KxAVRecorder::PushAudio(int sampleRate, int channels, int sampleCount, const unsigned char* data)
{
    if (!m_recorder || m_kind == 1)
        return 0;
    return m_recorder->PushAudioSamples(sampleRate, channels, sampleCount, data);
}

int KxAVRecorder::Start()
{
    return m_recorder ? m_recorder->Start() : 0;
}

int KxAVRecorder::Pause()
{
    return m_recorder ? m_recorder->Pause() : 0;
}

int KxAVRecorder::Stop()
{
    return m_recorder ? m_recorder->Stop() : 0;
}
