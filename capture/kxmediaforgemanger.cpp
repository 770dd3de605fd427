/*
 * Routes each preview and recording request to the capture source of its device, opening the
 * source at the first request and deleting it once nothing uses it. m_sources holds one source per
 * key, and m_previews remembers which device each surface shows, so that a surface can be moved.
 * Requests that open, use or drop a source run under m_mutex, and the helpers openSource,
 * stopPreviewLocked and dropIfIdle expect it to be held already. The device list stays outside the
 * lock and is rebuilt by listDevices on the manager's own thread.
 */
#include "capture/kxmediaforgemanger.h"

#include "capture/kxavrecorder.h"
#include "capture/kxclipleftovers.h"
#include "capture/kxmediaduration.h"
#include "capture/kxmediaforgesource.h"
#include "core/kxdirhelper.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QDebug>

namespace {

constexpr int kNameBufferSize = 128;
// Device indexes count from 0, so -1 does not clash with a camera's key in m_sources.
constexpr int kAudioOnly = -1;

} // namespace

KxMediaforgeManger::KxMediaforgeManger(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QmlVlcVideoSurface*>();
    // The manager is made once at start-up, before any recording: what lies unfinished in the
    // capture folders now was cut off when the program last ended.
    QStringList untold;
    for (const QString& folder : KxClipLeftovers::captureFolders()) {
        KxClipLeftovers::removeUnfinished(folder);
        untold += KxClipLeftovers::untold(folder);
    }
    m_leftoverNotice = KxClipLeftovers::notice(untold);
    void* object = nullptr;
    mediaforge_ns::CreateObjectInterface(&object, mediaforge_ns::kDeviceNotifier, 0);
    m_notifier = static_cast<mediaforge_ns::IDeviceNotifier*>(object);
    if (m_notifier)
        m_notifier->RegisterObserver(this);
    // Cleared so that the notifier's pointer is not taken for an engine if the next call stores
    // nothing.
    object = nullptr;
    mediaforge_ns::CreateObjectInterface(&object, mediaforge_ns::kCaptureEngine, 0);
    m_engine = static_cast<mediaforge_ns::IAVCaptureEngine*>(object);
    listDevices();
}

KxMediaforgeManger::~KxMediaforgeManger()
{
    if (m_notifier)
        m_notifier->UnregisterObserver(this);
    QMutexLocker lock(&m_mutex);
    // Each source stops its engine and its open recordings as it is destroyed, so this waits for
    // those files to be finished.
    qDeleteAll(m_sources);
    m_sources.clear();
    m_previews.clear();
    if (m_engine)
        m_engine->Release();
}

void KxMediaforgeManger::listDevices()
{
    m_deviceNames.clear();
    if (!m_engine)
        return;
    for (long index = 0; index < m_engine->GetVideoDeviceCount(); ++index) {
        // The zeroed buffer reads as an empty name if the engine writes nothing, and the entry is
        // still appended, so list positions stay equal to device indexes. A name holds at most 127
        // bytes and the terminator.
        char name[kNameBufferSize] = {};
        m_engine->GetVideoDeviceName(index, kNameBufferSize, name);
        name[kNameBufferSize - 1] = '\0';
        m_deviceNames.append(QString::fromUtf8(name));
    }
}

long KxMediaforgeManger::OnDeviceChange(long, long)
{
    // Notifier thread: the list belongs to the GUI thread. The queued call is dropped with this
    // object, and the notifier thread builds nothing the GUI thread later reads.
    QMetaObject::invokeMethod(this, "listDevices", Qt::QueuedConnection);
    return 0;
}

long KxMediaforgeManger::getVideoDeviceCount()
{
    return m_deviceNames.size();
}

QString KxMediaforgeManger::getVideoDeviceName(long index)
{
    return index < 0 || index >= m_deviceNames.size() ? QString() : m_deviceNames.at(int(index));
}

// Returns the source of key, starting capture when there is none yet. A new source has neither
// surface nor recording, so the caller must add one before dropIfIdle runs on that key, or the
// source is deleted again. Key -1 opens kind 2 with no camera chosen; key 1 opens kind 0 with
// camera 1 and audio device 0, so its recordings have sound.
KxMediaforgeSource* KxMediaforgeManger::openSource(int key)
{
    KxMediaforgeSource* source = m_sources.value(key);
    if (source)
        return source;
    source = new KxMediaforgeSource;
    m_sources.insert(key, source);
    if (key == kAudioOnly)
        source->Open(2, -1, 0);
    else
        source->Open(0, key, 0);
    return source;
}

// Run after a surface or recording has been removed. With camera 0 both shown and recorded,
// stopping the preview leaves the source running, and stopping the recording then deletes it. A
// source pointer the caller still holds must not be used afterwards.
void KxMediaforgeManger::dropIfIdle(int key)
{
    KxMediaforgeSource* source = m_sources.value(key);
    if (source && source->IsIdle()) {
        m_sources.remove(key);
        delete source;
    }
}

void KxMediaforgeManger::stopPreviewLocked(int deviceindex, QmlVlcVideoSurface* surface)
{
    if (KxMediaforgeSource* source = m_sources.value(deviceindex)) {
        source->RemoveSurface(surface);
        dropIfIdle(deviceindex);
    }
    m_previews.remove(surface);
}

long KxMediaforgeManger::previewVideo(int deviceindex, QmlVlcVideoSurface* surface)
{
    QMutexLocker lock(&m_mutex);
    const auto shown = m_previews.constFind(surface);
    // A surface already in use leaves its old source first, otherwise two cameras could draw on
    // it. The device number is passed by value, so it outlasts the map entry that the call
    // removes.
    if (shown != m_previews.constEnd())
        stopPreviewLocked(shown.value(), surface);
    openSource(deviceindex)->AddSurface(surface);
    m_previews.insert(surface, deviceindex);
    return 0;
}

long KxMediaforgeManger::stopPreviewVideo(int deviceindex, QmlVlcVideoSurface* surface)
{
    QMutexLocker lock(&m_mutex);
    stopPreviewLocked(deviceindex, surface);
    return 0;
}

QString KxMediaforgeManger::getVideoSaveFilePath()
{
    return KxDirHelper::tempVideoFile();
}

QString KxMediaforgeManger::getAudioSaveFilePath()
{
    return KxDirHelper::tempAudioFile();
}

long KxMediaforgeManger::startRecordVideo(int deviceindex, const QString& filename, bool mainvideo)
{
    QMutexLocker lock(&m_mutex);
    return openSource(deviceindex)->StartRecordVideo(filename, mainvideo);
}

long KxMediaforgeManger::startRecordVideo(int deviceindex, const QString& filename)
{
    return startRecordVideo(deviceindex, filename, false);
}

long KxMediaforgeManger::stopRecord(int deviceindex, const QString& filename)
{
    QMutexLocker lock(&m_mutex);
    if (KxMediaforgeSource* source = m_sources.value(deviceindex)) {
        source->StopRecordVideo(filename);
        dropIfIdle(deviceindex);
    }
    return 0;
}

std::unique_ptr<KxAVRecorder> KxMediaforgeManger::takeRecording(int deviceindex, const QString& filename)
{
    QMutexLocker lock(&m_mutex);
    KxMediaforgeSource* source = m_sources.value(deviceindex);
    if (!source)
        return nullptr;
    std::unique_ptr<KxAVRecorder> recorder = source->TakeRecording(filename);
    // The recorder is out of the source's map by now, so the source may be deleted here while the
    // recording stays open in the caller's hands.
    dropIfIdle(deviceindex);
    return recorder;
}

long KxMediaforgeManger::startRecordAudio(const QString& filename)
{
    QMutexLocker lock(&m_mutex);
    return openSource(kAudioOnly)->StartRecordAudio(filename);
}

long KxMediaforgeManger::stopRecordAudio(const QString& filename)
{
    QMutexLocker lock(&m_mutex);
    if (KxMediaforgeSource* source = m_sources.value(kAudioOnly)) {
        source->StopRecordAudio(filename);
        dropIfIdle(kAudioOnly);
    }
    return 0;
}

QString KxMediaforgeManger::savecapturefile(int deviceindex)
{
    QMutexLocker lock(&m_mutex);
    KxMediaforgeSource* source = m_sources.value(deviceindex);
    QString path;
    if (!source || source->SaveCaptureFile(&path) < 0)
        return QString();
    return path;
}

long KxMediaforgeManger::changeVideoSourceSolution(int deviceindex)
{
    QMutexLocker lock(&m_mutex);
    if (KxMediaforgeSource* source = m_sources.value(deviceindex))
        source->NextSolution();
    return 0;
}

QString KxMediaforgeManger::getVideoSourceSolution(int deviceindex)
{
    QMutexLocker lock(&m_mutex);
    KxMediaforgeSource* source = m_sources.value(deviceindex);
    return source ? source->SolutionText() : QString();
}

double KxMediaforgeManger::getVideoRealWidth(int deviceindex)
{
    QMutexLocker lock(&m_mutex);
    KxMediaforgeSource* source = m_sources.value(deviceindex);
    const double width = source ? source->RealWidth() : 0.0;
    qDebug() << "KxMediaforgeManger::getVideoRealWidth" << deviceindex << width;
    return width;
}

double KxMediaforgeManger::getVideoRealHeight(int deviceindex)
{
    QMutexLocker lock(&m_mutex);
    KxMediaforgeSource* source = m_sources.value(deviceindex);
    const double height = source ? source->RealHeight() : 0.0;
    qDebug() << "KxMediaforgeManger::getVideoRealHeight" << deviceindex << height;
    return height;
}

double KxMediaforgeManger::getMediaDuration(const QString& filename)
{
    // Needs no lock: only the file is read, and no source is touched.
    return KxMediaDuration::seconds(filename);
}
