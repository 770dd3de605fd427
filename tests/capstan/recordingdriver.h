#pragma once

#include "capstan/capstan.h"

#include <QString>
#include <QVector>

#include <vector>

// Plays the capture engine for a recorder: real-time pictures and samples, and the checks that
// every finished video file must pass.
class RecordingDriver {
public:
    static constexpr int kSourceWidth = 1280;
    static constexpr int kSourceHeight = 720;
    static constexpr int kSourceRate = 48000;

    RecordingDriver();

    // For ms milliseconds of wall time: a 1280x720 grey picture every 40 ms and 20 ms of 48 kHz mono
    // samples every 20 ms (a tone, or digital silence), on the calling thread.
    void feed(Windlass::Capstan* recorder, int ms, bool tone = true);
    // One push of ms milliseconds of tone at once.
    void pushTone(Windlass::Capstan* recorder, int ms);

    // Checks a finished file with video and audio: the streams and their settings, strictly rising
    // video timestamps, a clean decode, the duration, the bright 16:9 picture letterboxed in black
    // and a black last picture. Returns false (with the test failed) on the first miss.
    static bool checkVideoFile(const QString& path, int width, int height, double seconds);
    // Checks a finished audio-only file: one AAC-LC stream, a clean decode and the duration.
    static bool checkAudioFile(const QString& path, double seconds);
    // The largest absolute sample.
    static float peak(const QVector<float>& samples);

private:
    std::vector<unsigned char> m_picture;
    std::vector<short> m_tone;
    std::vector<short> m_silence;
    int m_tonePhase = 0;
};
