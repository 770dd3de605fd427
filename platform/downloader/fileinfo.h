#pragma once

#include "platform/refcount/refcounted.h"

#include <QString>

namespace downloader {
using refcount::Reference;
using refcount::ReferenceInterface;
using refcount::SharedPointer;

enum TransferType { kDownload = 1, kUpload = 2 };

// The description of one file to move. For an upload the caller sets the local path; the
// transfer sets the file id under which the cloud keeps the file. For a download the caller sets
// the file id; the transfer sets the absolute path of the cached file. Category and priority are
// passed to the cloud; parts move in the order they were given. Not locked: GUI thread only.
class FileInfo : public Reference<ReferenceInterface> {
public:
    int transfer_type() const { return m_transferType; }
    void set_transfer_type(int type) { m_transferType = type; }
    QString local_path() const { return m_localPath; }
    void set_local_path(const QString& path) { m_localPath = path; }
    // GUID text without braces.
    QString file_id() const { return m_fileId; }
    void set_file_id(const QString& id) { m_fileId = id; }
    int category() const { return m_category; }
    void set_category(int category) { m_category = category; }
    int priority() const { return m_priority; }
    void set_priority(int priority) { m_priority = priority; }

private:
    int m_transferType = 0;
    QString m_localPath;
    QString m_fileId;
    int m_category = 0;
    int m_priority = 0;
};

} // namespace downloader
