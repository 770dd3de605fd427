#pragma once

#include <QString>
#include <QStringList>

// The box layout of an MP4 file, read from its bytes: what tells a plain file (one index at the
// end) from a fragmented one (an index declaring fragments, "moov/mvex", and "moof" boxes),
// which ffprobe's answers do not show.
namespace Mp4Boxes {

// The types of the top-level boxes, in file order, and those of the index's children as
// "moov/TYPE"; a box cut off by the end of the file is listed as "TYPE (cut)" and ends the list.
QStringList layout(const QString& path);
// Whether layout() holds no fragment and no cut box, and one index.
bool isPlain(const QStringList& layout);

// Cuts the file right after its index: what a recording killed before its first fragment leaves.
// False when the file has no whole index.
bool cutAfterIndex(const QString& path);

} // namespace Mp4Boxes
