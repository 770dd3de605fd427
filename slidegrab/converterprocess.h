#pragma once

#include <QProcess>
#include <QStringList>

#include <csignal>

// The converter's process for one call. Its child leads a process group of its own, so that a
// converter which forks helpers can be stopped whole. The group also ends with its caller: a
// converter of another kind than the office (a stand-in) runs under a small shell that asks the kernel
// for a signal when the thread that started it ends (the parent-death signal, kept across exec), and
// then kills the whole group; the office's own process (soffice.bin, see startOffice) is started with
// no shell and asks for SIGKILL itself. So a caller killed with kill -9 leaves no converter behind to
// hold the kept profile. Start it from the thread that waits for it.
class ConverterProcess : public QProcess {
public:
    explicit ConverterProcess(QObject* parent = nullptr);
    // Stops the child's group if it still runs, and whatever of its group outlived it.
    ~ConverterProcess() override;

    // The program's executable file: `program` itself when it holds a "/", otherwise the first
    // match in PATH; empty when there is no such executable file.
    static QString resolve(const QString& program);

    // Starts `executable` (see resolve) with `arguments` under the guard shell. The guard passes
    // the converter's exit code on; a converter killed by a signal shows as exit code 128 plus
    // the signal's number.
    void startConverter(const QString& executable, const QStringList& arguments);

    // Starts the office's own process (soffice.bin) with `arguments`, with no shell or launcher in
    // between: it leads the group itself and gets SIGKILL when the calling thread ends.
    void startOffice(const QString& executable, const QStringList& arguments);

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
    int m_deathSignal = SIGTERM; // the guard's; SIGKILL for an office started directly
    qint64 m_parentPid; // this process's id, read by the child after the fork
};
