#pragma once

#include <QString>

// How many slides a deck declares, read from the deck itself before any converter runs. The
// converter cannot tell: it makes one blank page of a deck that has no slide at all.
class SlideCount {
public:
    static constexpr int kUnknown = -1;
    static constexpr int kTooLarge = -2;

    // The slides listed by the presentation part of an OOXML deck (.pptx and its kin); kUnknown
    // for any other file, or one whose presentation part cannot be read, which the converter then
    // judges; kTooLarge for a presentation part that unpacks to more than any deck holds (a
    // small file built to unpack to gigabytes), which no converter should be given.
    static int declaredIn(const QString& deckPath);
};
