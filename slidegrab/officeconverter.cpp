#include "slidegrab/officeconverter.h"

#include "slidegrab/converterprocess.h"
#include "slidegrab/slidegrab.h"
#include "slidegrab/slidegrablogging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

// The exit code with which the office's first start on a new profile asks its launcher to start it
// again (the launcher does that; without it, the caller does).
constexpr int kRestartExitCode = 81;

// Whether the locale that `environment` sets for character types (LC_ALL before LC_CTYPE before
// LANG, the first one set counts) exists on this machine and is UTF-8. A locale that is named but
// not installed is no UTF-8 one: the C library falls back to the POSIX locale for it.
bool usesUtf8(const QProcessEnvironment& environment)
{
    for (const char* name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const QByteArray value = environment.value(QLatin1String(name)).toLocal8Bit();
        if (value.isEmpty())
            continue;
        const locale_t locale = ::newlocale(LC_CTYPE_MASK, value.constData(), locale_t(nullptr));
        if (!locale)
            return false;
        const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
        ::freelocale(locale);
        return utf8;
    }
    return false;
}

} // namespace

OfficeConverter::OfficeConverter(QString executable, int timeoutMs)
    : m_executable(std::move(executable))
    , m_office(officeProcess(m_executable))
    , m_timeoutMs(timeoutMs)
{
}

QString OfficeConverter::officeProcess(const QString& executable)
{
    const QFileInfo file(QFileInfo(executable).canonicalFilePath());
    if (!file.exists())
        return QString();
    const QString name = file.fileName();
    if (name == QLatin1String("soffice.bin"))
        return file.filePath();
    if (name != QLatin1String("soffice"))
        return QString();
    const QFileInfo office(file.dir().filePath(QStringLiteral("soffice.bin")));
    return office.isFile() && office.isExecutable() ? office.filePath() : QString();
}

QStringList OfficeConverter::conversionArguments(const QString& source, const QString& outDir)
{
    return {
        QStringLiteral("--convert-to"),
        // Hidden slides are slides of the deck too: without this the export leaves them out, and
        // the pictures no longer match the slides' numbers (a deck of hidden slides gives none).
        QStringLiteral(
            "pdf:impress_pdf_Export:{\"ExportHiddenSlides\":{\"type\":\"boolean\",\"value\":\"true\"}}"),
        QStringLiteral("--outdir"),
        outDir,
        source,
    };
}

QProcessEnvironment OfficeConverter::officeEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The office takes its paths in the locale's character set: in the POSIX locale (also the one
    // a named but missing locale falls back to) a profile path with other than ASCII characters
    // makes it wait for ever.
    if (!usesUtf8(environment))
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // What the launcher script sets before it starts the office.
    environment.insert(QStringLiteral("SAL_ENABLE_FILE_LOCKING"), QStringLiteral("1"));
    return environment;
}

int OfficeConverter::toPdf(const QString& source, const QString& workDir, const QString& profileDir,
    int profileLockFd, QString* pdfPath, bool* endedCleanly) const
{
    *endedCleanly = false;
    const QDir work(workDir);
    const QString outDir = work.filePath(QStringLiteral("pdf"));
    const QString tmpDir = work.filePath(QStringLiteral("tmp"));
    if (!work.mkpath(QStringLiteral("pdf")) || !work.mkpath(QStringLiteral("tmp"))) {
        qCWarning(lcSlideGrab, "cannot prepare the conversion folder %s", qUtf8Printable(workDir));
        return SLIDEGRAB_E_CONVERT;
    }

    const QStringList arguments = QStringList {
        QStringLiteral("-env:UserInstallation=")
            + QString::fromUtf8(QUrl::fromLocalFile(profileDir).toEncoded(QUrl::FullyEncoded)),
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nofirststartwizard"),
    } + conversionArguments(source, outDir);

    QProcessEnvironment environment = officeEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmpDir);

    const QDeadlineTimer deadline(m_timeoutMs);
    QByteArray output;
    for (int start = 1;; ++start) {
        ConverterProcess process;
        process.passDescriptor(profileLockFd);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(workDir);
        if (m_office.isEmpty())
            process.startConverter(m_executable, arguments);
        else
            process.startOffice(m_office, arguments);
        if (!process.waitForStarted(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            if (process.error() == QProcess::FailedToStart) {
                qCWarning(lcSlideGrab, "the converter %s cannot be started: %s", qUtf8Printable(m_executable),
                    qUtf8Printable(process.errorString()));
                return -1;
            }
            process.killGroup();
            qCWarning(lcSlideGrab, "the converter %s did not start within %d ms",
                qUtf8Printable(m_executable), m_timeoutMs);
            return SLIDEGRAB_E_TIMEOUT;
        }
        process.closeWriteChannel();

        if (!process.waitForFinished(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            process.killGroup();
            qCWarning(lcSlideGrab, "the converter ran past %d ms on %s and was stopped", m_timeoutMs,
                qUtf8Printable(source));
            return SLIDEGRAB_E_TIMEOUT;
        }
        output = process.readAll().right(2000).trimmed();
        // The office's first start on a new profile makes it, and asks to be started again.
        if (!m_office.isEmpty() && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == kRestartExitCode && start < 3)
            continue;
        *endedCleanly = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!*endedCleanly) {
            qCWarning(lcSlideGrab, "the converter failed on %s (%s, exit code %d): %s",
                qUtf8Printable(source), process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited",
                process.exitCode(), output.constData());
            return SLIDEGRAB_E_CONVERT;
        }
        break;
    }

    // The converter exits with 0 also when it cannot load the file; only the PDF tells success.
    const QString pdf = QDir(outDir).filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".pdf"));
    if (!QFileInfo(pdf).isFile()) {
        qCWarning(
            lcSlideGrab, "the converter wrote no PDF for %s: %s", qUtf8Printable(source), output.constData());
        return SLIDEGRAB_E_CONVERT;
    }
    *pdfPath = pdf;
    return 0;
}
