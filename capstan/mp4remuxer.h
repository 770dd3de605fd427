#pragma once

#include <string>

namespace Windlass {

// Copies the packets of one MP4 file, fragmented or plain, into a new plain MP4 file (the index
// in one "moov" box at the end, no fragments), without decoding: the streams, their time bases
// and every packet's timestamps stay as they were. A fragmented file cut off by a kill gives
// every packet of its whole fragments; a fragment cut short is left out.
//
// The new file is written beside `to` under a temporary name and takes that name only once
// it is whole, so `to` is never a cut file: after a failure (a full disk among them) `to` is as
// it was, the temporary file is gone and `from` is untouched. `from` and `to` may be the same
// path: the plain file then replaces the fragmented one.
//
// Threads: no state; any thread, one call per file at a time.
class Mp4Remuxer {
public:
    Mp4Remuxer() = delete;

    // UTF-8 paths. 0, kCapstanNothingPlayable (capstan.h) when `from` holds no whole packet of
    // any stream, else FFmpeg's negative error value.
    static int toPlain(const std::string& from, const std::string& to);

    // The temporary name of the plain file that toPlain writes for `to`: a hidden ".mp4" file in
    // the same folder, so that a kill during the copy leaves a cut MP4 that a scan of the folder
    // finds for what it is.
    static std::string temporaryName(const std::string& to);
};

} // namespace Windlass
