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

protected:
    void setupChildProcess() override;

private:
    // Members of the child's group that outlived it (an office process whose launcher crashed):
    // they would keep the profile and take over the next conversion that runs on it.
    void killLeftovers();

    qint64 m_group = 0; // the child's process id, which names its group
};
