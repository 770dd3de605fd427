// Records 60 s (or the seconds given as the first argument) of pre-made 1280x720 I420 pictures
// (30 a second, as a camera delivers them) and 48 kHz mono samples (20 ms at a time) at 640x480
// through a recorder in real time, then encodes the same pictures and samples with the ffmpeg
// command (libx264 zerolatency, native AAC, the same sizes, rates and quantiser bounds), and
// prints CPU time per recorded second of both, the clock ticks that came late, and memory.
//
// Run by hand: cmake --build build --target bench

#include "capstan/capstan_implement.h"
#include "capstan/systemclocksource.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 15; // distinct pictures, pushed in turn
constexpr int kRate = 48000;
// 48000 / 50 = 960 samples, which is 20 ms of sound.
constexpr int kAudioChunk = kRate / 50;

// Wraps the system clock source and measures how late each tick starts against its due time.
class MeasuringClockSource : public Windlass::ClockSource {
public:
    struct Stats {
        long ticks = 0;
        long late = 0; // started more than half an interval after their due time
        uint32_t worstMs = 0;
    };

    uint32_t tickCountMs() override { return m_system.tickCountMs(); }
    std::unique_ptr<Timer> startPeriodic(uint32_t intervalMs, TickFunction onTick) override
    {
        // The recorder's tick function is wrapped, not replaced: lateness is noted first, then the
        // tick runs with its due time unchanged.
        return m_system.startPeriodic(intervalMs, [this, intervalMs, onTick](uint32_t dueMs) {
            // Unsigned subtraction stays right when the millisecond counter wraps: due at
            // 4294967290 and started at 5 gives 11.
            const uint32_t lateMs = m_system.tickCountMs() - dueMs;
            {
                // The lock covers only the figures and is released before onTick, so a long tick
                // holds up neither stats() nor another timer's count.
                std::lock_guard<std::mutex> lock(m_lock);
                Stats& stats = m_stats[intervalMs];
                ++stats.ticks;
                if (lateMs > intervalMs / 2)
                    ++stats.late;
                stats.worstMs = std::max(stats.worstMs, lateMs);
            }
            onTick(dueMs);
        });
    }
    // Returns a copy taken under the lock. An interval that never ticked yields zeros.
    Stats stats(uint32_t intervalMs)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stats[intervalMs];
    }

private:
    Windlass::SystemClockSource& m_system = Windlass::SystemClockSource::instance();
    std::mutex m_lock;
    // Keyed by interval in milliseconds and guarded by m_lock; timers with the same interval share
    // one entry.
    std::map<uint32_t, Stats> m_stats;
};

// User plus system time in seconds, so work done in the kernel counts too.
double cpuSeconds(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

// The key must include its colon, as in "VmRSS:", because the number is parsed from right behind
// it; atol skips the blanks and stops at the unit. Gives -1 when no line starts with the key.
long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

std::vector<std::vector<unsigned char>> makePictures()
{
    std::vector<std::vector<unsigned char>> pictures(kPictures);
    for (int p = 0; p < kPictures; ++p) {
        std::vector<unsigned char>& picture = pictures[p];
        // I420 holds a full-size luma plane and two quarter-size chroma planes: 1280 * 720 * 3 / 2
        // = 1382400 bytes.
        picture.resize(kWidth * kHeight * 3 / 2);
        // A moving gradient with a grain, so that the encoder has real work.
        for (int y = 0; y < kHeight; ++y) {
            // The sum can pass 255, and the cast then wraps it: the last pixel of picture 0 is
            // 1998 / 8 = 249 plus grain 7, so 256 becomes 0.
            for (int x = 0; x < kWidth; ++x)
                picture[y * kWidth + x]
                    = static_cast<unsigned char>((x + y + p * 16) / 8 + ((x * 7 + y * 13 + p) % 11));
        }
        // A chroma row is 640 bytes, so the tint changes row by row, between 112 and 143, close to
        // neutral grey at 128.
        for (size_t i = kWidth * kHeight; i < picture.size(); ++i)
            picture[i] = static_cast<unsigned char>(128 + ((i / 640 + p) % 32) - 16);
    }
    return pictures;
}

std::vector<short> makeSamples(int seconds)
{
    // The cast comes before the multiplication, which would overflow an int from 44740 seconds on.
    std::vector<short> samples(static_cast<size_t>(kRate) * seconds);
    // The two tones peak at 8000 + 2000 = 10000 together, well within a 16-bit sample.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(
            8000 * std::sin(2 * M_PI * 440 * i / kRate) + 2000 * std::sin(2 * M_PI * 97 * i / kRate));
    return samples;
}

// Asks ffprobe for the container's duration in seconds; 0 when it cannot be run or prints no
// number.
double probeDuration(const std::string& path)
{
    const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double duration = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%lf", &duration) != 1)
            duration = 0;
        pclose(pipe);
    }
    return duration;
}

} // namespace

int main(int argc, char** argv)
{
    // Zero, a negative number or text that is no number becomes 1 second, which also keeps the
    // later divisions by seconds valid.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folderTemplate[] = "/tmp/bench_capstan.XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    // All material is made before the first CPU reading, so that generating it is not charged to
    // the recorder.
    const auto pictures = makePictures();
    const auto samples = makeSamples(seconds);

    // The recorder, in real time.
    MeasuringClockSource clocks;
    auto* recorder = new Windlass::capstan_implement(clocks);
    const std::string recorded = dir + "/recorder.mp4";
    if (recorder->Open(640, 480, recorded.c_str()) != 0) {
        std::fprintf(stderr, "Open failed\n");
        return 1;
    }
    std::vector<long> rssKb;
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    recorder->Start();
    size_t sampleAt = 0;
    int picture = 0;
    long step = 0; // 10 ms steps: a picture every 33.3 ms, samples every 20 ms
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        // Each step waits for a time counted from the start, so delays do not add up: after a late
        // step the next ones follow at once until the loop has caught up.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * step));
        // A picture is due when the elapsed time enters another 33 ms slot: steps 0, 4, 7, 10 and
        // 14, that is 0, 40, 70, 100 and 140 ms. Step 0 needs its own test, because -10 / 33 also
        // truncates to 0.
        if ((step * 10) / 33 != ((step - 1) * 10) / 33 || step == 0) {
            recorder->PushVideoFrame(kWidth, kHeight, pictures[picture].data());
            picture = (picture + 1) % kPictures;
        }
        // Every second step is 20 ms, one chunk; the size check keeps the push from reading past
        // the prepared samples.
        if (step % 2 == 0 && sampleAt + kAudioChunk <= samples.size()) {
            recorder->PushAudioSamples(
                kRate, 1, kAudioChunk, reinterpret_cast<const unsigned char*>(&samples[sampleAt]));
            sampleAt += kAudioChunk;
        }
        if (step % 500 == 0)
            rssKb.push_back(statusKb("VmRSS:"));
        ++step;
    }
    // Stop comes before the second CPU reading, so finishing the file is part of the recorder's
    // cost.
    recorder->Stop();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // The figure is for the whole process, so it includes this loop's pushing as well as the
    // recorder's work.
    const double recorderCpu = cpuSeconds(after) - cpuSeconds(before);
    // The peak covers the process since its start, including some 20 MB of prepared pictures and
    // the samples.
    const long peakKb = statusKb("VmHWM:");
    recorder->Release();

    // The same material through the ffmpeg command.
    const std::string rawVideo = dir + "/pictures.yuv";
    const std::string rawAudio = dir + "/samples.raw";
    {
        // Both streams close at the end of this block, which flushes the raw files before ffmpeg
        // opens them.
        std::ofstream video(rawVideo, std::ios::binary);
        for (const auto& p : pictures)
            video.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        std::ofstream audio(rawAudio, std::ios::binary);
        audio.write(
            reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    const std::string reference = dir + "/ffmpeg.mp4";
    const std::string duration = std::to_string(seconds);
    const pid_t child = fork();
    if (child == 0) {
        // The 15 pictures last one second at this rate and are looped without end, so -t is what
        // ends the encoding. Scaling gives 640x360, and 60 black rows above and below fill it to
        // 640x480.
        execlp("ffmpeg", "ffmpeg", "-y", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "yuv420p",
            "-s", "1280x720", "-framerate", "15", "-stream_loop", "-1", "-i", rawVideo.c_str(), "-f", "s16le",
            "-ar", "48000", "-ac", "1", "-i", rawAudio.c_str(), "-t", duration.c_str(), "-vf",
            "scale=640:360:flags=bicubic,pad=640:480:0:60", "-c:v", "libx264", "-tune", "zerolatency",
            "-preset", "veryfast", "-qmin", "18", "-qmax", "40", "-g", "75", "-threads", "1", "-c:a", "aac",
            "-profile:a", "aac_low", "-b:a", "32k", "-ar", "44100", "-ac", "2", reference.c_str(),
            static_cast<char*>(nullptr));
        // Reached only when ffmpeg could not be started; _exit leaves the output buffers and exit
        // handlers inherited from the parent alone.
        _exit(127);
    }
    int status = 0;
    rusage ffmpegUsage {};
    // wait4 reports the usage of this one child, so the recorder's CPU time stays out of the
    // ffmpeg figure.
    wait4(child, &status, 0, &ffmpegUsage);
    const double ffmpegCpu = cpuSeconds(ffmpegUsage);

    // The lookup works by interval, so these constants must equal the intervals the recorder
    // starts its timers with; otherwise the counts read zero.
    const auto video = clocks.stats(Windlass::capstan_implement::kVideoIntervalMs);
    const auto audio = clocks.stats(Windlass::capstan_implement::kAudioIntervalMs);
    const double perSecond = recorderCpu / seconds;
    const double ffmpegPerSecond = ffmpegCpu / seconds;
    std::printf("recording of %d s (files in %s)\n", seconds, dir.c_str());
    std::printf("  recorder: %.1f s in the file, CPU %.3f s per recorded second (%.1f%% of one core)\n",
        probeDuration(recorded), perSecond, 100 * perSecond);
    // An exit code of 127 means ffmpeg did not start, and -1 that it did not exit normally. Linux
    // gives ru_maxrss in KiB, hence the division for MiB.
    std::printf("  ffmpeg:   %.1f s in the file, CPU %.3f s per recorded second (exit %d, peak %ld MiB)\n",
        probeDuration(reference), ffmpegPerSecond, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
        ffmpegUsage.ru_maxrss / 1024);
    // Prints 0.00 instead of dividing by zero when no ffmpeg time was measured.
    std::printf("  ratio recorder/ffmpeg: %.2f (target at most 1.3; at most 33%% of one core)\n",
        ffmpegPerSecond > 0 ? perSecond / ffmpegPerSecond : 0.0);
    std::printf("  video ticks: %ld, late by more than 33 ms: %ld, latest %u ms\n", video.ticks, video.late,
        video.worstMs);
    std::printf("  audio ticks: %ld, late by more than 5 ms: %ld, latest %u ms\n", audio.ticks, audio.late,
        audio.worstMs);
    std::printf("  memory: peak %ld MiB; resident every 5 s (MiB):", peakKb / 1024);
    for (long kb : rssKb)
        std::printf(" %ld", kb / 1024);
    std::printf("\n");
    // Only the bulky raw inputs are removed; the folder printed above keeps both MP4 files for
    // comparison.
    std::remove(rawVideo.c_str());
    std::remove(rawAudio.c_str());
    return 0;
}
