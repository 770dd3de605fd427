#pragma once

#include <QString>
#include <QStringList>

// Recordings that a killed or crashed program left unfinished in the temporary capture folders.
// The recorder writes the MP4 index (the "moov" box) when a recording stops, so a file cut off
// before that holds pictures no player can find; such a file is removed, a finished one is kept.
// No state; run it before any recording of the run starts.
class KxClipLeftovers {
public:
    KxClipLeftovers() = delete;

    // Whether the file is a whole MP4 file: its top-level boxes follow each other up to the end
    // of the file, none runs past it, and one of them is the index.
    static bool isComplete(const QString& path);

    // Removes every unfinished ".mp4" file of the folder (one log line each) and returns the
    // removed files' names. A folder that does not exist gives an empty list.
    static QStringList removeUnfinished(const QString& folder);

    // The temporary capture folders of the user (TempVideo, TempAudio).
    static QStringList captureFolders();
};
