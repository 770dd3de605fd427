#pragma once

#include <QString>
#include <QStringList>

// Recordings that a killed or crashed program left unfinished in the temporary capture folders.
// The recorder writes a fragmented MP4 while it records and a plain one when it stops (see
// capstan.h). A fragmented file is a recording cut off by a kill: it is kept for the evaluation
// it belongs to, which recovers it. The rewrite into a plain file goes through a hidden copy
// (".NAME.plain.mp4") that a kill may leave half-written: its recording is still there, so the
// copy is removed. A plain file cut off before its index (the "moov" box, written last), as an
// earlier version of the program left a recording that a kill cut off, holds nothing a player or
// the recovery can find; it is kept under its name for a tool that mends such files, and the
// teacher is told once where it is. No state but the folder's list of files told of (".told");
// run it before any recording of the run starts.
class KxClipLeftovers {
public:
    KxClipLeftovers() = delete;

    // Whether the file is a whole MP4 file: its top-level boxes follow each other up to the end
    // of the file, none runs past it, and one of them is the index.
    static bool isComplete(const QString& path);
    // Whether the file is a fragmented MP4 (its index, before any cut-off box, holds the
    // fragments' declaration "mvex"), whole or cut off during its fragments.
    static bool isFragmented(const QString& path);

    // Removes the half-written copies of interrupted rewrites (one log line each) and returns
    // their names. A folder that does not exist gives an empty list.
    static QStringList removeUnfinished(const QString& folder);
    // The paths of the ".mp4" files of the folder that neither play nor can be recovered (no
    // index, not fragmented), which have not been told of before; they are noted as told.
    static QStringList untold(const QString& folder);
    // What the teacher reads of `paths` (untold's): where they are and what can be done; empty
    // for none.
    static QString notice(const QStringList& paths);

    // The temporary capture folders of the user (TempVideo, TempAudio).
    static QStringList captureFolders();
};
