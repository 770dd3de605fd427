#pragma once

#include "platform/downloader/downloader.h"

#include <QString>

// The file descriptions of the downloader tests' transfers.
namespace transferfiles {

// An upload of the local file, category 5, priority 1.
inline SharedPointer<downloader::FileInfo> upload(const QString& path)
{
    SharedPointer<downloader::FileInfo> info;
    downloader::CreateFileInfo(info.out());
    info->set_transfer_type(downloader::kUpload);
    info->set_local_path(path);
    info->set_category(5);
    info->set_priority(1);
    return info;
}

// A download of the file id, priority 2.
inline SharedPointer<downloader::FileInfo> download(const QString& id)
{
    SharedPointer<downloader::FileInfo> info;
    downloader::CreateFileInfo(info.out());
    info->set_transfer_type(downloader::kDownload);
    info->set_file_id(id);
    info->set_priority(2);
    return info;
}

} // namespace transferfiles
