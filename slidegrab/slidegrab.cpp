#include "slidegrab/slidegrab.h"

#include "slidegrab/converterprocess.h"
#include "slidegrab/deckreader.h"
#include "slidegrab/officeconverter.h"
#include "slidegrab/officeprofile.h"
#include "slidegrab/pagerenderer.h"
#include "slidegrab/profilechoice.h"
#include "slidegrab/slidegrablogging.h"
#include "slidegrab/warmoffice.h"
#include "slidegrab/workfolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QUuid>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSlideGrab, "velmora.slidegrab")

namespace {

constexpr int kDefaultTimeoutMs = 180000;
constexpr int kDefaultOfficeIdleMs = 300000;

// Room for a conversion beside a deck of this size: its copy, the PDF and the office's own files.
constexpr qint64 kConversionRoomBytes = 32 * 1024 * 1024;

// Whether the folder's file system lacks the room a conversion of a deck of `deckBytes` takes.
// A file system that tells nothing is not full.
bool isFull(const QString& folder, qint64 deckBytes)
{
    const QStorageInfo storage(folder);
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    return available >= 0 && available < 2 * deckBytes + kConversionRoomBytes;
}

// What is left of the call's limit for its next step, at least 1 ms.
int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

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
    int idleMs = settings.value(QStringLiteral("officeIdleMs"), kDefaultOfficeIdleMs).toInt(&ok);
    if (!ok || idleMs < 0)
        idleMs = kDefaultOfficeIdleMs;

    // The whole call keeps to the limit: reading the deck takes from it, the converter gets
    // what is left.
    const QDeadlineTimer deadline(timeoutMs);

    // Removed with everything in it when this function returns, on every path.
    const WorkFolder work;
    if (!work.isValid()) {
        qCWarning(lcSlideGrab, "cannot create a temporary folder in %s: %s", qUtf8Printable(QDir::tempPath()),
            qUtf8Printable(work.errorString()));
        return isFull(QDir::tempPath(), 0) ? SLIDEGRAB_E_DISKFULL : SLIDEGRAB_E_TEMP;
    }
    // A deck is copied, converted and rendered there: a temporary folder without room for that
    // fails here, for what it is, rather than as a deck that cannot be read or converted.
    const qint64 deckBytes = QFileInfo(pptPath).size();
    if (isFull(work.path(), deckBytes)) {
        qCWarning(lcSlideGrab, "the temporary folder %s has no room to convert %s",
            qUtf8Printable(work.path()), qUtf8Printable(pptPath));
        return SLIDEGRAB_E_DISKFULL;
    }

    // The converter works on a private copy; its suffix stays because the converter's format
    // detection relies on it.
    QString copyName = QUuid::createUuid().toString(QUuid::WithBraces);
    if (!QFileInfo(pptPath).suffix().isEmpty())
        copyName += QLatin1Char('.') + QFileInfo(pptPath).suffix();
    const QString copyPath = QDir(work.path()).filePath(copyName);
    switch (DeckReader::read(pptPath, copyPath, remainingMs(deadline))) {
    case DeckReader::Copied:
        break;
    case DeckReader::Missing:
        qCWarning(lcSlideGrab, "cannot copy the presentation %s", qUtf8Printable(pptPath));
        return SLIDEGRAB_E_COPY;
    case DeckReader::Empty:
        qCWarning(lcSlideGrab, "the presentation %s is empty", qUtf8Printable(pptPath));
        return SLIDEGRAB_E_CONVERT;
    case DeckReader::NoSlide:
        qCWarning(lcSlideGrab, "the presentation %s has no slide", qUtf8Printable(pptPath));
        return SLIDEGRAB_E_NOSLIDE;
    case DeckReader::TooLarge:
        qCWarning(lcSlideGrab, "the presentation part of %s unpacks to more than any deck holds; refused",
            qUtf8Printable(pptPath));
        return SLIDEGRAB_E_CONVERT;
    case DeckReader::CopyFailed:
        qCWarning(lcSlideGrab, "cannot copy the presentation %s into %s", qUtf8Printable(pptPath),
            qUtf8Printable(work.path()));
        return isFull(work.path(), deckBytes) ? SLIDEGRAB_E_DISKFULL : SLIDEGRAB_E_COPY;
    case DeckReader::TimedOut:
        qCWarning(lcSlideGrab, "reading the presentation %s took past %d ms; stopped",
            qUtf8Printable(pptPath), timeoutMs);
        return SLIDEGRAB_E_TIMEOUT;
    }
    // Found before the converter runs for minutes in vain.
    if (!isWritableFolder(picturesDir)) {
        qCWarning(lcSlideGrab, "cannot write into the pictures folder %s", qUtf8Printable(picturesDir));
        return SLIDEGRAB_E_WRITE;
    }

    const QString executable = ConverterProcess::resolve(program);
    if (executable.isEmpty()) {
        // Another converter than the kept office's: that office ends, as for any other converter.
        WarmOffice::instance().release();
        qCWarning(
            lcSlideGrab, "the converter %s cannot be started: no such program", qUtf8Printable(program));
        return -1;
    }
    const QString office = OfficeConverter::officeProcess(executable);

    QString pdfPath;
    int converted = 0;
    bool warm = false;
    if (!office.isEmpty() && idleMs > 0 && !OfficeProfile::warmPath().isEmpty()) {
        // The kept office, when this process has it or can start it; otherwise (another call
        // converts on it, or another process holds the profile) an office of this call's own.
        WarmOffice::Request request;
        request.executable = office;
        request.profilePath = OfficeProfile::warmPath();
        request.environment = OfficeConverter::officeEnvironment();
        request.idleMs = idleMs;
        request.workDir = work.path();
        request.source = copyPath;
        request.outDir = QDir(work.path()).filePath(QStringLiteral("pdf"));
        request.conversion = OfficeConverter::conversionArguments(copyPath, request.outDir);
        request.timeoutMs = remainingMs(deadline);
        warm = QDir().mkpath(request.outDir) && WarmOffice::instance().convert(request, &converted, &pdfPath);
    } else {
        // A converter of another kind (or none kept): the kept profile must be free for it.
        WarmOffice::instance().release();
    }
    if (!warm) {
        // The profile is held for the conversion only, not while the pages are rendered.
        const ProfileChoice choice(work.path());
        if (!choice.isReady())
            return SLIDEGRAB_E_TEMP;
        bool endedCleanly = false;
        converted = OfficeConverter(executable, remainingMs(deadline))
                        .toPdf(copyPath, work.path(), choice.profile().path(), choice.lockDescriptor(),
                            &pdfPath, &endedCleanly);
        if (!endedCleanly)
            choice.converterFailed();
    }
    if (converted != 0) {
        qCWarning(lcSlideGrab, "cannot convert the presentation %s", qUtf8Printable(pptPath));
        // An office that ran out of room fails like one that cannot read the deck.
        return converted != -1 && isFull(work.path(), deckBytes) ? SLIDEGRAB_E_DISKFULL : converted;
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
