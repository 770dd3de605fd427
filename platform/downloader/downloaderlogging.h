#pragma once

#include <QLoggingCategory>

namespace downloader {
// The library's one logging category, "velmora.downloader"; defined in downloader.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcDownloader)
} // namespace downloader
