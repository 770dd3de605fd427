#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestSupport {

// Writes bytes to a file, creating its folder; fails the running test when it cannot.
bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// The permission bits of the path itself (a link is not followed); -1 when it does not exist.
int modeOf(const QString& path);
// Every folder under root (root included) whose mode is not 0700 and every file whose mode is not
// 0600, each as "path mode" in octal; empty when all of them are the user's alone.
QStringList notPrivate(const QString& root);

// The folder of the built program and its shipped files (config.xml, reporthtml/, plug-ins).
QString shippedAppDir();
// The source tree.
QString sourceDir();

// The command line of a process, its program and arguments (file names among them), for messages
// about it.
QString commandLine(const QProcess& process);
// Waits up to timeoutMs for a started child process to end; true when it ended (a process that
// is no longer running counts as ended, unless it failed to start). When it does not end in time
// it is killed, and a warning names its command line and the time waited; false then.
bool finishOrKill(QProcess& process, int timeoutMs);

// Fills the file system of `folder` with a file "filler" in it until `freeBytes` are left, for a
// full disk on a small file system of the test's own; false when it could not.
bool leaveFree(const QString& folder, qint64 freeBytes);

// The resident memory of a running process, in bytes; -1 when it cannot be read.
qint64 residentBytes(qint64 pid);
// The most resident memory the process has held so far (the kernel's high-water mark), in bytes.
qint64 peakResidentBytes(qint64 pid);

// Records every warning and critical message while it lives and passes each on to the handler
// that was installed before it (so QTest::ignoreMessage keeps working). A fixture checks
// messages() in cleanup() to turn unexpected warnings into failures.
//
// QTest installs a message handler of its own when the test run starts, after the test object
// (and so a recorder held as its member) was made, and that handler does not pass messages on.
// start() puts the recorder back in front of whatever handler is installed now; clear() and
// messages() call it, so a recorder member cleared in init() records every test function.
class WarningRecorder {
public:
    WarningRecorder();
    ~WarningRecorder();
    void start();
    QStringList messages();
    void clear();

    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

private:
    QtMessageHandler m_previous;
};

// Counts the QObjects made and destroyed, on any thread, while it lives, through the object hooks
// that Qt keeps for debugging tools. One at a time.
class LiveObjectCounter {
public:
    LiveObjectCounter();
    ~LiveObjectCounter();
    // Objects made since construction minus objects destroyed since; objects made before and
    // destroyed since count -1 each.
    qint64 balance() const;

    LiveObjectCounter(const LiveObjectCounter&) = delete;
    LiveObjectCounter& operator=(const LiveObjectCounter&) = delete;

private:
    quintptr m_previousAdd;
    quintptr m_previousRemove;
};

} // namespace TestSupport
