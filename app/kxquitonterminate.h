#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop when the process receives SIGTERM, SIGINT or SIGHUP, so that a terminal,
// a session manager or the run script takes the program down through its normal shut-down
// instead of killing it. The signal handler only writes to a socket pair; the quit happens on the
// GUI thread. One object per process, made after the application object.
class KxQuitOnTerminate : public QObject {
public:
    explicit KxQuitOnTerminate(QObject* parent = nullptr);
    ~KxQuitOnTerminate() override;

private:
    QSocketNotifier* m_notifier = nullptr; // child
};
