#pragma once

#include <QProcess>

// Ends a helper process the test started: asks it to terminate, kills it when it does not.
inline void endChildProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
}
