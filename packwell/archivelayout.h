#pragma once

#include <QString>

// Where the entries of an archive lie, read from its central directory the way QuaZip finds it
// (the last end record, zip64 when its locator is there, data before the archive allowed for),
// and from each entry's local header. An archive whose entries share bytes (several directory
// entries pointing at one compressed entry, or one entry's data holding another) expands to far
// more than it holds and is refused before anything is extracted, as Info-ZIP's unzip refuses it.
// Reads one local header per entry, nothing of the compressed data.
class ArchiveLayout {
public:
    enum Verdict {
        Sound, // every entry has bytes of its own before the central directory
        Overlapping, // two entries share bytes, or an entry reaches into the central directory
        Unreadable, // the directories cannot be read
    };

    static Verdict check(const QString& archivePath);
};
