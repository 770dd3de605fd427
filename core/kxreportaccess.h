#pragma once

#include <QString>
#include <QUrl>

// Who may read this run's report: the run's key and the loopback port of the program's own report
// server. The key is made once per run from the system's random source; the program hands it to
// its server (on the server's standard input) and to its report pages (as the first segment of
// their address, "http://127.0.0.1:<port>/<key>/"), never on a command line or in a log. The
// server answers only addresses under that segment, and the report bridge only pages whose
// address lies there. The port is known once the server said where it listens, and forgotten
// when it stops or ends. GUI thread only.
class KxReportAccess {
public:
    KxReportAccess() = delete;

    // 64 lower-case hexadecimal digits, the same for the whole run.
    static QString key();

    // The port the program's own server listens on; 0 while none serves.
    static quint16 serverPort();
    static void setServerPort(quint16 port);

    // "http://127.0.0.1:<port>/<key>", the base of the report pages; empty while no server serves.
    static QString pageAddress();

    // Whether the address is one of the pages the program's own server serves for this run: http,
    // the loopback address and the server's port, no user part, and a path under "/<key>/".
    static bool isOwnPage(const QUrl& page);

    // Whether a text equals the key, compared in time that does not depend on where they differ.
    static bool isKey(const QString& text);

    // The text with the key in it replaced by "<key>", for a log line.
    static QString withoutKey(QString text);
};
