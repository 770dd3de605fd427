#pragma once

#include "uidriver.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// A driver call of a road test that must succeed; on failure the driver's reason and the
// program's output (a Qt Test check: use it in a test function).
#define PROGRAM_VERIFY(instance, call)                                                                       \
    QVERIFY2((call),                                                                                         \
        qPrintable((instance).driver().lastError() + QStringLiteral("\n--- program output ---\n")            \
            + (instance).output().right(4000)))

// The program as built (bin/velmora with its resource.dat and plug-ins), run as the run command
// runs it: from an application folder of its own whose config.xml points at the emulator, with a
// per-user data folder of its own, on a real X display, with the UI test driver loaded into it.
class ProgramInstance {
public:
    // folder: the instance's own folder (its application folder, per-user folders, driver socket
    // and output), inside a folder readable by the user alone.
    explicit ProgramInstance(const QString& folder);
    ~ProgramInstance();

    // Copies the application folder and writes its config.xml for the emulator's port, the
    // certificate it presents (PEM; none: no Certificate element) and a report server port of its
    // own.
    bool prepare(quint16 cloudPort, const QByteArray& cloudCertificate, QString* error);
    // Starts the program on the display and connects the driver; false with a reason when the
    // program ended or its driver did not answer within the time.
    bool start(const QString& display, QString* error, int timeoutMs = 60000);
    // Ends it as the system does (SIGTERM: the program closes its window and shuts down); its
    // exit code, -1 when it had to be killed.
    int stop(int timeoutMs = 30000);
    // Stops it and says what went wrong on the way: an exit code other than 0 (with the end of
    // the output), or the QML warnings of the pages. Empty when all went well.
    QString stopCleanly();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    // Kills it at once (SIGKILL), as a crash would end it; true once it is gone.
    bool kill();

    UiDriver& driver() { return m_driver; }
    // What the program wrote to its standard output and error.
    QString output() const;
    // The lines of the output in which QML warned about one of the pages ("qrc:/...").
    QStringList qmlWarnings() const;
    // The per-user data location (XDG_DATA_HOME) and the application folder.
    QString dataDir() const { return m_folder + QStringLiteral("/data"); }
    QString appDir() const { return m_folder + QStringLiteral("/app"); }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    QProcess m_process;
    UiDriver m_driver;
};
