#pragma once

#include <QString>
#include <QUrl>

// Shows a report page in an outside browser window. The browser is the program configured in
// config.xml (Config/LocalReport/Browser), else `chromium` or `google-chrome` found on PATH, else
// the desktop's default handler. Only report addresses are handed over: http on the program's
// own report server while it serves (else http(s) on the local report server of config.xml), or
// a file under the report pages folder or the report data folder. A page of the program's own
// server carries the run's key, which a command line would show every local user: the browser
// gets instead the file "open.html" in the report data folder (readable by the user alone),
// which leads it to the page. The browser starts detached, so that it outlives the evaluation and
// the program.
// GUI thread only (the desktop handler needs the GUI application).
class KxReportBrowser {
public:
    KxReportBrowser() = delete;

    // The browser program to start: the configured one when it is an executable file, else the
    // first of "chromium" and "google-chrome" on PATH; empty when there is none.
    static QString findBrowser();

    // The address as it is handed over, or an invalid URL when `address` is no report address
    // (a text starting with "-" never is).
    static QUrl reportAddress(const QString& address);

    // Opens a report address: starts the browser with the address as its one argument, or, when
    // there is no browser or it cannot be started, asks the desktop's default handler. False,
    // and nothing started, for an address that reportAddress refuses; else whether the browser
    // or the handler took it.
    static bool open(const QString& address);
};
