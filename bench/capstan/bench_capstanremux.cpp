// What a recording's stop costs for its copy into a plain MP4: makes a fragmented MP4 of 180 s
// (or the seconds given as the first argument) with the ffmpeg command, shaped as the recorder
// writes them (640x480 H.264 at 15 pictures a second and some 450 kbit/s, as a classroom
// camera's clips come out, AAC at 32 kbit/s, a fragment at every key picture and every second),
// then copies it as Stop does and prints the file's size, the wall time and the processor time.
//
// Run by hand: cmake --build build --target bench

#include "capstan/mp4remuxer.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const std::string folder = "/tmp/bench_capstanremux";
    const std::string fragmented = folder + "/fragmented.mp4";
    const std::string make = "mkdir -p " + folder
        + " && ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=15 "
        + "-f lavfi -i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds)
        + " -c:v libx264 -preset veryfast -tune zerolatency -b:v 450k -g 75 -c:a aac -b:a 32k -ac 2 "
        + "-movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 " + fragmented;
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the ffmpeg command failed\n");
        return 1;
    }
    // The copy Stop makes, onto the file's own name: a fresh copy of the fragmented file each run.
    const std::string plain = folder + "/plain.mp4";
    for (int run = 0; run < 3; ++run) {
        if (std::system(("cp " + fragmented + " " + plain).c_str()) != 0)
            return 1;
        const double cpu = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int result = Windlass::Mp4Remuxer::toPlain(plain, plain);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::FILE* file = std::fopen(plain.c_str(), "rb");
        long size = 0;
        if (file) {
            std::fseek(file, 0, SEEK_END);
            size = std::ftell(file);
            std::fclose(file);
        }
        std::printf("%d s clip, %.1f MB: result %d, %.1f ms wall, %.1f ms processor\n", seconds, size / 1e6,
            result, wall * 1000, (cpuSeconds() - cpu) * 1000);
    }
    return 0;
}
