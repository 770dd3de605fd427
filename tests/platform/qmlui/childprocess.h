#pragma once

#include "support/testsupport.h"

#include <QProcess>

// Ends a helper process the test started: asks it to terminate, kills it (and says which) when it
// has not ended half a minute later, which only a starved machine makes it take.
inline void endChildProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    TestSupport::finishOrKill(process, 30000);
}
