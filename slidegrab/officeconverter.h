#pragma once

#include <QString>

// Converts one presentation file into a PDF with a headless LibreOffice.
//
// The converter runs on the profile it is given (see OfficeProfile), which no other converter
// may use at the same time: with one profile shared by two offices the second hands its job to
// the first one and exits. The converter's own temporary files go to the work folder.
class OfficeConverter {
public:
    OfficeConverter(QString program, int timeoutMs);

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
    QString m_program;
    int m_timeoutMs;
};
