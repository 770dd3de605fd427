#pragma once

// Sets the "version needed to extract" and "version made by" of every entry of a zip archive
// that was just written, in its directory and its local headers. minizip writes zip64 entries as
// made by MS-DOS 4.5, and QuaZip in UTF-8 mode marks entries as needing 6.3, which readers like
// Info-ZIP unzip 6.0 refuse ("need PK compat. v6.3 (can do v4.6)") although nothing of 6.3 is in
// them. Here an entry with zip64 fields needs 4.5, every other one at most 2.0, and all are made
// by Unix (their external attributes carry Unix modes).
class EntryVersions {
public:
    EntryVersions() = delete;

    // `fd` is the archive, open for reading and writing, `size` its length. False when the
    // archive's directory cannot be read back or a write fails.
    static bool settle(int fd, long long size);
};
