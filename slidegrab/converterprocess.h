#pragma once

#include <QProcess>

// A QProcess whose child leads a process group of its own, so that a converter which forks
// helpers (LibreOffice's launcher starts the real office process as its child) can be stopped
// whole. Killing only the launcher would leave the office process running with its profile open.
class ConverterProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~ConverterProcess() override;

    // Sends SIGKILL to the child's whole process group and waits (bounded) until the child is
    // reaped. Does nothing when no child runs.
    void killGroup();

protected:
    void setupChildProcess() override;
};
