#include "slidegrab/slidegrab.h"

#include "slidegrab/officeconverter.h"
#include "slidegrab/pagerenderer.h"
#include "slidegrab/profilechoice.h"
#include "slidegrab/slidecount.h"
#include "slidegrab/slidegrablogging.h"
#include "slidegrab/workfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QUuid>

Q_LOGGING_CATEGORY(lcSlideGrab, "velmora.slidegrab")

namespace {

constexpr int kDefaultTimeoutMs = 180000;

// Creates the folder when missing; true when a file can be made in it.
bool isWritableFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".slidegrab-probe-XXXXXX")));
    return probe.open();
}

int grab(const QString& pptPath, const QString& picturesDir)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("slidegrab"));
    const QString program = settings.value(QStringLiteral("converter"), QStringLiteral("soffice")).toString();
    bool ok = false;
    int timeoutMs = settings.value(QStringLiteral("timeoutMs"), kDefaultTimeoutMs).toInt(&ok);
    if (!ok || timeoutMs <= 0)
        timeoutMs = kDefaultTimeoutMs;

    const QFileInfo source(pptPath);
    if (source.isFile() && source.size() == 0) {
        qCWarning(lcSlideGrab, "the presentation %s is empty", qUtf8Printable(pptPath));
        return SLIDEGRAB_E_CONVERT;
    }
    if (source.isFile() && SlideCount::declaredIn(pptPath) == 0) {
        qCWarning(lcSlideGrab, "the presentation %s has no slide", qUtf8Printable(pptPath));
        return SLIDEGRAB_E_NOSLIDE;
    }
    // Found before the converter runs for minutes in vain.
    if (!isWritableFolder(picturesDir)) {
        qCWarning(lcSlideGrab, "cannot write into the pictures folder %s", qUtf8Printable(picturesDir));
        return SLIDEGRAB_E_WRITE;
    }

    // Removed with everything in it when this function returns, on every path.
    const WorkFolder work;
    if (!work.isValid()) {
        qCWarning(lcSlideGrab, "cannot create a temporary folder in %s: %s", qUtf8Printable(QDir::tempPath()),
            qUtf8Printable(work.errorString()));
        return SLIDEGRAB_E_TEMP;
    }

    // The converter works on a private copy; its suffix stays because the converter's format
    // detection relies on it.
    QString copyName = QUuid::createUuid().toString(QUuid::WithBraces);
    if (!source.suffix().isEmpty())
        copyName += QLatin1Char('.') + source.suffix();
    const QString copyPath = QDir(work.path()).filePath(copyName);
    if (!source.isFile() || !QFile::copy(pptPath, copyPath)) {
        qCWarning(lcSlideGrab, "cannot copy the presentation %s", qUtf8Printable(pptPath));
        return SLIDEGRAB_E_COPY;
    }

    QString pdfPath;
    int converted = 0;
    {
        // The profile is held for the conversion only, not while the pages are rendered.
        const ProfileChoice choice(work.path());
        if (!choice.isReady())
            return SLIDEGRAB_E_TEMP;
        bool endedCleanly = false;
        converted = OfficeConverter(program, timeoutMs)
                        .toPdf(copyPath, work.path(), choice.profile().path(), choice.lockDescriptor(),
                            &pdfPath, &endedCleanly);
        if (!endedCleanly)
            choice.converterFailed();
    }
    if (converted != 0) {
        qCWarning(lcSlideGrab, "cannot convert the presentation %s", qUtf8Printable(pptPath));
        return converted;
    }

    return PageRenderer().render(pdfPath, picturesDir);
}

} // namespace

extern "C" int SlideGrab(const char* pptPath, const char* picturesDir)
{
    if (!pptPath || !*pptPath || !picturesDir || !*picturesDir) {
        qCWarning(lcSlideGrab, "SlideGrab needs a presentation and a pictures folder");
        return SLIDEGRAB_E_INVALIDARG;
    }
    // Nothing may leave a C boundary.
    try {
        return grab(QString::fromUtf8(pptPath), QString::fromUtf8(picturesDir));
    } catch (...) {
        qCWarning(lcSlideGrab, "SlideGrab failed unexpectedly on %s", pptPath);
        return SLIDEGRAB_E_CONVERT;
    }
}
