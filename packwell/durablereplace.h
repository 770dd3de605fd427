#pragma once

#include <QString>

// The two syncs of a durable replace: the new file's data before it is renamed onto the final
// name, and the folder after, so that the rename itself lasts. Without the first, a power cut
// soon after the rename can leave the name on data that was never written. Each returns false
// with errno set when the sync fails.
namespace DurableReplace {

// fdatasync of the open file.
bool syncData(int fd);
// fsync of the folder at `folder`. A file system that cannot sync folders (EINVAL) passes.
bool syncFolder(const QString& folder);

} // namespace DurableReplace
