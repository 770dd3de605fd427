#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Converts one presentation file into a PDF with a headless LibreOffice that runs for this one
// conversion (see WarmOffice for the one kept running).
//
// The converter runs on the profile it is given (see OfficeProfile), which no other converter
// may use at the same time: with one profile shared by two offices the second hands its job to
// the first one and exits. The converter's own temporary files go to the work folder.
class OfficeConverter {
public:
    // `executable`: the converter's file (see ConverterProcess::resolve). When it is the office's
    // own process (see officeProcess) it runs with no shell in between; any other program runs
    // under ConverterProcess's guard shell, which stops whatever it forks.
    OfficeConverter(QString executable, int timeoutMs);

    // The office's own process, soffice.bin, when `executable` is LibreOffice's "soffice" launcher
    // (a script that starts a second launcher, which starts soffice.bin and waits for it) or
    // soffice.bin itself, links resolved; empty for any other program.
    static QString officeProcess(const QString& executable);

    // The command line that converts source into a PDF in outDir.
    static QStringList conversionArguments(const QString& source, const QString& outDir);

    // The environment the office runs in: the caller's, in a UTF-8 locale (C.UTF-8 unless the
    // caller's is a UTF-8 one installed here), with the launcher's file locking.
    static QProcessEnvironment officeEnvironment();

    // Converts source (a file inside workDir) into a PDF in workDir/pdf/, running on the profile
    // folder profileDir; the converter inherits profileLockFd (-1: none) for its whole life, so that
    // the profile stays held while any converter on it runs. On success returns 0 and sets *pdfPath;
    // otherwise -1 (the program cannot be started), SLIDEGRAB_E_TIMEOUT (it ran past the limit and was killed
    // with its children) or SLIDEGRAB_E_CONVERT (it failed, crashed or wrote no PDF). *endedCleanly tells
    // whether the converter ran and exited by itself with code 0 (so that it left its profile whole), also
    // when it wrote no PDF. Blocks the calling thread.
    int toPdf(const QString& source, const QString& workDir, const QString& profileDir, int profileLockFd,
        QString* pdfPath, bool* endedCleanly) const;

private:
    QString m_executable;
    QString m_office; // soffice.bin, or empty: a converter of another kind
    int m_timeoutMs;
};
