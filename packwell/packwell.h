#pragma once

#include "packwell/packwellexport.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QuaZip;
class QuaZipDir;

// Zips a folder, or a list of files and folders, into one zip archive and extracts an archive
// into a folder: whole, only the sub-tree that holds a marker file, or only the marker file.
//
// Threads: every call runs synchronously on the calling thread; the class starts no threads,
// takes no locks and keeps no global state, so objects on different threads never meet. Two
// calls must not run on one object at the same time. `progress` is emitted on the calling
// thread while a call runs.
//
// Paths: every path argument may use "\" or "/" as separator; "\" is always read as a
// separator, also on Linux. Empty strings mean "none" (no password, no comment, QuaZip's
// default name codec, no marker file). A name codec is a codec name that QTextCodec knows
// ("UTF-8", "GBK"); an unknown name falls back to the default codec with a warning.
//
// Cancellation: `cancel` points to a flag the caller owns and may be null. The zip loop reads
// it before every chunk, the unzip loop before every entry. A caller on another thread sets it
// with an atomic store, for example __atomic_store_n(&flag, true, __ATOMIC_RELEASE).
//
// Failures: a call that fails returns false and records the first failure met in the state
// word (`GetZIPState`). A successful call leaves the state of an earlier failure untouched, so
// the state is meaningful only right after a call returned false. A zip is written under a
// temporary name beside the archive (".packwell-*.part") and takes the archive's name only once
// it is whole and its data is on the disk (fdatasync before the rename, an fsync of the folder
// after it: once per archive, never per entry), so a failed zip (or one killed part way, or a
// power cut after the call returned) leaves whatever stood at the archive path as it was, and no
// temporary file once the call returned (a killed call's is removed by the next call that writes
// into that folder). A failed unzip leaves the files extracted before the entry
// that failed; the entry that failed leaves no file of its own, and a file already at its name
// stays as it was. Nothing is thrown.
//
// Archive form: zip64 extensions always on; files deflated at the default level with the
// source file's time stamp and permissions, except files of 16 KiB and more whose data looks
// compressed already (media: MP4, JPEG, PNG, archives), which are stored: a trial deflate of
// samples of the data decides, not the name; empty folders as stored entries ending with "/";
// entry names relative to the base folder, "/"-separated, without leading "/". A name that this
// class's own extraction would refuse (a control character, a drive letter such as "A:" at its
// start, a ".." component) is written changed the way the extraction reads it: such characters
// become "_", a ".." component "__"; GetRenamedEntries tells which. A listed path that
// names an existing file as it is given keeps its "\" characters: on Linux they are part of a
// file name ("Notes 1\2.txt" is zipped under that name).
class PACKWELL_EXPORT Packwell : public QObject {
    Q_OBJECT

public:
    // Failure states. 0, 1, 10 and 14 are not used; 9 and 18 are never stored, they only
    // travel in `progress`.
    enum ZipFileState : qint32 {
        NoFailure = -1, // before the first failure
        ZipEntryError = 2, // an entry reports an error after its data was written and it was closed
        ZipNoSource = 3, // nothing to zip, or a listed file cannot be opened for reading
        ZipNoBaseFolder = 4, // ZipFiles got an empty base folder
        ZipCreateError = 5, // old archive not removable, archive not creatable, file entry not opened
        ZipReadError = 6, // a source file gave fewer bytes than its size promised
        ZipWriteError = 7, // a chunk could not be written into an entry, or a folder entry not opened
        ZipCancelled = 8, // the cancel flag was found set while zipping
        Zipping = 9, // progress while zipping
        ArchiveError = 11, // the archive (or, unzipping, an entry after it was read) reports an error
        UnzipNoArchive = 12, // no archive, nothing to extract (0 bytes), or it cannot be read
        UnzipDestinationError = 13, // the destination folder is missing and cannot be created
        UnzipWriteError = 15, // an output folder or file cannot be written, an entry cannot be
                              // read or is not supported, or would land outside the destination
        UnzipMarkerNotFound = 16, // no file in the archive ends with the marker name
        UnzipCancelled = 17, // the cancel flag was found set while unzipping
        Unzipping = 18, // progress while unzipping
    };
    Q_ENUM(ZipFileState)

    // No parent: callers keep the object on their own stack for one task.
    Packwell();
    ~Packwell() override;

    // Zips the files of `folder` (recursively, depth-first, a folder's files before those of its
    // sub-folders) and its empty sub-folders into `archivePath`, with entry names relative to
    // `folder`. Hidden entries, system entries and symbolic links are left out. An archive
    // already at `archivePath` is replaced. Emits progress(Zipping, total, done) after every
    // chunk of at most 4096 bytes.
    // Fails with ZipNoSource when the folder is empty, missing, or all its files are 0 bytes
    // long; otherwise as ZipFiles.
    bool ZipDir(const QString& folder, const QString& archivePath, const QString& password,
        const QString& comment, const QString& codec, bool* cancel);

    // Zips `files` (deflated or stored as the class comment says, in list order) and then
    // `folders` (stored entries, in list order) into `archivePath`. Entry names are the paths
    // with `baseFolder` removed from their front (only where it ends at a "/" boundary) and a
    // leading "/" removed; a path outside the base folder keeps its whole path. The password,
    // when given, protects each file entry.
    // Fails with ZipNoSource when both lists are empty, the listed files add up to 0 bytes, or a
    // listed file cannot be opened; ZipNoBaseFolder when `baseFolder` is empty; ZipCreateError,
    // ZipReadError, ZipWriteError, ZipEntryError, ZipCancelled, ArchiveError as their names say.
    bool ZipFiles(const QStringList& files, const QStringList& folders, const QString& archivePath,
        const QString& baseFolder, const QString& password, const QString& comment, const QString& codec,
        bool* cancel);

    // Extracts `archivePath` into `destination` (created with its parents when missing),
    // replacing existing files. With a marker name, only the entries under the folder that holds
    // the marker (see GetFlagFilePathFromZipPackage) are extracted, without that folder prefix;
    // with `onlyMarker` also, only the marker file itself. Entries whose name is absolute, has
    // a drive letter (an ASCII letter and ":" at its start; "课:导入.txt" is a name) or a ".."
    // component, holds a NUL byte, or whose path would pass through an
    // existing symbolic link, are never written and fail the call with UnzipWriteError. Emits
    // progress(Unzipping, total, done) after every chunk of at most 4096 bytes, where total is
    // the byte count that GetOriginalFilesSizeFromZipPackage gives for the same selection.
    // Before anything is written: an archive whose entries share bytes (an archive that expands
    // far beyond its size) or whose directory cannot be read fails with UnzipNoArchive; one
    // whose declared sizes do not fit into the free space of the destination's file system (with
    // a block per entry and 16 MiB to spare) fails with UnzipWriteError. An entry whose data
    // holds more than its declared size is stopped there (UnzipWriteError). An entry marked
    // with strong encryption (general purpose flag bit 6) is not supported and fails the call
    // with UnzipWriteError before anything of it is written.
    // Entry names without the UTF-8 flag that the codec cannot read are read in IBM437, so that
    // names that differ in such bytes stay distinct files; a name with control characters (below
    // U+0020, U+007F) is refused with UnzipWriteError.
    // In a folder that the extraction made itself a file is written under its name, which
    // nothing else holds. Elsewhere it is written under a temporary name in its folder
    // (".packwell-*.part") and moved to its name, replacing what is there, only after its data
    // was read whole and its CRC matched; the temporary files that earlier, killed extractions
    // left in those folders are removed. So an entry that fails, with ArchiveError (damaged data, or a wrong
    // password that passed the encryption header's check byte) or with UnzipWriteError part way, leaves no
    // file and no temporary file behind, and a file already at its name is unchanged; the files
    // extracted before it stay. The folders made for its file are removed again.
    // Fails with UnzipNoArchive, UnzipDestinationError, UnzipMarkerNotFound, UnzipWriteError,
    // UnzipCancelled and ArchiveError (an entry fails its check sum) as their names say.
    bool UnZipFile(const QString& archivePath, const QString& destination, const QString& password,
        const QString& codec, const QString& markerName, bool onlyMarker, bool* cancel);

    // Writes into `result` the path inside the archive of the file whose name ends with
    // `markerName`: a match among the root's files wins (the first in archive order); below
    // that, the match with the shortest path. `result` is empty when the archive is missing or
    // unreadable, the marker name is empty, or nothing matches. Names are decoded with `codec`.
    void GetFlagFilePathFromZipPackage(
        QString& result, const QString& markerName, const QString& archivePath, const QString& codec);

    // Sum of the uncompressed sizes of the entries whose names start with `prefix`; with
    // `onlyMarker`, the size of the entry named prefix + markerName alone. Reads only the
    // central directory. 0 for a missing or unreadable archive or when nothing matches.
    qint64 GetOriginalFilesSizeFromZipPackage(const QString& archivePath, const QString& prefix,
        const QString& codec, const QString& markerName, bool onlyMarker);

    // The first failure of the last failing call (NoFailure when no call has failed yet).
    ZipFileState GetZIPState() const;

    // The files of the last ZipDir or ZipFiles call whose entries were written under another name
    // than their path gives, because packwell's extraction would refuse that name: pairs of the
    // file's path and the entry name written. Empty when no name was changed. Each change is also
    // logged as a warning.
    QVector<QPair<QString, QString>> GetRenamedEntries() const;

signals:
    // `state` is Zipping or Unzipping; `filesSize` the bytes the whole call copies and
    // `zipedSize` the bytes copied so far.
    void progress(int state, qlonglong filesSize, qlonglong zipedSize);

private:
    // `knownTotalBytes`: the sum of the files' sizes when the caller has it, else -1.
    bool zipFile(QStringList files, QStringList folders, QString archivePath, QString baseFolder,
        bool* cancel, const QString& password, const QString& comment, const QString& codec,
        qint64 knownTotalBytes = -1);
    bool unzipFile(QString archivePath, QString destination, bool* cancel, const QString& password,
        const QString& codec, const QString& markerName, bool onlyMarker);
    void GetFlagFilePathFromZipPackage(
        QString& result, const QString& markerName, QuaZip& zip, const QString& codec);
    void GetFlagFilePathFromZipPackage(QString& result, const QString& markerName, QuaZipDir& dir);
    qint64 getOriginalFilesSizeFromZipPackage(
        QuaZip& zip, const QString& prefix, const QString& codec, const QString& markerName, bool onlyMarker);

    bool fail(ZipFileState state);

    ZipFileState m_state = NoFailure;
    QVector<QPair<QString, QString>> m_renamed;
};
