#pragma once

#include <QByteArray>
#include <QString>

// Reads one named part of a zip package (an OOXML deck, say) without extracting anything: the
// central directory is found at the end of the file and the part is inflated in memory. Only
// what decks need: stored or deflated parts, no zip64, no encryption, parts of at most
// kMaxPartBytes. A crafted file gets no further than its own bytes: every offset and size is
// checked against the file before it is used.
class ZipPart {
public:
    static constexpr qint64 kMaxPartBytes = 16 * 1024 * 1024;

    enum Result {
        Read,
        Unreadable, // no zip package this reads, no such part, or a damaged part
        TooLarge, // the part declares, or unpacks to, more than kMaxPartBytes
    };

    // The content of the part `name` of the package at `path`.
    static Result read(const QString& path, const QByteArray& name, QByteArray* content);
};
