#pragma once

#include <QProcess>

// A process that cannot outlive the program that started it: the child asks the kernel for
// SIGKILL when its parent dies (the parent-death signal, kept across exec), so it ends with the
// program also when the program is killed or crashes and no destructor runs. The signal follows
// the thread that starts the child: start it from a thread that lives as long as the program.
class KxBoundProcess : public QProcess {
    Q_OBJECT
public:
    explicit KxBoundProcess(QObject* parent = nullptr);

protected:
    // Runs in the child between fork and exec.
    void setupChildProcess() override;

private:
    qint64 m_parentPid; // this program's pid, read by the child after the fork
};
