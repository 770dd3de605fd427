#pragma once

#include <QString>

// The length of a media file as the file itself records it (its container's duration), read
// with FFmpeg's libavformat. A finished recording of the capture manager tells its real length
// here, whatever the lesson clock counted meanwhile. No state; any thread.
class KxMediaDuration {
public:
    KxMediaDuration() = delete;

    // The file's duration in seconds; -1 when it cannot be opened, is no media file FFmpeg can
    // read (an MP4 cut off before its index, for one) or tells no duration.
    static double seconds(const QString& path);
};
