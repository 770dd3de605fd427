#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The office's own request pipe, the one a second "soffice" start uses to hand its command line to
// the office already running on the same profile: a Unix socket the office makes at its start
// ("OSL_PIPE_<uid>_SingleOfficeIPC_<hash of the profile>", in /tmp). Speaking it directly hands a
// conversion to a running office without UNO and without starting a second office process.
//
// The exchange: the office sends "InternalIPC::SendArguments"; the client sends
// "InternalIPC::Arguments", then "1" and the working folder's URL, then each argument after a
// ",", with "\", "," and NUL escaped by a "\", and a NUL at the end; the office runs the command line
// as if it were its own and, once it has, sends "InternalIPC::ProcessingDone". Every message ends
// with a NUL.
class OfficePipe {
public:
    enum Outcome {
        Done, // the office has carried out the command line
        Closed, // the office closed the pipe or went before it was done (crashed, or quit)
        TimedOut, // the office did not answer within the limit
        NoPipe, // the pipe cannot be reached
    };

    // The path of the request pipe that the process `pid` listens on; empty while it has none.
    static QString find(pid_t pid);

    // Hands `arguments` (a command line, as soffice takes it) to the office listening on
    // `socketPath`, as started in `workDir`, and waits at most timeoutMs for it to be carried out.
    static Outcome send(
        const QString& socketPath, const QString& workDir, const QStringList& arguments, int timeoutMs);
};
