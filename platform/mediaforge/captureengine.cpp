/*
 * Produces video pictures and audio buffers and hands them to one event handler. A caller selects
 * devices, switches video and audio on, then calls OpenDevices, Prepare and Run in that order,
 * since each checks what the step before has set. Run starts two pacing threads that paint
 * synthetic pictures and tones, and an InputReader for a device with an input format; both routes
 * meet in deliverPicture and deliverSamples. m_mutex guards the settings, and separate mutexes
 * guard the handler, the latest picture, the stop flag and the threads.
 */
#include "platform/mediaforge/captureengine.h"

#include "platform/mediaforge/devicenotifier.h"
#include "platform/mediaforge/devicestore.h"
#include "platform/mediaforge/syntheticdevices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace mediaforge_ns {

namespace {

    // Length of one synthetic buffer and the pace of runAudio: 50 buffers a second.
    constexpr int kAudioBufferMs = 20;

    // Lowest byte first, whatever the machine's own order: 54 in four bytes is 36 00 00 00 in hex.
    void putLe(std::vector<uint8_t>* out, uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out->push_back(uint8_t(value >> (8 * i)));
    }

    uint8_t clampByte(int value)
    {
        return uint8_t(std::min(255, std::max(0, value)));
    }

    // A 24-bit bottom-up BMP of an I420 picture.
    bool writeBmp(const std::string& path, const std::vector<uint8_t>& i420, int width, int height)
    {
        // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16,
        // width 6 needs 18 and gets 20.
        const int rowBytes = (width * 3 + 3) & ~3;
        std::vector<uint8_t> file;
        file.reserve(54 + size_t(rowBytes) * height);
        file.push_back('B');
        file.push_back('M');
        putLe(&file, uint32_t(54 + rowBytes * height), 4);
        putLe(&file, 0, 4);
        putLe(&file, 54, 4);
        putLe(&file, 40, 4);
        putLe(&file, uint32_t(width), 4);
        putLe(&file, uint32_t(height), 4);
        putLe(&file, 1, 2);
        putLe(&file, 24, 2);
        putLe(&file, 0, 4);
        putLe(&file, uint32_t(rowBytes * height), 4);
        putLe(&file, 2835, 4);
        putLe(&file, 2835, 4);
        putLe(&file, 0, 4);
        putLe(&file, 0, 4);
        // Each chroma sample covers two by two pixels, rounded up: a width of 5 has 3 chroma
        // columns. The caller has to supply at least width * height + 2 * cw * ch bytes.
        const int cw = (width + 1) / 2;
        const int ch = (height + 1) / 2;
        const uint8_t* y = i420.data();
        const uint8_t* u = y + size_t(width) * height;
        const uint8_t* v = u + size_t(cw) * ch;
        for (int row = height - 1; row >= 0; --row) {
            for (int col = 0; col < width; ++col) {
                const int c = y[size_t(row) * width + col] - 16;
                const int d = u[size_t(row / 2) * cw + col / 2] - 128;
                const int e = v[size_t(row / 2) * cw + col / 2] - 128;
                // Fixed-point conversion scaled by 256, where adding 128 rounds; the bytes go out
                // as blue, green, red. Luma 16 with neutral chroma gives 0 and 235 gives 65390 >>
                // 8 = 255, while 255 would give 278 and is clamped.
                file.push_back(clampByte((298 * c + 516 * d + 128) >> 8));
                file.push_back(clampByte((298 * c - 100 * d - 208 * e + 128) >> 8));
                file.push_back(clampByte((298 * c + 409 * e + 128) >> 8));
            }
            for (int pad = width * 3; pad < rowBytes; ++pad)
                file.push_back(0);
        }
        // A new file of the user's alone: never one that exists, nor a link someone planted.
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return false;
        size_t done = 0;
        // write may take only part of the data, so the loop goes on from done; a signal is no
        // failure.
        while (done < file.size()) {
            const ssize_t n = ::write(out, file.data() + done, file.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        const bool written = done == file.size();
        // close can report a late write error, so it counts as well; a half-written file is
        // removed.
        if (::close(out) != 0 || !written) {
            ::unlink(path.c_str());
            return false;
        }
        return true;
    }

    // The folder for pictures saved without a name: the user's own (0700) under the temporary
    // folder, which every user may write. Empty when it cannot be made, or when the name is taken
    // by something that is not a folder of this user's alone (another user may have made it first).
    std::string snapshotFolder()
    {
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        if (error)
            return {};
        const std::string folder = (temp / ("mediaforge-" + std::to_string(geteuid()))).string();
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        struct stat status { };
        // lstat does not follow a link, so a link under this name fails the folder test. The mask
        // 077 covers the rights of group and others: 0700 passes, 0755 does not.
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()
            || (status.st_mode & 077) != 0)
            return {};
        return folder;
    }

} // namespace

CaptureEngine::CaptureEngine()
{
    DeviceStore::instance().audioFormat(&m_audioRate, &m_audioChannels);
}

CaptureEngine::~CaptureEngine()
{
    Stop();
}

long CaptureEngine::AddRef()
{
    return ++m_refs;
}

long CaptureEngine::Release()
{
    const long refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

long CaptureEngine::SetEventHandler(IAVCaptureEngineEvent* handler)
{
    // Each delivery holds one of these mutexes during its callback, so after this returns no
    // callback on the old handler is running and it may be destroyed. For the same reason a
    // callback must not call this method.
    std::scoped_lock lock(m_videoHandlerMutex, m_audioHandlerMutex);
    m_handler = handler;
    return kOk;
}

long CaptureEngine::GetVideoDeviceCount()
{
    return long(DeviceStore::instance().cameras().size());
}

long CaptureEngine::GetVideoDeviceName(long index, long size, char* name)
{
    CameraDevice camera;
    if (!name || size <= 0 || !DeviceStore::instance().camera(index, &camera))
        return kNoDevice;
    const size_t length = std::min(camera.name.size(), size_t(size - 1));
    std::memcpy(name, camera.name.data(), length);
    name[length] = '\0';
    return kOk;
}

long CaptureEngine::SetVideoDevice(long index)
{
    CameraDevice camera;
    if (!DeviceStore::instance().camera(index, &camera))
        return kNoDevice;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The device is copied, so m_mode stays within m_camera.modes even when the store changes. The
    // mode starts again at 0 because the old index may not exist in the new list; a failed lookup
    // leaves the old choice in place.
    m_videoDevice = index;
    m_camera = camera;
    m_mode = 0;
    return kOk;
}

long CaptureEngine::SetAudioDevice(long index)
{
    MicrophoneDevice microphone;
    if (!DeviceStore::instance().microphone(index, &microphone))
        return kNoDevice;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_audioDevice = index;
    m_microphone = microphone;
    DeviceStore::instance().audioFormat(&m_audioRate, &m_audioChannels);
    return kOk;
}

long CaptureEngine::GetCaptureSize(uint16_t* width, uint16_t* height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_camera.modes.empty())
        return kNoDevice;
    const SyntheticMode& mode = m_camera.modes[size_t(m_mode)];
    *width = uint16_t(mode.width);
    *height = uint16_t(mode.height);
    return kOk;
}

long CaptureEngine::GetModeCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return long(m_camera.modes.size());
}

long CaptureEngine::GetModeSize(long index, uint16_t* width, uint16_t* height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= long(m_camera.modes.size()))
        return kNoDevice;
    *width = uint16_t(m_camera.modes[size_t(index)].width);
    *height = uint16_t(m_camera.modes[size_t(index)].height);
    return kOk;
}

long CaptureEngine::SetMode(uint16_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Together with the reset in SetVideoDevice this keeps m_mode a valid index wherever modes is
    // not empty.
    if (index >= m_camera.modes.size())
        return kNoDevice;
    m_mode = index;
    return kOk;
}

long CaptureEngine::OpenDevices(long open)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Closing does not end the threads; they run on and deliver nothing until the devices are open
    // again.
    if (!open) {
        m_open = false;
        m_prepared = false;
        return kOk;
    }
    if (m_videoOn && (m_videoDevice < 0 || !DeviceStore::instance().hasCamera(m_camera)))
        return kNoDevice;
    if (m_audioOn && m_audioDevice < 0)
        return kNoDevice;
    if (!m_videoOn && !m_audioOn)
        return kFailed;
    m_open = true;
    RecordOpenedSwitches(
        { m_videoOn, m_audioOn, m_videoOn ? m_videoDevice : -1, m_audioOn ? m_audioDevice : -1 });
    return kOk;
}

long CaptureEngine::EnableVideo(long on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videoOn = on != 0;
    return kOk;
}

long CaptureEngine::EnableAudio(long on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_audioOn = on != 0;
    return kOk;
}

long CaptureEngine::Prepare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open)
        return kFailed;
    m_prepared = true;
    return kOk;
}

// Without this, pictures are still kept for Snapshot but do not reach the handler; audio without
// DeliverAudio is dropped entirely.
long CaptureEngine::DeliverVideo()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deliverVideo = true;
    return kOk;
}

long CaptureEngine::DeliverAudio()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deliverAudio = true;
    return kOk;
}

long CaptureEngine::Run()
{
    CameraDevice camera;
    MicrophoneDevice microphone;
    bool video = false;
    bool audio = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_prepared)
            return kFailed;
        // Copied so that m_mutex is free before the readers and threads start, as their callbacks
        // take it.
        camera = m_camera;
        microphone = m_microphone;
        video = m_videoOn && !camera.inputFormat.empty();
        audio = m_audioOn && !microphone.inputFormat.empty();
    }
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    // Both threads are started even when one kind is off, so the video thread alone tells whether
    // the engine runs. A second Run changes nothing; a new input device takes effect after Stop
    // and Run.
    if (m_videoThread.joinable())
        return kOk;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = false;
    }
    if (video) {
        m_videoReader = makeVideoReader(camera);
        m_videoReader->start();
    }
    if (audio) {
        m_audioReader = makeAudioReader(microphone);
        m_audioReader->start();
    }
    m_videoThread = std::thread([this] { runVideo(); });
    m_audioThread = std::thread([this] { runAudio(); });
    return kOk;
}

// Must be called from outside the callbacks: it joins the threads they run on.
long CaptureEngine::Stop()
{
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    if (!m_videoThread.joinable())
        return kOk;
    {
        // Set under the mutex, or a thread between its check and its sleep would miss the wake-up.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopWake.notify_all();
    m_videoThread.join();
    m_audioThread.join();
    m_videoReader.reset(); // stops and joins its thread
    m_audioReader.reset();
    return kOk;
}

std::unique_ptr<InputReader> CaptureEngine::makeVideoReader(const CameraDevice& camera)
{
    InputReader::Sink sink;
    sink.picture = [this](int width, int height, const std::vector<uint8_t>& picture) {
        deliverPicture(width, height, picture.data(), picture.size());
    };
    sink.failed = [this](int error) { reportError(kErrorVideoInput, error); };
    sink.wantedSize = [this](int* width, int* height) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (size_t(m_mode) < m_camera.modes.size()) {
            *width = m_camera.modes[size_t(m_mode)].width;
            *height = m_camera.modes[size_t(m_mode)].height;
        }
    };
    return std::make_unique<InputReader>(camera.inputFormat, camera.url, true, std::move(sink));
}

std::unique_ptr<InputReader> CaptureEngine::makeAudioReader(const MicrophoneDevice& microphone)
{
    InputReader::Sink sink;
    sink.samples = [this](int rate, int channels, int count, const int16_t* pcm) {
        deliverSamples(rate, channels, count, pcm);
    };
    sink.failed = [this](int error) { reportError(kErrorAudioInput, error); };
    return std::make_unique<InputReader>(microphone.inputFormat, microphone.url, false, std::move(sink));
}

long CaptureEngine::Snapshot(const char* name, char* path)
{
    std::vector<uint8_t> picture;
    int width = 0;
    int height = 0;
    {
        // Picture and size are copied under one lock so they belong together; the slow file write
        // happens outside it.
        std::lock_guard<std::mutex> lock(m_latestMutex);
        picture = m_latest;
        width = m_latestWidth;
        height = m_latestHeight;
    }
    if (!path || picture.empty())
        return kFailed;
    static std::atomic<int> counter { 0 };
    std::string target = name ? name : "";
    if (target.empty()) {
        const std::string folder = snapshotFolder();
        if (folder.empty())
            return kFailed;
        target
            = folder + "/mediaforge-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".bmp";
    }
    // path must have room for 260 bytes: at most 259 characters and the closing zero. A name that
    // exists already fails in writeBmp.
    if (target.size() >= 260 || !writeBmp(target, picture, width, height))
        return kFailed;
    std::memcpy(path, target.c_str(), target.size() + 1);
    return kOk;
}

// True when the time has come, false when the engine stops. A time already past returns at once,
// so a late loop catches up.
bool CaptureEngine::waitUntil(std::chrono::steady_clock::time_point due)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopWake.wait_until(lock, due, [this] { return m_stopping; });
}

void CaptureEngine::runVideo()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int fps = 25;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fps = std::max(1, m_camera.framesPerSecond);
    }
    // Each due time is counted from the start, so rounding and delays do not add up: at 30
    // pictures a second, picture 1 is due at 33333 microseconds and picture 30 at exactly 1000000.
    // The rate was read once, before the loop.
    for (long index = 0; waitUntil(start + std::chrono::microseconds(index * 1000000 / fps)); ++index)
        produceVideo(index);
}

void CaptureEngine::runAudio()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (long index = 0;; ++index) {
        const Clock::time_point due = start + std::chrono::milliseconds(index * kAudioBufferMs);
        if (!waitUntil(due))
            return;
        // A hold delays this buffer but due keeps the planned time, so the recorded delay shows
        // it; the buffers after it follow without a wait until the plan is met again.
        const int hold = TakeSyntheticMicrophoneHold();
        if (hold > 0 && !waitUntil(Clock::now() + std::chrono::milliseconds(hold)))
            return;
        produceAudio(due);
    }
}

void CaptureEngine::produceVideo(long index)
{
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked for each picture, so switching off, closing or losing the camera silences the
        // loop without ending it. A camera with an input format is served by its reader instead.
        if (!m_videoOn || !m_open || m_camera.modes.empty() || !m_camera.inputFormat.empty()
            || !DeviceStore::instance().hasCamera(m_camera))
            return;
        width = m_camera.modes[size_t(m_mode)].width;
        height = m_camera.modes[size_t(m_mode)].height;
    }
    paintSyntheticFrame(index, width, height, &m_frame);
    deliverPicture(width, height, m_frame.data(), m_frame.size());
}

void CaptureEngine::produceAudio(std::chrono::steady_clock::time_point due)
{
    int rate = 0;
    int channels = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_audioOn || !m_open || !m_deliverAudio || !m_microphone.inputFormat.empty())
            return;
        rate = m_audioRate;
        channels = m_audioChannels;
    }
    // At 48000 Hz this is 960 samples, at 44100 Hz 882. m_tonePhase is kept between calls so that
    // the next buffer can go on where this one ended.
    const int count = rate * kAudioBufferMs / 1000;
    paintTone(rate, channels, count, &m_tonePhase, &m_samples);
    deliverSamples(rate, channels, count, m_samples.data(), &due);
}

void CaptureEngine::deliverPicture(int width, int height, const uint8_t* picture, size_t size)
{
    bool deliver = false;
    {
        // m_mutex is let go before the callback, so the handler may call methods that take it,
        // such as GetCaptureSize.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return;
        deliver = m_deliverVideo;
    }
    {
        std::lock_guard<std::mutex> lock(m_latestMutex);
        m_latest.assign(picture, picture + size);
        m_latestWidth = width;
        m_latestHeight = height;
    }
    if (!deliver)
        return;
    std::lock_guard<std::mutex> lock(m_videoHandlerMutex);
    if (m_handler)
        m_handler->OnVideoFrame(nullptr, width, height, picture);
}

void CaptureEngine::deliverSamples(
    int rate, int channels, int count, const int16_t* pcm, const std::chrono::steady_clock::time_point* due)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open || !m_deliverAudio)
            return;
    }
    std::lock_guard<std::mutex> lock(m_audioHandlerMutex);
    if (!m_handler)
        return;
    m_handler->OnAudioSamples(nullptr, rate, channels, count, reinterpret_cast<const unsigned char*>(pcm));
    // Measured when the handler has taken the samples: a handler that is held up itself makes
    // them late as well.
    if (due)
        RecordSyntheticAudioBuffer(*due, std::chrono::steady_clock::now());
}

void CaptureEngine::reportError(long code, long value)
{
    // Takes the mutex of the stream that failed, so an error never overlaps that stream's data
    // callbacks.
    std::lock_guard<std::mutex> lock(code == kErrorVideoInput ? m_videoHandlerMutex : m_audioHandlerMutex);
    if (m_handler)
        m_handler->OnEngineError(code, value, nullptr);
}

long CreateObjectInterface(void** object, long id, long)
{
    if (!object)
        return kFailed;
    *object = nullptr;
    if (id == kCaptureEngine)
        *object = static_cast<IAVCaptureEngine*>(new CaptureEngine);
    else if (id == kDeviceNotifier)
        *object = static_cast<IDeviceNotifier*>(&DeviceNotifier::instance());
    return *object ? kOk : kFailed;
}

} // namespace mediaforge_ns
