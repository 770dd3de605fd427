/*
 * Unpacks a deck's presentation part into memory and walks its XML once to count slides, with
 * failures returned as negative codes.
 */
#include "slidegrab/slidecount.h"

#include "slidegrab/zippart.h"

#include <QXmlStreamReader>

int SlideCount::declaredIn(const QString& deckPath)
{
    QByteArray part;
    switch (ZipPart::read(deckPath, QByteArrayLiteral("ppt/presentation.xml"), &part)) {
    case ZipPart::Read:
        break;
    case ZipPart::Unreadable:
        return kUnknown;
    case ZipPart::TooLarge:
        return kTooLarge;
    }
    // The slide list is p:presentation/p:sldIdLst/p:sldId; a deck without slides may leave the
    // list out.
    QXmlStreamReader reader(part);
    // name() leaves out the namespace prefix, so the deck may bind any prefix.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("presentation"))
        return kUnknown;
    int slides = 0;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("sldIdLst")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("sldId"))
                ++slides;
            // Moves past this entry's end tag; otherwise the next readNextStartElement() would
            // meet it, return false and stop the count at 1.
            reader.skipCurrentElement();
        }
    }
    // Malformed XML also ends the loops, so a partial count is dropped.
    return reader.hasError() ? kUnknown : slides;
}
