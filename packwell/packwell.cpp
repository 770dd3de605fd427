#include "packwell/packwell.h"

#include "packwell/archiveinput.h"
#include "packwell/archivelayout.h"
#include "packwell/archiveoutput.h"
#include "packwell/compressionprobe.h"
#include "packwell/durablereplace.h"
#include "packwell/entrydeflater.h"
#include "packwell/entrynames.h"
#include "packwell/entryreader.h"
#include "packwell/entryversions.h"
#include "packwell/extractionroot.h"
#include "packwell/folderwalk.h"
#include "packwell/minizipbinding.h"
#include "packwell/outputfile.h"
#include "packwell/partfiles.h"
#include "packwell/sourcefile.h"
#include "packwell/zipcipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QStorageInfo>
#include <QTextCodec>

#include <quazip/quazip.h>
#include <quazip/quazipdir.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/unzip.h>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcPackwell, "velmora.packwell")

namespace {

// Every copy goes through one buffer of this size, so memory stays flat whatever the file size.
constexpr qint64 kChunkBytes = 4096;
// Source files are read in blocks of this size, and handed on in chunks of kChunkBytes.
constexpr qint64 kReadBytes = 64 * 1024;
constexpr int kUtf8Mib = 106;
constexpr quint16 kEncryptedFlag = 0x1;
constexpr quint16 kUtf8NameFlag = 0x800;
// The sizes and CRC follow the data; an encrypted header then checks against the DOS time.
constexpr quint16 kDescriptorFlag = 0x8;
// Strong encryption: data that traditional decryption would only turn into junk.
constexpr quint16 kStrongEncryptionFlag = 0x40;
// Kept free beside what an extraction writes: the disk is shared with everything else.
constexpr qint64 kReserveBytes = 16 * 1024 * 1024;

QString toSlashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// On Linux "\\" is a character of file names too: a path that names an existing file as it is
// given keeps it; in any other path it is a separator.
QString toSlashesUnlessExisting(const QString& path)
{
    if (path.isEmpty() || !path.contains(QLatin1Char('\\')))
        return path;
    const QFileInfo given(path);
    return given.exists() || given.isSymLink() ? path : toSlashes(path);
}

QStringList toSlashesUnlessExisting(QStringList paths)
{
    for (QString& path : paths)
        path = toSlashesUnlessExisting(path);
    return paths;
}

bool isCancelled(const bool* cancel)
{
    return cancel && __atomic_load_n(cancel, __ATOMIC_ACQUIRE);
}

// Removes `base` from the front of `path`, but only where it ends at a folder boundary, then a
// leading "/".
QString entryNameFor(const QString& path, const QString& base)
{
    QString name = path;
    if (path.startsWith(base)
        && (base.endsWith(QLatin1Char('/')) || path.size() == base.size()
            || path.at(base.size()) == QLatin1Char('/')))
        name = path.mid(base.size());
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

// An unknown codec name would leave QuaZip without a codec and crash on the first name; it
// falls back to the default codec instead.
void applyCodec(QuaZip& zip, const QString& codec)
{
    if (codec.isEmpty())
        return;
    QTextCodec* textCodec = QTextCodec::codecForName(codec.toUtf8());
    if (!textCodec) {
        qCWarning(lcPackwell) << "unknown file name codec" << codec << "- the default codec is used";
        return;
    }
    zip.setFileNameCodec(textCodec);
}

// The password as QuaZip takes it; null for none. The bytes live as long as `holder`.
const char* passwordBytes(const QString& password, QByteArray& holder)
{
    if (password.isEmpty())
        return nullptr;
    holder = password.toUtf8();
    return holder.constData();
}

// Names without the UTF-8 flag are in the codec the caller names (or the default one); bytes
// that codec cannot read would all turn into U+FFFD, and names that differ only there into one
// file. Those names are read in IBM437 instead, the zip format's own code page, in which every
// byte is a character of its own, so distinct names stay distinct.
QString decodedName(const QByteArray& raw, quint16 flags, QTextCodec* codec)
{
    if (flags & kUtf8NameFlag)
        return QString::fromUtf8(raw);
    QTextCodec::ConverterState state;
    const QString name
        = codec ? codec->toUnicode(raw.constData(), raw.size(), &state) : QString::fromLocal8Bit(raw);
    if (state.invalidChars == 0 && !name.contains(QChar::ReplacementCharacter))
        return name;
    if (QTextCodec* ibm437 = QTextCodec::codecForName("IBM437"))
        return ibm437->toUnicode(raw);
    return QString::fromLatin1(raw);
}

// The current directory entry as minizip reads it, without QuaZip's decoding: the name's bytes as
// the directory holds them (a name decoded as UTF-8 ends at its first NUL byte, and an entry
// would be written under a name cut short), the DOS time, and what the extraction needs of the
// rest. False when it cannot be read.
struct RawEntry {
    QByteArray name;
    quint32 dosTime = 0;
    quint16 flags = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
};

bool readRawEntry(QuaZip& zip, RawEntry& entry)
{
    unz_file_info64 info {};
    char name[0xffff];
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.name = QByteArray(name, int(std::min<quint64>(info.size_filename, sizeof name)));
    entry.dosTime = quint32(info.dosDate & 0xffff);
    entry.flags = quint16(info.flag);
    entry.crc = quint32(info.crc);
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    return true;
}

// Whether the folder's file system has room for `contentBytes` in `entries` files: each file
// may waste up to a block, and a reserve stays free. A file system that tells nothing passes;
// its writes still fail where it is full.
bool hasRoomFor(const QString& folder, qint64 contentBytes, int entries)
{
    const QStorageInfo storage(folder);
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (available < 0)
        return true;
    const qint64 block = std::max(storage.blockSize(), 512);
    const qint64 overhead = qint64(std::max(entries, 0)) * block + kReserveBytes;
    return contentBytes <= available - overhead;
}

// The folders made for one entry's file, removed again unless the file took its name.
class EntryFolders {
public:
    explicit EntryFolders(ExtractionRoot& root)
        : m_root(root)
    {
    }
    ~EntryFolders()
    {
        if (!m_kept)
            m_root.removeFolders(m_made);
    }
    EntryFolders(const EntryFolders&) = delete;
    EntryFolders& operator=(const EntryFolders&) = delete;

    QStringList* made() { return &m_made; }
    void keep() { m_kept = true; }

private:
    ExtractionRoot& m_root;
    QStringList m_made;
    bool m_kept = false;
};

} // namespace

Packwell::Packwell() = default;

Packwell::~Packwell() = default;

Packwell::ZipFileState Packwell::GetZIPState() const
{
    return m_state;
}

QVector<QPair<QString, QString>> Packwell::GetRenamedEntries() const
{
    return m_renamed;
}

bool Packwell::fail(ZipFileState state)
{
    m_state = state;
    return false;
}

bool Packwell::ZipDir(const QString& folder, const QString& archivePath, const QString& password,
    const QString& comment, const QString& codec, bool* cancel)
{
    if (folder.isEmpty())
        return fail(ZipNoSource);
    const QFileInfo info(toSlashesUnlessExisting(folder));
    if (!info.isDir()) {
        qCWarning(lcPackwell) << "no folder to zip at" << folder;
        return fail(ZipNoSource);
    }
    // The walk gives absolute, cleaned paths; the base folder has the same form so that the
    // entry names come out relative whatever form the folder was given in.
    const QString base = QDir::cleanPath(info.absoluteFilePath());
    const FolderWalk walk(base);
    if (walk.files().isEmpty() && walk.emptyFolders().isEmpty()) {
        qCWarning(lcPackwell) << "nothing to zip in" << folder;
        return fail(ZipNoSource);
    }
    // The walk has stat'ed every file: its sizes make the total without a second look.
    return zipFile(walk.files(), walk.emptyFolders(), archivePath, base, cancel, password, comment, codec,
        walk.totalBytes());
}

bool Packwell::ZipFiles(const QStringList& files, const QStringList& folders, const QString& archivePath,
    const QString& baseFolder, const QString& password, const QString& comment, const QString& codec,
    bool* cancel)
{
    if (files.isEmpty() && folders.isEmpty())
        return fail(ZipNoSource);
    if (baseFolder.isEmpty())
        return fail(ZipNoBaseFolder);
    return zipFile(files, folders, archivePath, baseFolder, cancel, password, comment, codec);
}

bool Packwell::zipFile(QStringList files, QStringList folders, QString archivePath, QString baseFolder,
    bool* cancel, const QString& password, const QString& comment, const QString& codec,
    qint64 knownTotalBytes)
{
    m_renamed.clear();
    files = toSlashesUnlessExisting(files);
    folders = toSlashesUnlessExisting(folders);
    archivePath = toSlashes(archivePath);
    baseFolder = toSlashesUnlessExisting(baseFolder);

    qint64 totalBytes = knownTotalBytes;
    if (totalBytes < 0) {
        totalBytes = 0;
        for (const QString& file : qAsConst(files)) {
            const QFileInfo info(file);
            if (info.isFile())
                totalBytes += info.size();
        }
    }
    if (totalBytes <= 0) {
        qCWarning(lcPackwell) << "the files for" << archivePath << "hold no bytes";
        return fail(ZipNoSource);
    }

    if (!MinizipBinding::quazipCallsItsOwn()) {
        qCWarning(lcPackwell) << "another minizip than QuaZip's own takes its calls in this process;"
                              << archivePath << "is not written";
        return fail(ZipCreateError);
    }
    // The new archive is written beside the old one and takes its name only once it is whole:
    // a zip that fails, or is killed, leaves the old archive as it was. What earlier, killed zips
    // left there goes first.
    const QString archiveFolder = QFileInfo(archivePath).absolutePath();
    PartFiles::sweep(archiveFolder);
    QString partPath;
    const int partFd = PartFiles::create(archiveFolder, &partPath);
    if (partFd < 0) {
        qCWarning(lcPackwell) << "cannot create" << archivePath << ":" << std::strerror(errno);
        return fail(ZipCreateError);
    }
    const auto removePart = qScopeGuard([&] {
        if (!partPath.isEmpty())
            QFile::remove(partPath);
    });

    // Buffered in one place that reports a refused write to QuaZip where it meets it, so that a
    // full disk fails the entry or the archive being written.
    ArchiveOutput archiveFile(partFd);
    if (!archiveFile.open(QIODevice::WriteOnly)) {
        qCWarning(lcPackwell) << "cannot create" << archivePath << ":" << archiveFile.errorString();
        return fail(ZipCreateError);
    }
    QuaZip zip(&archiveFile);
    zip.setAutoClose(false);
    zip.setZip64Enabled(true);
    applyCodec(zip, codec);
    // Names in UTF-8 carry the zip format's UTF-8 flag, so that other readers need not guess.
    if (zip.getFileNameCodec() && zip.getFileNameCodec()->mibEnum() == kUtf8Mib)
        zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        qCWarning(lcPackwell) << "cannot create" << archivePath << "error" << zip.getZipError();
        return fail(ZipCreateError);
    }
    if (!comment.isEmpty())
        zip.setComment(comment);

    QByteArray passwordHolder;
    const char* passwordData = passwordBytes(password, passwordHolder);
    qint64 doneBytes = 0;
    EntryDeflater deflater;
    CompressionProbe probe;
    // A small file's whole content, read before it is deflated or stored.
    std::unique_ptr<char[]> content(new char[size_t(EntryDeflater::kMaxContentBytes)]);
    // Reads of a large file go through this block.
    std::unique_ptr<char[]> block(new char[size_t(kReadBytes)]);
    // One entry object for all entries: it is opened and closed for each.
    QuaZipFile entry(&zip);

    // Reads `bytes` bytes of `source` in blocks, and hands them on to `sink` in chunks of at most
    // kChunkBytes: the cancel flag is read before every chunk and progress told after it.
    // NoFailure when every chunk went in. `into`, when given, receives the bytes too (it has room
    // for them all).
    const auto copy = [&](const SourceFile& source, qint64 bytes, char* into,
                          const std::function<bool(const char*, qint64)>& sink) {
        for (qint64 left = bytes; left > 0;) {
            char* const at = into ? into + (bytes - left) : block.get();
            const qint64 wanted = std::min(kReadBytes, left);
            if (!source.readFully(at, wanted)) {
                qCWarning(lcPackwell) << "short read from" << source.path() << "for" << archivePath;
                return ZipReadError;
            }
            for (qint64 offset = 0; offset < wanted;) {
                if (isCancelled(cancel)) {
                    qCInfo(lcPackwell) << "zipping" << archivePath << "cancelled";
                    return ZipCancelled;
                }
                const qint64 chunk = std::min(kChunkBytes, wanted - offset);
                if (sink && !sink(at + offset, chunk)) {
                    qCWarning(lcPackwell) << "cannot write" << source.path() << "into" << archivePath
                                          << "error" << entry.getZipError() << archiveFile.fileErrorString();
                    return ZipWriteError;
                }
                offset += chunk;
                doneBytes += chunk;
                // A file that grew since the total was counted never carries the count past it.
                emit progress(Zipping, totalBytes, std::min(doneBytes, totalBytes));
            }
            left -= wanted;
        }
        return NoFailure;
    };

    QuaZipNewInfo info(QString {});
    for (const QString& path : qAsConst(files)) {
        // One open and one fstat per file: the size, time and permissions all come from it.
        SourceFile source(path);
        if (!source.open()) {
            qCWarning(lcPackwell) << "cannot read" << path << "for" << archivePath;
            return fail(ZipNoSource);
        }
        const qint64 bytes = source.size();
        const QString given = entryNameFor(path, baseFolder);
        const QString name = EntryNames::extractable(given);
        if (name != given) {
            qCWarning(lcPackwell) << "the entry for" << path << "is named" << name << "in" << archivePath
                                  << ": an extraction refuses" << given;
            m_renamed.append(qMakePair(path, name));
        }
        // One info for all entries: QuaZipNewInfo's constructor looks up the local time.
        info.name = name;
        info.dateTime = source.modified();
        info.internalAttr = 0;
        info.externalAttr = source.externalAttributes();
        // Small files are read whole and go into the archive raw, with their CRC and size:
        // deflated here, or stored when they look compressed already. QuaZip deflates large ones
        // (and encrypts protected ones) as they are read, or stores them when they look
        // compressed already.
        const bool whole = !passwordData && bytes <= EntryDeflater::kMaxContentBytes;
        bool stored = false;
        quint32 crc = 0;
        if (whole) {
            const ZipFileState copied = copy(source, bytes, content.get(), {});
            if (copied != NoFailure)
                return fail(copied);
            stored = probe.looksCompressed(content.get(), bytes);
            if (!stored) {
                if (!deflater.start() || !deflater.add(content.get(), bytes) || !deflater.finish()) {
                    qCWarning(lcPackwell) << "cannot deflate" << path << "for" << archivePath;
                    return fail(ZipWriteError);
                }
                crc = deflater.crc();
                // QuaZip marks the entries it deflates itself so; a raw entry's mark comes from here.
                info.internalAttr = deflater.isText() ? 1 : 0;
            } else {
                crc = quint32(
                    crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.get()), uInt(bytes)));
            }
            info.uncompressedSize = ulong(bytes);
        } else {
            stored = probe.fileLooksCompressed(source.handle(), bytes);
            // A stored entry has no data descriptor, so its encryption header checks against the
            // CRC, which must be known before the header is written.
            if (stored && passwordData && !source.crc32(block.get(), kReadBytes, &crc)) {
                qCWarning(lcPackwell) << "short read from" << path << "for" << archivePath;
                return fail(ZipReadError);
            }
        }
        if (!entry.open(QIODevice::WriteOnly, info, passwordData, crc, stored ? 0 : Z_DEFLATED,
                stored ? 0 : Z_DEFAULT_COMPRESSION, whole)) {
            qCWarning(lcPackwell) << "cannot add" << path << "to" << archivePath << "error"
                                  << entry.getZipError() << archiveFile.fileErrorString();
            return fail(ZipCreateError);
        }
        // A short write would leave a hole in the entry, so it counts as a failed write.
        if (whole) {
            const char* data = stored ? content.get() : deflater.data();
            const qint64 size = stored ? bytes : deflater.size();
            if (entry.write(data, size) != size) {
                qCWarning(lcPackwell) << "cannot write" << path << "into" << archivePath << "error"
                                      << entry.getZipError() << archiveFile.fileErrorString();
                return fail(ZipWriteError);
            }
        } else {
            const ZipFileState copied = copy(source, bytes, nullptr,
                [&](const char* data, qint64 size) { return entry.write(data, size) == size; });
            if (copied != NoFailure)
                return fail(copied);
        }
        source.close();
        entry.close();
        if (entry.getZipError() != UNZ_OK) {
            qCWarning(lcPackwell) << "entry for" << path << "in" << archivePath << "failed, error"
                                  << entry.getZipError() << archiveFile.fileErrorString();
            return fail(ZipEntryError);
        }
    }

    for (const QString& path : qAsConst(folders)) {
        QString name = entryNameFor(path, baseFolder);
        if (!name.endsWith(QLatin1Char('/')))
            name += QLatin1Char('/');
        // Time and permissions come from the folder itself when it exists.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name, path), nullptr, 0, 0, 0)) {
            qCWarning(lcPackwell) << "cannot add folder" << path << "to" << archivePath << "error"
                                  << entry.getZipError() << archiveFile.fileErrorString();
            return fail(ZipWriteError);
        }
        entry.close();
    }

    // Every entry's bytes are in the file before the directory follows them: an entry that the
    // disk refused fails as that, not as the directory.
    if (!archiveFile.flush()) {
        qCWarning(lcPackwell) << "cannot write the entries of" << archivePath << ":"
                              << archiveFile.fileErrorString();
        return fail(ZipEntryError);
    }
    zip.close();
    // The archive's data reaches the disk before its name moves onto it: a power cut after the
    // rename must not leave the name on data that was never written. Once per archive, never per
    // entry.
    const bool flushed
        = archiveFile.flush() && EntryVersions::settle(archiveFile.handle(), archiveFile.size());
    const bool synced = flushed && DurableReplace::syncData(archiveFile.handle());
    const int syncError = flushed && !synced ? errno : 0;
    archiveFile.close();
    if (zip.getZipError() != UNZ_OK || !synced) {
        qCWarning(lcPackwell) << "cannot finish" << archivePath << "error" << zip.getZipError()
                              << archiveFile.fileErrorString() << (syncError ? std::strerror(syncError) : "");
        return fail(ArchiveError);
    }
    // rename() replaces what stands at the name in one step (a link itself, not its target).
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(archivePath).constData())
        != 0) {
        qCWarning(lcPackwell) << "cannot put the archive in place at" << archivePath << ":"
                              << std::strerror(errno);
        return fail(ZipCreateError);
    }
    partPath.clear();
    // The rename itself lasts once the folder is synced. The archive is in place whatever this
    // says: a folder that cannot be synced is told, not failed.
    if (!DurableReplace::syncFolder(archiveFolder))
        qCWarning(lcPackwell) << "cannot sync the folder of" << archivePath << ":" << std::strerror(errno);
    // A file that changed its size since the total was counted leaves the count short of it.
    if (doneBytes != totalBytes)
        emit progress(Zipping, totalBytes, totalBytes);
    return true;
}

bool Packwell::UnZipFile(const QString& archivePath, const QString& destination, const QString& password,
    const QString& codec, const QString& markerName, bool onlyMarker, bool* cancel)
{
    if (archivePath.isEmpty())
        return fail(UnzipNoArchive);
    return unzipFile(archivePath, destination, cancel, password, codec, markerName, onlyMarker);
}

bool Packwell::unzipFile(QString archivePath, QString destination, bool* cancel, const QString& password,
    const QString& codec, const QString& markerName, bool onlyMarker)
{
    destination = toSlashes(destination);
    archivePath = toSlashes(archivePath);

    if (!QFileInfo::exists(archivePath)) {
        qCWarning(lcPackwell) << "no archive at" << archivePath;
        return fail(UnzipNoArchive);
    }
    if (!MinizipBinding::quazipCallsItsOwn()) {
        qCWarning(lcPackwell) << "another minizip than QuaZip's own takes its calls in this process;"
                              << archivePath << "is not read";
        return fail(UnzipNoArchive);
    }
    const bool destinationIsNew = !QFileInfo(destination).isDir();
    if (destinationIsNew && !QDir().mkpath(destination)) {
        qCWarning(lcPackwell) << "cannot create the destination" << destination << "for" << archivePath;
        return fail(UnzipDestinationError);
    }

    // Every pass over the archive reads through windows instead of seeking before each read.
    ArchiveInput archiveFile(archivePath);
    QuaZip zip(&archiveFile);
    QString prefix;
    if (!markerName.isEmpty()) {
        QString found;
        // Decoded with the caller's codec, like the extraction that follows.
        GetFlagFilePathFromZipPackage(found, markerName, zip, codec);
        if (found.isEmpty()) {
            qCWarning(lcPackwell) << "no" << markerName << "in" << archivePath;
            return fail(UnzipMarkerNotFound);
        }
        found.chop(markerName.size());
        prefix = toSlashes(found);
    }

    const qint64 totalBytes = getOriginalFilesSizeFromZipPackage(zip, prefix, codec, markerName, onlyMarker);
    if (totalBytes <= 0) {
        qCWarning(lcPackwell) << "nothing to extract from" << archivePath;
        return fail(UnzipNoArchive);
    }
    switch (ArchiveLayout::check(archivePath)) {
    case ArchiveLayout::Sound:
        break;
    case ArchiveLayout::Overlapping:
        qCWarning(lcPackwell) << "entries of" << archivePath << "share their bytes; refused";
        return fail(UnzipNoArchive);
    case ArchiveLayout::Unreadable:
        qCWarning(lcPackwell) << "cannot read the directory of" << archivePath;
        return fail(UnzipNoArchive);
    }

    if (zip.isOpen())
        zip.close();
    applyCodec(zip, codec);
    if (!zip.open(QuaZip::mdUnzip)) {
        qCWarning(lcPackwell) << "cannot read" << archivePath << "error" << zip.getZipError();
        return fail(UnzipNoArchive);
    }

    ExtractionRoot root(QDir(destination).absolutePath(), destinationIsNew);
    if (!hasRoomFor(root.path(), totalBytes, zip.getEntriesCount())) {
        qCWarning(lcPackwell) << "no room for the" << totalBytes << "bytes of" << archivePath << "in"
                              << root.path();
        return fail(UnzipWriteError);
    }
    const bool filtering = onlyMarker || !prefix.isEmpty();
    const QString markerEntry = prefix + markerName;
    QByteArray passwordHolder;
    const char* passwordData = passwordBytes(password, passwordHolder);
    EntryReader reader;
    // The entries are walked, opened and closed through minizip's own calls: QuaZip's walk
    // decodes every name and files it in a hash of its own, and QuaZipFile reads an entry
    // through QIODevice in small reads. The entry's bytes come straight from the archive's window.
    const unzFile handle = zip.getUnzFile();
    char buffer[kChunkBytes];
    qint64 doneBytes = 0;
    // The folders that stood before and were cleared of the temporary files of earlier, killed
    // extractions; the extraction's own folders hold none.
    QSet<QString> swept;

    int walked = unzGoToFirstFile(handle);
    for (; walked == UNZ_OK; walked = unzGoToNextFile(handle)) {
        if (isCancelled(cancel)) {
            qCInfo(lcPackwell) << "unzipping" << archivePath << "cancelled";
            return fail(UnzipCancelled);
        }
        // The name as the directory holds it, NUL bytes included, so that the checks below see it.
        RawEntry info;
        if (!readRawEntry(zip, info)) {
            qCWarning(lcPackwell) << "cannot read an entry of" << archivePath;
            return fail(UnzipWriteError);
        }
        const RawEntry& raw = info;
        QString name = toSlashes(decodedName(raw.name, info.flags, zip.getFileNameCodec()));
        if (filtering) {
            if (!name.startsWith(prefix) || (onlyMarker && name != markerEntry))
                continue;
            name.remove(0, prefix.size());
        }
        // A name with control characters would make a file that no one can name in a shell or a
        // file dialog; other readers refuse or change them.
        if (EntryNames::hasControlCharacter(name)) {
            qCWarning(lcPackwell) << "refusing entry" << name << "of" << archivePath
                                  << ": its name holds control characters";
            return fail(UnzipWriteError);
        }

        // The file system would end the name at a NUL byte, whatever the decoding made of it.
        const QString outPath = raw.name.contains('\0') ? QString() : root.resolve(name);
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        const QString folderPart = slash >= 0 ? name.left(slash) : QString();
        if (outPath.isEmpty() || !root.followsNoLink(folderPart)) {
            qCWarning(lcPackwell) << "refusing entry" << name << "of" << archivePath << "in" << root.path();
            return fail(UnzipWriteError);
        }
        EntryFolders folders(root);
        if (slash >= 0 && !root.makeFolders(folderPart, folders.made())) {
            qCWarning(lcPackwell) << "cannot create the folder of" << outPath;
            return fail(UnzipWriteError);
        }
        if (name.isEmpty() || name.endsWith(QLatin1Char('/'))) {
            folders.keep();
            continue;
        }
        // In a folder that this extraction made, nothing but its own files stands: no link can be
        // there to look for, and the file is created exclusively, never through a link.
        const bool ownFolder = root.madeFolder(folderPart);
        if (!ownFolder && !root.followsNoLink(name)) {
            qCWarning(lcPackwell) << "refusing entry" << name << "of" << archivePath << "in" << root.path();
            return fail(UnzipWriteError);
        }

        if (info.flags & kStrongEncryptionFlag) {
            qCWarning(lcPackwell) << "the entry" << name << "of" << archivePath
                                  << "uses strong encryption, which is not supported";
            return fail(UnzipWriteError);
        }
        // Every entry comes raw and is decrypted and inflated by the reader, which sees an entry
        // that holds more than it declares.
        const bool encrypted = info.flags & kEncryptedFlag;
        std::unique_ptr<ZipCipher> cipher;
        if (encrypted && passwordData)
            cipher = std::make_unique<ZipCipher>(passwordHolder);
        const quint8 check = info.flags & kDescriptorFlag ? quint8(raw.dosTime >> 8) : quint8(info.crc >> 24);
        int method = 0;
        int level = 0;
        const int opened = encrypted && !cipher ? UNZ_PARAMERROR
                                                : unzOpenCurrentFile3(handle, &method, &level, 1, nullptr);
        // Closed whatever happens below; a raw entry's close checks nothing of its data.
        const auto closeEntry = qScopeGuard([&] {
            if (opened == UNZ_OK)
                unzCloseCurrentFile(handle);
        });
        if (opened != UNZ_OK
            || !reader.start(&archiveFile, qint64(unzGetCurrentFileZStreamPos64(handle)),
                qint64(info.compressedSize), method, cipher.get(), check)) {
            qCWarning(lcPackwell) << "cannot open the entry" << name << "of" << archivePath << "error"
                                  << opened << "method" << method;
            return fail(UnzipWriteError);
        }
        if (!ownFolder && !swept.contains(folderPart)) {
            swept.insert(folderPart);
            PartFiles::sweep(QFileInfo(outPath).path());
        }
        OutputFile out(outPath);
        // In a folder of its own the extraction writes under the final name, which nothing holds;
        // elsewhere a file may stand there, which a failing entry must leave as it was.
        if (!out.open(ownFolder)) {
            qCWarning(lcPackwell) << "cannot write" << outPath << ":" << out.errorString();
            return fail(UnzipWriteError);
        }
        qint64 left = qint64(info.uncompressedSize);
        while (left > 0) {
            const qint64 chunk = std::min(kChunkBytes, left);
            if (!reader.read(buffer, chunk)) {
                qCWarning(lcPackwell) << "short or damaged read of" << name << "from" << archivePath;
                return fail(UnzipWriteError);
            }
            if (!out.write(buffer, chunk)) {
                qCWarning(lcPackwell) << "cannot write" << outPath << ":" << out.errorString();
                return fail(UnzipWriteError);
            }
            left -= chunk;
            doneBytes += chunk;
            emit progress(Unzipping, totalBytes, doneBytes);
        }
        if (!reader.endsHere()) {
            qCWarning(lcPackwell) << "the entry" << name << "of" << archivePath << "holds more than the"
                                  << info.uncompressedSize << "bytes it declares";
            return fail(UnzipWriteError);
        }
        if (!out.finish()) {
            qCWarning(lcPackwell) << "cannot write" << outPath << ":" << out.errorString();
            return fail(UnzipWriteError);
        }
        if (reader.crc() != info.crc) {
            qCWarning(lcPackwell) << "entry" << name << "of" << archivePath
                                  << "is damaged: its CRC does not match";
            return fail(ArchiveError);
        }
        // Only an entry found whole takes its name.
        if (!out.commit()) {
            qCWarning(lcPackwell) << "cannot write" << outPath << ":" << out.errorString();
            return fail(UnzipWriteError);
        }
        folders.keep();
    }

    zip.close();
    if (walked != UNZ_END_OF_LIST_OF_FILE || zip.getZipError() != UNZ_OK) {
        qCWarning(lcPackwell) << "cannot finish reading" << archivePath << "error" << zip.getZipError();
        return fail(ArchiveError);
    }
    return true;
}

void Packwell::GetFlagFilePathFromZipPackage(
    QString& result, const QString& markerName, const QString& archivePath, const QString& codec)
{
    result.clear();
    if (archivePath.isEmpty())
        return;
    const QString path = toSlashes(archivePath);
    if (!QFileInfo::exists(path))
        return;
    ArchiveInput archiveFile(path);
    QuaZip zip(&archiveFile);
    GetFlagFilePathFromZipPackage(result, markerName, zip, codec);
}

void Packwell::GetFlagFilePathFromZipPackage(
    QString& result, const QString& markerName, QuaZip& zip, const QString& codec)
{
    result.clear();
    if (zip.isOpen())
        zip.close();
    applyCodec(zip, codec);
    if (!zip.open(QuaZip::mdUnzip))
        return;
    QuaZipDir root(&zip);
    root.setCaseSensitivity(QuaZip::csSensitive);
    GetFlagFilePathFromZipPackage(result, markerName, root);
    zip.close();
}

void Packwell::GetFlagFilePathFromZipPackage(QString& result, const QString& markerName, QuaZipDir& dir)
{
    result.clear();
    if (markerName.isEmpty())
        return;
    for (const QString& file : dir.entryList(QDir::Files, QDir::NoSort)) {
        if (file.endsWith(markerName)) {
            result = file;
            return;
        }
    }
    for (QString sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (sub.isEmpty() || sub == QLatin1String("\\") || sub == QLatin1String("/"))
            continue;
        // QuaZipDir lists folders with their trailing "/".
        if (sub.endsWith(QLatin1Char('/')))
            sub.chop(1);
        if (!dir.cd(sub))
            continue;
        QString found;
        GetFlagFilePathFromZipPackage(found, markerName, dir);
        dir.cdUp();
        if (found.isEmpty())
            continue;
        const QString candidate = sub + QLatin1Char('/') + found;
        if (result.isEmpty() || candidate.size() < result.size())
            result = candidate;
    }
}

qint64 Packwell::GetOriginalFilesSizeFromZipPackage(const QString& archivePath, const QString& prefix,
    const QString& codec, const QString& markerName, bool onlyMarker)
{
    if (archivePath.isEmpty())
        return 0;
    const QString path = toSlashes(archivePath);
    if (!QFileInfo::exists(path))
        return 0;
    ArchiveInput archiveFile(path);
    QuaZip zip(&archiveFile);
    return getOriginalFilesSizeFromZipPackage(zip, prefix, codec, markerName, onlyMarker);
}

qint64 Packwell::getOriginalFilesSizeFromZipPackage(
    QuaZip& zip, const QString& prefix, const QString& codec, const QString& markerName, bool onlyMarker)
{
    if (zip.isOpen())
        zip.close();
    applyCodec(zip, codec);
    if (!zip.open(QuaZip::mdUnzip))
        return 0;
    const QString markerEntry = prefix + markerName;
    // Names are decoded only when they decide, as QuaZip decodes them; the walk goes through
    // minizip's own calls, which skip QuaZip's decoding and hashing of every name.
    const bool byName = onlyMarker || !prefix.isEmpty();
    QTextCodec* names = zip.getFileNameCodec();
    const unzFile handle = zip.getUnzFile();
    qint64 total = 0;
    RawEntry info;
    for (int walked = unzGoToFirstFile(handle); walked == UNZ_OK; walked = unzGoToNextFile(handle)) {
        if (!readRawEntry(zip, info))
            continue;
        if (byName) {
            const QString name
                = toSlashes(info.flags & kUtf8NameFlag || !names ? QString::fromUtf8(info.name)
                                                                 : names->toUnicode(info.name));
            if (!name.startsWith(prefix))
                continue;
            if (onlyMarker) {
                if (name == markerEntry) {
                    total = qint64(info.uncompressedSize);
                    break;
                }
                continue;
            }
        }
        // Declared sizes come from the archive: a sum past what 64 bits hold stays at the
        // largest value instead of wrapping to a small one.
        const quint64 room = quint64(std::numeric_limits<qint64>::max() - total);
        total = info.uncompressedSize > room ? std::numeric_limits<qint64>::max()
                                             : total + qint64(info.uncompressedSize);
    }
    zip.close();
    return total;
}
