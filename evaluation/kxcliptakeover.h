#pragma once

#include <QString>

// Moves a clip file into a lesson folder for the clip lists. The copy goes through a save file
// and never replaces an existing file; the source is removed afterwards only when it lies in the
// temporary capture folders (TempVideo, TempAudio), so a file the user picked is never deleted.
class KxClipTakeover {
public:
    KxClipTakeover() = delete;

    // Copies `source` to `destination`. False, with nothing written, when the source cannot be
    // read, the destination exists already or the write fails.
    static bool copyNew(const QString& source, const QString& destination);

    // True when `path` is a file directly inside one of the temporary capture folders.
    static bool isTemporaryCapture(const QString& path);

    // Removes `source` when it is a temporary capture; failures are ignored.
    static void releaseSource(const QString& source);

    // `fileName` when no file of that name is in `folder`, else the first free of
    // "base_1.suffix", "base_2.suffix", ...
    static QString freeName(const QString& folder, const QString& fileName);
};
