#pragma once

#include <QString>

// Looks through the running processes of the system.
class ProcessList {
public:
    // True when a process whose executable file name equals name, ignoring letter case, runs.
    // Reads /proc/<pid>/comm; the kernel keeps at most 15 characters of the name there, so a
    // longer name is compared by its first 15. An unreadable /proc counts as not running.
    static bool isRunning(const QString& name);
};
