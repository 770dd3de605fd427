#pragma once

#include "evaluation/kxbrowserlaunch.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// Shows a report page in an outside browser window. The browser is the program configured in
// config.xml (Config/LocalReport/Browser), else `chromium` or `google-chrome` found on PATH, else
// the desktop's default handler. Only report addresses are handed over: http on the program's
// own report server while it serves (never a port it does not hold: once it ended, its port, or
// the configured one, may be another user's), or a file under the report pages folder or the
// report data folder. A page of the program's own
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
    // Why reportAddress refuses the address, for the user: "本地报告服务没有运行" for a web address
    // while the program's server does not serve; empty when it is accepted.
    static QString refusal(const QString& address);

    // What the browser is started with: the address as its last argument, after what the
    // browser needs to start at all (a Chromium-family browser refuses to run for root without
    // "--no-sandbox").
    static QStringList arguments(const QString& browser, const QString& address, bool asRoot);

    // Opens a report address: starts the browser, or, when there is none, asks the desktop's
    // default handler. False, and nothing started, for an address that reportAddress refuses or
    // a handler that refuses it. done, when given, is told once whether the page was opened and,
    // if not, why: at once for a refusal or the desktop handler, after the browser's first
    // seconds for a browser (KxBrowserLaunch).
    static bool open(const QString& address, KxBrowserLaunch::Outcome done = {});
};
