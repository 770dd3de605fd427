#pragma once

#include <QString>

// Converts one presentation file into a PDF with a headless LibreOffice.
//
// Every conversion runs the converter with a profile of its own under the work folder, so that
// two conversions at once do not meet: with one shared profile the second office hands its job
// to the first one and exits. The converter's own temporary files go to the work folder too.
class OfficeConverter {
public:
    OfficeConverter(QString program, int timeoutMs);

    // Converts source (a file inside workDir) into a PDF in workDir/pdf/. On success returns 0
    // and sets *pdfPath; otherwise -1 (the program cannot be started), SLIDEGRAB_E_TIMEOUT (it ran
    // past the limit and was killed with its children) or SLIDEGRAB_E_CONVERT (it failed, crashed
    // or wrote no PDF). Blocks the calling thread.
    int toPdf(const QString& source, const QString& workDir, QString* pdfPath) const;

private:
    QString m_program;
    int m_timeoutMs;
};
