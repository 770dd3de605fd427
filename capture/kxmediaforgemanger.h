#pragma once

#include "platform/mediaforge/mediaforge.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class KxAVRecorder;

class KxMediaforgeSource;
class QmlVlcVideoSurface;

// The QML interface's entry to cameras and microphones, published as "mediaforge": the device
// list, the camera previews and the recording of clips into temporary MP4 files. One capture
// source per device in use (key -1: the microphone alone), deleted when it has neither a preview
// nor a recording. GUI thread only; the device notifier's callback only posts a re-listing.
class KxMediaforgeManger : public QObject, public mediaforge_ns::IDeviceEventObserver {
    Q_OBJECT
    // Recordings an earlier run left that cannot be recovered, and where they are, told at the
    // first start that finds them (see KxClipLeftovers); empty when there are none.
    Q_PROPERTY(QString leftoverNotice READ leftoverNotice CONSTANT)
public:
    explicit KxMediaforgeManger(QObject* parent = nullptr);
    // Leaves the device notifier first, so no device change reaches a destroyed manager.
    ~KxMediaforgeManger() override;

    // Number of video capture devices.
    Q_INVOKABLE long getVideoDeviceCount();
    // The device's name, or "" when index < 0 or index >= count.
    Q_INVOKABLE QString getVideoDeviceName(long index);
    // Shows deviceindex on surface (a surface shows one device at a time). 0.
    Q_INVOKABLE long previewVideo(int deviceindex, QmlVlcVideoSurface* surface);
    Q_INVOKABLE long stopPreviewVideo(int deviceindex, QmlVlcVideoSurface* surface);
    // New temporary recording paths (native separators).
    Q_INVOKABLE QString getVideoSaveFilePath();
    Q_INVOKABLE QString getAudioSaveFilePath();
    // 0, or -1 when deviceindex records filename already.
    Q_INVOKABLE long startRecordVideo(int deviceindex, const QString& filename, bool mainvideo);
    Q_INVOKABLE long startRecordVideo(int deviceindex, const QString& filename);
    Q_INVOKABLE long stopRecord(int deviceindex, const QString& filename);
    // Takes the recording of filename by deviceindex away from its source, still open, for the
    // caller to stop (Stop(), on any thread: it rewrites the whole file) and delete; the source
    // goes when it is idle then. Null when deviceindex does not record filename.
    std::unique_ptr<KxAVRecorder> takeRecording(int deviceindex, const QString& filename);
    Q_INVOKABLE long startRecordAudio(const QString& filename);
    Q_INVOKABLE long stopRecordAudio(const QString& filename);
    // The saved picture's path (native separators), or "".
    Q_INVOKABLE QString savecapturefile(int deviceindex);
    Q_INVOKABLE long changeVideoSourceSolution(int deviceindex);
    // "width:height" of the selected mode, or "" without a source.
    Q_INVOKABLE QString getVideoSourceSolution(int deviceindex);
    Q_INVOKABLE double getVideoRealWidth(int deviceindex);
    Q_INVOKABLE double getVideoRealHeight(int deviceindex);
    // The length in seconds that a finished recording (or any media file) itself records, for
    // the clip lists; -1 when the file is missing or no readable media file.
    Q_INVOKABLE double getMediaDuration(const QString& filename);

    long OnDeviceChange(long kind, long change) override;
    QString leftoverNotice() const { return m_leftoverNotice; }

private slots:
    void listDevices();

private:
    KxMediaforgeSource* openSource(int key); // m_mutex held
    void stopPreviewLocked(int deviceindex, QmlVlcVideoSurface* surface);
    void dropIfIdle(int key); // m_mutex held

    mediaforge_ns::IDeviceNotifier* m_notifier = nullptr; // process-wide, never released
    mediaforge_ns::IAVCaptureEngine* m_engine = nullptr; // one reference, released by the destructor
    QMap<int, KxMediaforgeSource*> m_sources; // owned
    QMap<QmlVlcVideoSurface*, int> m_previews; // borrowed surfaces
    QStringList m_deviceNames;
    QString m_leftoverNotice;
    QMutex m_mutex;
};
