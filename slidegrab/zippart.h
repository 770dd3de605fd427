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

    // The content of the part `name` of the package at `path`; false when the file is no zip
    // package this reads, has no such part, or the part is damaged or too large.
    static bool read(const QString& path, const QByteArray& name, QByteArray* content);
};
