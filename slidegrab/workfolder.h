#pragma once

#include "slidegrab/profilelock.h"

#include <QString>
#include <QTemporaryDir>

// The private temporary folder of one call ("slidegrab-XXXXXX" in the temporary folder), which
// holds the copy of the teacher's deck, the PDF and the converter's own files. It is removed with
// everything in it when the object goes. A call whose process was killed cannot remove its own,
// so every new folder first removes those of calls that no longer run: a folder is in use while
// the lock file inside it is held, and its call holds that lock for its whole life (the kernel
// drops it when the process ends in any way).
class WorkFolder {
public:
    WorkFolder();

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString errorString() const { return m_dir.errorString(); }

private:
    // The name pattern of a new folder, after the abandoned ones were removed.
    static QString sweptTemplate();
    static void removeAbandoned(const QString& tempDir);

    QTemporaryDir m_dir;
    ProfileLock m_lock; // released before the folder goes
    bool m_valid = false;
};
