#pragma once

#include <QString>

// How many slides a deck declares, read from the deck itself before any converter runs. The
// converter cannot tell: it makes one blank page of a deck that has no slide at all.
class SlideCount {
public:
    // The slides listed by the presentation part of an OOXML deck (.pptx and its kin); -1 for
    // any other file, or one whose presentation part cannot be read, which the converter then
    // judges.
    static int declaredIn(const QString& deckPath);
};
