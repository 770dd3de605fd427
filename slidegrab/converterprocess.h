#pragma once

#include <QProcess>

// A QProcess whose child leads a process group of its own, so that a converter which forks
// helpers (LibreOffice's launcher starts the real office process as its child) can be stopped
// whole. Killing only the launcher would leave the office process running with its profile open.
class ConverterProcess : public QProcess {
public:
    explicit ConverterProcess(QObject* parent = nullptr);
    // Stops the child's group if it still runs, and whatever of its group outlived it.
    ~ConverterProcess() override;

    // Sends SIGKILL to the child's whole process group and waits (bounded) until the child is
    // reaped. Does nothing when no child runs.
    void killGroup();

    // Lets the child inherit fd (a descriptor opened with close-on-exec, which it keeps for the
    // caller). Call before start; -1 passes nothing.
    void passDescriptor(int fd) { m_passedFd = fd; }

protected:
    void setupChildProcess() override;

private:
    // Members of the child's group that outlived it (an office process whose launcher crashed):
    // they would keep the profile and take over the next conversion that runs on it.
    void killLeftovers();

    qint64 m_group = 0; // the child's process id, which names its group
    int m_passedFd = -1; // borrowed from the caller
};
