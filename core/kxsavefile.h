#pragma once

#include "core/kxdirhelper.h"
#include "platform/savefile/savefile.h"

// The program's writers replace a file whole or not at all through this one class: every byte is
// checked on its way to the disk, and on a short write the new file is cancelled and the old one
// stays (platform/savefile, which the downloader and the emulator use too). Nothing is written
// through a link: a link at the path is replaced by the new file (its target stays as it was), and
// every folder below the per-user data folder, which the program makes itself, must be a real
// folder, not a link (a lesson's video/ or mutidata/ planted as a link fails the write). The data
// folder itself and the folders above it may be links (a home on another disk, say).
class KxSaveFile : public savefile::SaveFile {
public:
    explicit KxSaveFile(const QString& path)
        : SaveFile(path, KxDirHelper::dataDir())
    {
    }

    static bool save(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
        QString* error = nullptr)
    {
        return SaveFile::save(path, bytes, permissions, error, KxDirHelper::dataDir());
    }
};
