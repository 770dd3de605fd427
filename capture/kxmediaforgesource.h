#pragma once

#include "platform/mediaforge/mediaforge.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <shared_mutex>

class KxAVRecorder;
class KxPreviewFrameFeeder;
class QmlVlcVideoSurface;

// One running capture of one camera (or of the microphone alone): the engine's pictures and
// samples go, on the engine's threads and under the mutex, to every recording of this source, and
// a copy of each picture goes to the GUI thread for the preview surfaces. Owned by the capture
// manager; everything but the engine callbacks runs on the GUI thread.
class KxMediaforgeSource : public QObject, public mediaforge_ns::IAVCaptureEngineEvent {
    Q_OBJECT
public:
    KxMediaforgeSource();
    // Stops the engine's callbacks (and waits for a running one) before the recordings, which
    // are finished, and the feeder go.
    ~KxMediaforgeSource() override;

    // kind 0 video and audio, 1 video only, 2 audio only; a device index below 0 selects none.
    // Starts the capture and picks the mode (the first of 800 or more pixels wide unless that is
    // mode 0, else the last). The capture start's result: negative on failure, also logged.
    int Open(int kind, int videoDevice, int audioDevice);
    // 0, or -1 when fileName is being recorded already (then nothing changes).
    int StartRecordVideo(const QString& fileName, bool mainvideo);
    int StartRecordAudio(const QString& fileName);
    // The number of recordings finished and removed: 0 or 1.
    int StopRecordVideo(const QString& fileName);
    int StopRecordAudio(const QString& fileName);
    // Takes the recording of fileName out of this source, still open: no push reaches it any
    // more, and the caller stops it (Stop()) on whatever thread it likes and deletes it. Null
    // when fileName is not being recorded. Its Stop() rewrites the whole file, which takes a
    // long recording about a second: a page must not wait for it.
    std::unique_ptr<KxAVRecorder> TakeRecording(const QString& fileName);
    // No recording and no preview surface.
    bool IsIdle() const;
    void AddSurface(QmlVlcVideoSurface* surface);
    void RemoveSurface(QmlVlcVideoSurface* surface);
    // Saves the latest picture; path gets the file in native separators. The engine's result.
    int SaveCaptureFile(QString* path);
    // Selects the next capture mode (wrapping round); later recordings take its size.
    void NextSolution();
    // The selected mode as "width:height".
    QString SolutionText();
    // The capture size read back when the source was opened.
    double RealWidth() const { return m_width; }
    double RealHeight() const { return m_height; }
    int selectedMode() const { return m_mode; }

    long OnEngineEvent(long code, long value1, long value2, void* context) override;
    long OnEngineError(long code, long value, void* context) override;
    long OnVideoFrame(void* context, long width, long height, const unsigned char* frame) override;
    long OnAudioSamples(
        void* context, long sampleRate, long channels, long sampleCount, const unsigned char* pcm) override;

signals:
    // Engine thread; frame is the picture's own copy (width x height I420).
    void dataReceive(const QByteArray& frame, ulong width, ulong height);
    void audioReceive(long samplerate, long channels, long samples);

private slots:
    void OnDataReceive(const QByteArray& frame, ulong width, ulong height);
    void OnAudioReceive(long samplerate, long channels, long samples);

private:
    int startRecording(const QString& fileName, int kind, bool withVideo);
    int stopRecording(const QString& fileName);
    QString modeText(int mode);

    mediaforge_ns::IAVCaptureEngine* m_engine = nullptr; // one reference, released by the destructor
    std::unique_ptr<KxPreviewFrameFeeder> m_feeder;
    // Guards m_recordings against the engine threads' pushes. Pushes share it, so that samples
    // never wait behind a picture being copied (each recorder takes pictures and samples at the
    // same time); starting, stopping and deleting recordings hold it alone, so no push reaches a
    // recording while it is made, opened, started, stopped or deleted. A standard lock, so that
    // the thread sanitizer sees the locking (Qt's own mutex bypasses the threads library).
    mutable std::shared_mutex m_mutex;
    QMap<QString, KxAVRecorder*> m_recordings; // owned
    quint16 m_width = 320;
    quint16 m_height = 240;
    int m_mode = 0;
};
