#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <functional>

class QProcess;

// Starts a browser and watches its first seconds. A browser that cannot be started, or that ends
// with an error or a crash within the watch, failed, with the reason it gave (the last line it
// wrote to its error output); one that still runs when the watch ends, or that handed the page to
// a browser already running and ended cleanly, opened it. The browser is never stopped: not when
// the watch ends, nor when the program exits. GUI thread only.
class KxBrowserLaunch : public QObject {
    Q_OBJECT
public:
    // opened, and for a failure its reason (a text for the user).
    using Outcome = std::function<void(bool opened, const QString& reason)>;

    static constexpr int watchMs = 3000;

    // Starts program with the arguments; done is called exactly once, from the event loop, also
    // when the program cannot be started.
    static void start(const QString& program, const QStringList& arguments, Outcome done);

private:
    explicit KxBrowserLaunch(Outcome done);
    void tell(bool opened, const QString& reason);
    // The last line the browser wrote to its error output, or an empty text.
    QString lastErrorLine();

    Outcome m_done;
    bool m_told = false;
    // Holds the browser's error output while it is watched; removed with the watch.
    QTemporaryFile m_errors;
};
