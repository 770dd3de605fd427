#pragma once

#include <QObject>
#include <QString>

namespace Windlass {
class Capstan;
}

// One recording of the recorder library: makes the library's object, passes on the pushes that
// the kind of recording wants (0 video and audio, 1 video only, 2 audio only) and releases the
// object when destroyed. No lock of its own: the capture source serialises every call, except
// that a picture push and a sample push may run at the same time, which the recorder takes.
class KxAVRecorder : public QObject {
    Q_OBJECT
public:
    explicit KxAVRecorder(int kind);
    // Adopts recorder (one reference, released by the destructor); for recorders made elsewhere.
    KxAVRecorder(int kind, Windlass::Capstan* recorder);
    ~KxAVRecorder() override;

    int kind() const { return m_kind; }

    // Opens fileName (handed on as UTF-8); 0 x 0 opens an audio-only file. The recorder's result:
    // 0 or a negative FFmpeg error, which is also logged. 0 without a recorder.
    int Open(int width, int height, const QString& fileName);
    // One I420 picture; ignored (0) by an audio-only recording.
    int PushVideo(int width, int height, const unsigned char* data);
    // Interleaved 16-bit samples; ignored (0) by a video-only recording.
    int PushAudio(int sampleRate, int channels, int sampleCount, const unsigned char* data);
    int Start();
    int Pause();
    int Stop();

private:
    Windlass::Capstan* m_recorder = nullptr; // one reference, released by the destructor
    const int m_kind;
};
