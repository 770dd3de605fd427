#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The file work of a lesson's transfer: zipping a lesson folder into its archive and unpacking an
// archive into a lesson folder, through packwell, so that neither ever leaves a stale, partial or
// misleading result. Runs on the calling thread (a worker); touches only the given paths and the
// log writer. No state.
class KxLessonArchives {
public:
    KxLessonArchives() = delete;

    enum class ZipResult {
        Zipped, // the archive holds the folder
        Empty, // the folder holds nothing to zip; no archive is left
        Failed, // the folder could not be zipped; no archive is left
    };
    // Removes an archive left by an earlier zip first, zips the folder to a temporary sibling of
    // the archive and renames it into place only when packwell succeeded. A folder counts as empty
    // when it holds no file with content (what packwell refuses as nothing to zip); a folder
    // whose files cannot be read fails. Leftovers of killed steps go first: temporary archives
    // beside the archive, and the new files of killed file batches in the folder, which are never
    // zipped. With `takes`, only the files it is true for (given their paths relative to the
    // folder, "/"-separated) are zipped and count as content; it is asked as the folder is
    // listed. Progress goes to the debug output.
    using Takes = std::function<bool(const QString& relative)>;
    static ZipResult zipFolder(const QString& folder, const QString& archive, const Takes& takes = {});

    // Unpacks the archive into a temporary sibling of the destination and moves the files into
    // the destination (existing files replaced) only when packwell succeeded; the top-level
    // marker files spec.json and data.json move last, so they never stand in a folder whose other
    // files are missing. On failure the destination is left as it was. Entries that would leave
    // the folder are refused by packwell. The move follows no link that stands in the
    // destination: a link, pipe, socket or device where a file or folder goes is replaced, a
    // folder of another user is refused. Temporary folders that a crashed unpack left beside the
    // destination are removed first. Progress goes to the debug output when printProgress.
    static bool unpack(const QString& archive, const QString& destination, bool printProgress);

private:
    // What zipping the folder takes, as packwell's own walk lists it (no hidden entries, no
    // links), of the files `takes` is true for: the files, and the sub-folders left empty.
    struct Listing {
        QStringList files;
        QStringList emptyFolders;
    };
    static Listing list(const QString& folder, const Takes& takes);
    static bool hasContent(const QStringList& files);
    static bool moveInto(const QString& from, const QString& to);
};
