#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>

// Runs the local report web server (the Node.js runtime with "reporthtml/server.js" from the
// application folder) for as long as the program runs. The program starts and stops the process,
// hands it the user's report data folder, which it serves as /reportjson/, and this run's report
// key (KxReportAccess) on its standard input, and learns from its standard output the loopback
// port it listens on: the configured one, or a free one when another program holds that. The
// process ends with the program, also when the program is killed. When it ends on its own, the
// program logs it and forgets the port, so that no page is then shown from that port, which
// another local user could take. GUI thread only.
class KxNodeServer : public QObject {
    Q_OBJECT
public:
    static KxNodeServer* instance();

    // Starts the server; true once it listens (its port is then KxReportAccess::serverPort()).
    // False when the runtime or the script is missing, the runtime cannot be started, or the
    // server ended or did not listen within 20 seconds.
    virtual bool start();
    // Ends the process and forgets it; true when no process runs afterwards (also when none was
    // started, or after an earlier stop).
    virtual bool stop();

    // The runtime that start() uses: "node" in the application folder when it exists, else the
    // node found on PATH (empty when there is none).
    static QString runtimePath();

signals:
    // The server ended while the program runs: the report pages cannot be shown any more.
    void ended();

protected:
    explicit KxNodeServer(QObject* parent = nullptr);

private:
    // Reads what the server printed; the port once it says where it listens.
    void readOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QPointer<QProcess> m_process; // child of this object; null after stop()
    QByteArray m_output;
};
