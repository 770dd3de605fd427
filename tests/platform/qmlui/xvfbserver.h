#pragma once

#include <QProcess>
#include <QString>

// A virtual X display of the test's own (Xvfb), on the first free display number, reached through
// its local socket only (-nolisten tcp). Ended with its owner.
class XvfbServer {
public:
    ~XvfbServer();
    // False with a reason when Xvfb is missing or did not come up within the time.
    bool start(QString* error, int timeoutMs = 30000);
    // ":N", the value for DISPLAY.
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};
