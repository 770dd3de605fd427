#pragma once

#include <QString>

// A recording that a killed program cut off in the temporary capture folder: the recorder's
// fragmented MP4 (see capstan.h), of which every fragment written before the kill plays. Made
// into a plain MP4 clip with its real length, or removed when nothing of it plays. No state; the
// thread that calls it waits for a copy of the file's packets.
class KxCutRecording {
public:
    KxCutRecording() = delete;

    enum class Outcome {
        Recovered, // `plain` is a plain MP4 of it; `cut` is untouched
        Unplayable, // it held no whole packet and was removed
        Missing, // no such file
        Failed, // it could not be copied (a full disk, for one): `cut` is untouched, no `plain`
    };

    // Copies the packets of `cut` into a new plain MP4 `plain` (replacing a file of that name
    // only once the copy is whole) and reads its length into `seconds` (-1 unless Recovered).
    static Outcome recover(const QString& cut, const QString& plain, double* seconds);
};
