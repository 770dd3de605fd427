#pragma once

#include "platform/downloader/downloader.h"

#include <QString>

// The file descriptions of the downloader tests' transfers.
namespace transferfiles {
using namespace downloader;

// An upload of the local file, category 5, priority 1.
inline SharedPointer<FileInfo> upload(const QString& path)
{
    SharedPointer<FileInfo> info;
    CreateFileInfo(info.out());
    info->set_transfer_type(kUpload);
    info->set_local_path(path);
    info->set_category(5);
    info->set_priority(1);
    return info;
}

// A download of the file id, priority 2.
inline SharedPointer<FileInfo> download(const QString& id)
{
    SharedPointer<FileInfo> info;
    CreateFileInfo(info.out());
    info->set_transfer_type(kDownload);
    info->set_file_id(id);
    info->set_priority(2);
    return info;
}

} // namespace transferfiles
