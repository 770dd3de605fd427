#pragma once

#include "capstan/capstan.h"

#include <QElapsedTimer>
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

    // A finished file may last this much longer than the time its recorder ran: the closing black
    // picture (1/15 s), the tenth of a picture its time is rounded up by, and one audio frame.
    static constexpr double kClosingSeconds = 1.1 / 15 + 1024.0 / 44100;

    RecordingDriver();

    // The recorder's Start, Pause, Stop and Open, timed on the wall clock: the time a file was
    // recorded for is measured from before each Start to after the Pause, Stop or Open that ends
    // that run (an Open also finishes the file before it). recordedSeconds() tells it for the file
    // finished last; no file may be longer than that, however late the recorder's clocks run.
    // Each returns the recorder's result.
    int start(Windlass::Capstan* recorder);
    int pause(Windlass::Capstan* recorder);
    int stop(Windlass::Capstan* recorder);
    int open(Windlass::Capstan* recorder, int width, int height, const QString& path);
    // Release of the last reference, which finishes the file as Stop does.
    int release(Windlass::Capstan* recorder);
    double recordedSeconds() const { return m_finishedSeconds; }
    // The longest a feeding step of the file finished last came after its time: how long a busy
    // machine held the recording up. The recorder's clocks catch up on ticks they were held from,
    // but those still owed at a Pause or Stop are gone, so a file may be that much shorter.
    double heldSeconds() const { return m_finishedHeld; }
    // Beyond this hold, a test of a short file cannot tell a recording from a lost one.
    static constexpr double kMaxHeldSeconds = 0.4;

    // For ms milliseconds of wall time: a 1280x720 grey picture every 40 ms and 20 ms of 48 kHz mono
    // samples every 20 ms (a tone, or digital silence), on the calling thread.
    void feed(Windlass::Capstan* recorder, int ms, bool tone = true);
    // One push of ms milliseconds of tone at once.
    void pushTone(Windlass::Capstan* recorder, int ms);

    // Checks a finished file with video and audio: a plain MP4 (no fragments), the streams and
    // their settings, strictly rising
    // video timestamps, a clean decode, the duration (seconds meant to be recorded, recordedFor as
    // measured), the bright 16:9 picture letterboxed in black and a black last picture. Returns
    // false (with the test failed) on the first miss.
    static bool checkVideoFile(
        const QString& path, int width, int height, double seconds, double recordedFor);
    // Checks a finished audio-only file: a plain MP4, one AAC-LC stream, a clean decode and the duration.
    static bool checkAudioFile(const QString& path, double seconds, double recordedFor);
    // The largest absolute sample.
    static float peak(const QVector<float>& samples);

private:
    std::vector<unsigned char> m_picture;
    std::vector<short> m_tone;
    std::vector<short> m_silence;
    int m_tonePhase = 0;
    // The wall clock of the run in progress; the run times of the file being recorded and of the
    // one finished last.
    QElapsedTimer m_run;
    bool m_running = false;
    double m_fileSeconds = 0;
    double m_finishedSeconds = 0;
    double m_fileHeld = 0;
    double m_finishedHeld = 0;
    void endRun(bool fileFinished);
};
