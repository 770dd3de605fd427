/*
 * Holds the process-wide device set and produces and measures the synthetic media that tests rely
 * on. The text parser turns a camera description into modes, DeviceStore keeps the resulting
 * devices under its mutex, and each change to the set is posted to the notifier after that mutex
 * is released. The painter writes a running index into each picture that SyntheticFrameIndex can
 * read back, so both must share one band geometry. Lateness figures, the microphone hold and the
 * last opened switches are process-wide state that engines write and tests read.
 */
#include "platform/mediaforge/devicenotifier.h"
#include "platform/mediaforge/devicestore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace mediaforge_ns {

namespace {

    constexpr int kIndexBits = 24;

    // The height of the band of index cells across the top of a picture; the painter and the reader
    // of the index must agree on it.
    int indexBandHeight(int height)
    {
        // A height of 480 gives a band of 60 rows; below 128 the minimum of 16 applies.
        return std::max(16, height / 8);
    }

    // Accepts exactly two decimal numbers around the first 'x', each from 2 to 4096. The first
    // number must end at the 'x' and the second at the end of the text, so "640x480p" fails.
    // Without digits strtol yields 0, which the lower bound rejects. The mode is written only on
    // success.
    bool parseSize(const std::string& text, SyntheticMode* mode)
    {
        const auto x = text.find('x');
        if (x == std::string::npos)
            return false;
        char* end = nullptr;
        const long w = std::strtol(text.c_str(), &end, 10);
        if (end != text.c_str() + x)
            return false;
        const long h = std::strtol(text.c_str() + x + 1, &end, 10);
        if (*end != '\0' || w < 2 || h < 2 || w > 4096 || h > 4096)
            return false;
        mode->width = int(w);
        mode->height = int(h);
        return true;
    }

    // A separator at the end adds no empty part, but one in the middle does: "a,b," gives two
    // parts and "a,,b" three. Empty text gives none.
    std::vector<std::string> split(const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::stringstream stream(text);
        std::string part;
        while (std::getline(stream, part, separator))
            parts.push_back(part);
        return parts;
    }

} // namespace

bool ParseSyntheticCameras(const std::string& text, std::vector<SyntheticCamera>* out)
{
    // Collected locally and copied out at the end, so a bad entry late in the text leaves the
    // caller's list as it was.
    std::vector<SyntheticCamera> cameras;
    for (const std::string& entry : split(text, ';')) {
        if (entry.empty())
            continue;
        // The last '=' separates name from modes, so a name may contain one itself: "a=b=640x480"
        // is a camera called "a=b".
        const auto equals = entry.rfind('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        SyntheticCamera camera;
        camera.name = entry.substr(0, equals);
        std::string modes = entry.substr(equals + 1);
        const auto at = modes.find('@');
        if (at != std::string::npos) {
            camera.framesPerSecond = std::atoi(modes.c_str() + at + 1);
            if (camera.framesPerSecond < 1 || camera.framesPerSecond > 120)
                return false;
            // Cuts the rate off, so that the last size ends in a digit as parseSize demands.
            modes.resize(at);
        }
        for (const std::string& size : split(modes, ',')) {
            SyntheticMode mode;
            if (!parseSize(size, &mode))
                return false;
            camera.modes.push_back(mode);
        }
        if (camera.modes.empty())
            return false;
        cameras.push_back(camera);
    }
    *out = cameras;
    return true;
}

DeviceStore& DeviceStore::instance()
{
    static DeviceStore store;
    return store;
}

DeviceStore::DeviceStore()
{
    // Real devices are looked for only when no synthetic set is asked for.
    const char* cameras = std::getenv("MEDIAFORGE_SYNTHETIC");
    // Whether the variable exists decides, not its text: even when set to nothing it keeps
    // ProbeInputDevices from being called.
    m_devices = ChooseDevices(
        cameras, std::getenv("MEDIAFORGE_SYNTHETIC_AUDIO"), cameras ? DeviceSet {} : ProbeInputDevices());
}

std::vector<CameraDevice> DeviceStore::cameras() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.cameras;
}

bool DeviceStore::camera(long index, CameraDevice* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= long(m_devices.cameras.size()))
        return false;
    *out = m_devices.cameras[size_t(index)];
    return true;
}

bool DeviceStore::microphone(long index, MicrophoneDevice* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= long(m_devices.microphones.size()))
        return false;
    *out = m_devices.microphones[size_t(index)];
    return true;
}

// Compares identity rather than index, since removing a camera moves the later ones down. Modes
// play no part in the match.
bool DeviceStore::hasCamera(const CameraDevice& camera) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CameraDevice& present : m_devices.cameras) {
        if (present.name == camera.name && present.inputFormat == camera.inputFormat
            && present.url == camera.url)
            return true;
    }
    return false;
}

void DeviceStore::audioFormat(int* rate, int* channels) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *rate = m_devices.audioRate;
    *channels = m_devices.audioChannels;
}

void DeviceStore::set(const DeviceSet& devices)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices = devices;
    }
    // Posted outside the block above, so the notifier is never entered with the store's mutex
    // held. One "video added" event stands for the whole replacement, whatever it changed.
    DeviceNotifier::instance().post(1, 1);
}

void DeviceStore::add(const CameraDevice& camera)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices.cameras.push_back(camera);
    }
    DeviceNotifier::instance().post(1, 1);
}

bool DeviceStore::remove(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& cameras = m_devices.cameras;
        const auto it = std::find_if(
            cameras.begin(), cameras.end(), [&](const CameraDevice& c) { return c.name == name; });
        // An unknown name returns here, before any event is posted.
        if (it == cameras.end())
            return false;
        cameras.erase(it);
    }
    DeviceNotifier::instance().post(1, 0);
    return true;
}

// Lays out the three planes of an I420 picture back to back, rounding chroma up for odd sizes: 5 x
// 3 takes 15 + 2 * (3 * 2) = 27 bytes. Below the band a brightness ramp moves by 4 pixels per
// index, so successive pictures differ visibly.
void paintSyntheticFrame(long index, int width, int height, std::vector<uint8_t>* out)
{
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    out->resize(size_t(width) * height + 2 * size_t(chromaWidth) * chromaHeight);
    uint8_t* y = out->data();
    uint8_t* u = y + size_t(width) * height;
    uint8_t* v = u + size_t(chromaWidth) * chromaHeight;
    const int band = indexBandHeight(height);
    const int cell = width / kIndexBits;
    const int shift = int(index * 4 % width);
    for (int row = 0; row < height; ++row) {
        uint8_t* line = y + size_t(row) * width;
        for (int col = 0; col < width; ++col) {
            // At width 640 a cell is 26 pixels, so the cells fill 624 columns and the ramp takes
            // the last 16. Below width 24 the cell is 0 and the column test fails first, which
            // keeps the division by cell from running.
            if (row < band && col < cell * kIndexBits)
                line[col] = ((index >> (col / cell)) & 1) ? 235 : 16;
            else
                line[col] = uint8_t(40 + ((col + shift) % width) * 170 / width);
        }
    }
    for (int row = 0; row < chromaHeight; ++row) {
        for (int col = 0; col < chromaWidth; ++col) {
            // Neutral chroma keeps the index cells black and white. Each chroma row covers two
            // luma rows, hence the doubling.
            const bool inBand = row * 2 < band;
            u[size_t(row) * chromaWidth + col] = inBand ? 128 : uint8_t(64 + row * 128 / chromaHeight);
            v[size_t(row) * chromaWidth + col] = inBand ? 128 : uint8_t(192 - col * 128 / chromaWidth);
        }
    }
}

// The phase counts the sample frames played so far and is advanced by the caller's count, so the
// next buffer continues the sine where this one ended, without a click. Every channel gets the
// same value.
void paintTone(int rate, int channels, int sampleCount, int64_t* phase, std::vector<int16_t>* out)
{
    out->resize(size_t(sampleCount) * channels);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = double(*phase + i) / rate;
        const auto value = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
        for (int c = 0; c < channels; ++c)
            (*out)[size_t(i) * channels + c] = value;
    }
    *phase += sampleCount;
}

namespace {

    // Every buffer's lateness since the last reset (50 a second: a long benchmark keeps a few
    // hundred kilobytes), and the largest of them.
    struct Lateness {
        std::mutex mutex;
        std::vector<long long> each;
        long long largest = 0;
        std::chrono::steady_clock::time_point lastDue;
    };

    Lateness& audioLateness()
    {
        static Lateness lateness;
        return lateness;
    }

    std::atomic<int>& microphoneHold()
    {
        static std::atomic<int> ms { 0 };
        return ms;
    }

} // namespace

long long SyntheticAudioLatenessUs()
{
    Lateness& lateness = audioLateness();
    std::lock_guard<std::mutex> lock(lateness.mutex);
    return lateness.largest;
}

// Strictly greater: a buffer exactly thresholdUs late is not counted.
long long SyntheticAudioBuffersLate(long long thresholdUs)
{
    Lateness& lateness = audioLateness();
    std::lock_guard<std::mutex> lock(lateness.mutex);
    return std::count_if(
        lateness.each.begin(), lateness.each.end(), [thresholdUs](long long us) { return us > thresholdUs; });
}

// The last due time is kept, so SyntheticAudioLastDue does not go back to the epoch after a reset.
void ResetSyntheticAudioLateness()
{
    Lateness& lateness = audioLateness();
    std::lock_guard<std::mutex> lock(lateness.mutex);
    lateness.each.clear();
    lateness.largest = 0;
}

std::chrono::steady_clock::time_point SyntheticAudioLastDue()
{
    Lateness& lateness = audioLateness();
    std::lock_guard<std::mutex> lock(lateness.mutex);
    return lateness.lastDue;
}

void RecordSyntheticAudioBuffer(
    std::chrono::steady_clock::time_point due, std::chrono::steady_clock::time_point taken)
{
    // Negative when a buffer was taken before it was due. Such a value is stored but cannot lower
    // the largest, which starts at 0.
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(taken - due).count();
    Lateness& lateness = audioLateness();
    std::lock_guard<std::mutex> lock(lateness.mutex);
    lateness.each.push_back(us);
    lateness.largest = std::max(lateness.largest, us);
    // Updated under the same lock as the counts, so whoever sees this due time also finds its
    // buffer counted. The maximum keeps it from going backwards when several engines report out of
    // order.
    lateness.lastDue = std::max(lateness.lastDue, due);
}

void HoldSyntheticMicrophone(int ms)
{
    // Replaces a hold nobody has taken yet rather than adding to it; a negative value clears it.
    microphoneHold() = std::max(0, ms);
}

int TakeSyntheticMicrophoneHold()
{
    // Reads and clears in one atomic step, so two engines asking at once cannot both get the same
    // hold.
    return microphoneHold().exchange(0);
}

void SetSyntheticDevices(const SyntheticSetup& setup)
{
    DeviceStore::instance().set(SyntheticDeviceSet(setup));
}
void AddSyntheticCamera(const SyntheticCamera& camera)
{
    DeviceStore::instance().add(SyntheticCameraDevice(camera));
}
bool RemoveSyntheticCamera(const std::string& name)
{
    return DeviceStore::instance().remove(name);
}

namespace {

    std::mutex& switchesMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    EngineSwitches& openedSwitches()
    {
        static EngineSwitches switches;
        return switches;
    }

} // namespace

void RecordOpenedSwitches(const EngineSwitches& switches)
{
    std::lock_guard<std::mutex> lock(switchesMutex());
    openedSwitches() = switches;
}

void RecordOpenedSwitchesForTesting(const EngineSwitches& switches)
{
    RecordOpenedSwitches(switches);
}

EngineSwitches LastOpenedSwitches()
{
    std::lock_guard<std::mutex> lock(switchesMutex());
    return openedSwitches();
}

// Averages the middle of each cell and compares it with 125, about halfway between the painted 16
// and 235. At 640 x 480 that is rows 15 to 44 and 13 columns per cell. Only the low 24 bits are
// painted, so picture 16777216 reads as 0 again.
long SyntheticFrameIndex(const unsigned char* luma, int width, int height)
{
    // Twice the cell count makes a cell at least 2 pixels wide, which leaves one column to sample;
    // with a narrower cell there would be none.
    if (!luma || width < 2 * kIndexBits || height < 16)
        return -1;
    const int band = indexBandHeight(height);
    const int cell = width / kIndexBits;
    long index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        // The centre of the cell: compression smears its edges.
        int sum = 0;
        int count = 0;
        for (int row = band / 4; row < band * 3 / 4; ++row) {
            for (int col = bit * cell + cell / 4; col < bit * cell + cell * 3 / 4; ++col) {
                sum += luma[size_t(row) * width + col];
                ++count;
            }
        }
        if (count && sum / count > 125)
            index |= 1L << bit;
    }
    return index;
}

} // namespace mediaforge_ns
