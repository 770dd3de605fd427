#include "slidecast/processlist.h"

#include <QDir>
#include <QFile>

namespace {
constexpr int kCommLength = 15;
}

bool ProcessList::isRunning(const QString& name)
{
    const QString wanted = name.left(kCommLength);
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        // A process may end between the listing and the read; it then simply does not match.
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString command = QString::fromUtf8(comm.readAll()).trimmed();
        if (command.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
