#pragma once

#include <QString>
#include <QStringList>

// Recordings that a killed or crashed program left unfinished in the temporary capture folders.
// The recorder writes a fragmented MP4 while it records and a plain one when it stops (see
// capstan.h). A fragmented file is a recording cut off by a kill: it is kept for the evaluation
// it belongs to, which recovers it (KxCutRecording). A plain file cut off before its index (the
// "moov" box, written last), such as one the recorder's final copy left half-written, holds
// nothing a player can find and is removed; a finished one is kept.
// No state; run it before any recording of the run starts.
class KxClipLeftovers {
public:
    KxClipLeftovers() = delete;

    // Whether the file is a whole MP4 file: its top-level boxes follow each other up to the end
    // of the file, none runs past it, and one of them is the index.
    static bool isComplete(const QString& path);
    // Whether the file is a fragmented MP4 (its index, before any cut-off box, holds the
    // fragments' declaration "mvex"), whole or cut off during its fragments.
    static bool isFragmented(const QString& path);

    // Removes every unfinished ".mp4" file of the folder but the fragmented ones (one log line each) and
    // returns the removed files' names. A folder that does not exist gives an empty list.
    static QStringList removeUnfinished(const QString& folder);

    // The temporary capture folders of the user (TempVideo, TempAudio).
    static QStringList captureFolders();
};
