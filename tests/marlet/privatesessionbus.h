#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A D-Bus session bus of the test's own (dbus-daemon), so that the keyboard's service and hide
// request meet no other session's. Stopped with its owner.
class PrivateSessionBus {
public:
    ~PrivateSessionBus() { stop(); }
    // Starts the bus; its address (the value for DBUS_SESSION_BUS_ADDRESS), or empty with a
    // reason when dbus-daemon did not come up within the time.
    QByteArray start(QString* error, int timeoutMs = 30000);
    void stop();

private:
    QProcess m_process;
};
