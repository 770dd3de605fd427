#pragma once

#include <QString>

#include <memory>

// Reads the teacher's deck for one call within a time limit: checks it, counts its slides and
// copies it into the call's work folder. A deck on a share that hangs, or answers each read only
// after seconds, would otherwise block the call for good (and every later conversion behind it):
// the reading runs on a thread of its own, and when the limit passes the call goes on without
// it. A thread still stuck in a read is left to end by itself; it touches only its own state and
// the copy, which the work folder's removal takes away.
class DeckReader {
public:
    enum Outcome {
        Copied, // the copy is in place
        Missing, // no readable file at the path
        Empty, // the file holds no byte
        NoSlide, // the deck declares no slide
        TooLarge, // the deck's presentation part unpacks to more than any deck holds
        CopyFailed, // the copy could not be written
        TimedOut, // the reading did not end in time
    };

    // Reads `deckPath` and copies it to `copyPath`, waiting at most `timeoutMs`.
    static Outcome read(const QString& deckPath, const QString& copyPath, int timeoutMs);
};
