#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>

// Runs the local report web server (the Node.js runtime with "reporthtml/server.js" from the
// application folder) for as long as the program runs. The program starts and stops the process
// and hands it the user's report data folder, which it serves as /reportjson/; the server's output
// goes to the null device. The process ends with the program, also when the program is killed.
// GUI thread only.
class KxNodeServer : public QObject {
    Q_OBJECT
public:
    static KxNodeServer* instance();

    // Starts the server; true when its process runs. False when the runtime or the script is
    // missing or the runtime cannot be started. Waits a few seconds at most for the start.
    virtual bool start();
    // Ends the process and forgets it; true when no process runs afterwards (also when none was
    // started, or after an earlier stop).
    virtual bool stop();

    // The runtime that start() uses: "node" in the application folder when it exists, else the
    // node found on PATH (empty when there is none).
    static QString runtimePath();

protected:
    explicit KxNodeServer(QObject* parent = nullptr);

private:
    QPointer<QProcess> m_process; // child of this object; null after stop()
};
