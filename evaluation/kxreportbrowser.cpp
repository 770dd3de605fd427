/*
 * Takes an address string through a fixed chain: it is checked against the report locations, a
 * page of the local server is swapped for a redirect file on disk, and the result goes to a
 * browser program or, failing that, to the desktop handler. open runs the chain, and the other
 * functions supply its decisions without starting anything. An invalid QUrl is the refusal signal
 * between the steps, so each result is tested before it is used. No state is kept here between
 * calls.
 */
#include "evaluation/kxreportbrowser.h"

#include "core/kxconfig.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxreportaccess.h"
#include "core/kxsavefile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {
// True when the existing file lies inside the folder (both with links resolved).
bool isInside(const QString& file, const QString& folder)
{
    const QString canonicalFolder = QDir(folder).canonicalPath();
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();
    // Both canonical paths are empty for something that does not exist, so a missing file counts
    // as outside. The added slash keeps out siblings: for folder /a/rep, /a/rep/x.html passes and
    // /a/report/x.html does not.
    return !canonicalFolder.isEmpty() && !canonicalFile.isEmpty()
        && canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

bool isWebAddress(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A page of the program's own server carries the run's key, and a command line is readable by
// every local user: the browser gets a file of the user's own that leads it there instead.
QUrl launcherFor(const QUrl& page)
{
    const QString file = KxDirHelper::reportJsonDir() + QStringLiteral("open.html");
    // The address lands inside quoted attributes, so it is percent-encoded and then HTML-escaped:
    // "?a=1&b=2" is written as "?a=1&amp;b=2", which the browser reads back unchanged.
    const QString address = page.toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QString text = QStringLiteral("<!DOCTYPE html>\n<meta charset=\"utf-8\">\n"
                                        "<meta http-equiv=\"refresh\" content=\"0;url=%1\">\n"
                                        "<a href=\"%1\">评课报告</a>\n")
                             .arg(address);
    if (!KxSaveFile::save(file, text.toUtf8(), KxDirHelper::privateFilePermissions()))
        return {};
    return QUrl::fromLocalFile(file);
}
} // namespace

QString KxReportBrowser::findBrowser()
{
    KXConfig config;
    config.Load();
    const QString configured = config.GetReportBrowser();
    if (!configured.isEmpty()) {
        const QFileInfo info(configured);
        // An unusable setting is only logged, and the search on PATH below still runs.
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        KxLogWriter::instance().write(
            QStringLiteral("KxReportBrowser::findBrowser, configured browser is no program: %1")
                .arg(configured));
    }
    for (const QString& name : { QStringLiteral("chromium"), QStringLiteral("google-chrome") }) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QUrl KxReportBrowser::reportAddress(const QString& address)
{
    if (address.isEmpty() || address.startsWith(QLatin1Char('-')))
        return {};
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return {};
    // A web address is settled here and never reaches the file check. port() is -1 when the
    // address names no port, so such an address is refused.
    if (isWebAddress(url)) {
        // Only a page of the program's own server, at the port it holds now: the configured port,
        // or the one it held before it ended, may be anyone's (and a page's address carries the
        // run's key).
        return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1")
                && KxReportAccess::serverPort() != 0 && url.port() == KxReportAccess::serverPort()
            ? url
            : QUrl();
    }
    // This needs the file scheme: a bare path such as /a/x.html has none and is refused.
    if (url.isLocalFile()) {
        const QString file = url.toLocalFile();
        if (isInside(file, KxDirHelper::applicationDir() + QStringLiteral("/reporthtml"))
            || isInside(file, KxDirHelper::reportJsonDir()))
            return url;
    }
    return {};
}

QString KxReportBrowser::refusal(const QString& address)
{
    if (reportAddress(address).isValid())
        return {};
    const QUrl url(address, QUrl::TolerantMode);
    if (KxReportAccess::serverPort() == 0 && !address.startsWith(QLatin1Char('-')) && isWebAddress(url))
        return QStringLiteral("本地报告服务没有运行");
    return QStringLiteral("不是报告页面的地址");
}

QStringList KxReportBrowser::arguments(const QString& browser, const QString& address, bool asRoot)
{
    const QString name = QFileInfo(browser).fileName().toLower();
    // "chrom" matches both chromium and google-chrome; only the file name is examined, not its
    // folder.
    const bool chromiumFamily = name.contains(QLatin1String("chrom")) || name.contains(QLatin1String("edge"))
        || name.contains(QLatin1String("brave")) || name.contains(QLatin1String("vivaldi"));
    if (asRoot && chromiumFamily)
        return { QStringLiteral("--no-sandbox"), address };
    return { address };
}

bool KxReportBrowser::open(const QString& address, KxBrowserLaunch::Outcome done)
{
    const auto tell = [&done](bool opened, const QString& reason) {
        if (done)
            done(opened, reason);
        return opened;
    };
    QUrl url = reportAddress(address);
    if (!url.isValid()) {
        // The refused text may still carry the run's key, so it is logged without it.
        KxLogWriter::instance().write(QStringLiteral("KxReportBrowser::open, not a report address: %1")
                                          .arg(KxReportAccess::withoutKey(address)));
        return tell(false, refusal(address));
    }
    if (KxReportAccess::isOwnPage(url))
        url = launcherFor(url);
    // The address was valid above, so an invalid URL here means the launcher file could not be
    // saved.
    if (!url.isValid())
        return tell(false, QStringLiteral("报告页面的入口文件没有写成"));
    const QString handedOver = url.toString(QUrl::FullyEncoded);
    const QString browser = findBrowser();
    if (!browser.isEmpty()) {
        // done is moved away, so tell must not be used after this; true only means the start was
        // handed on, and the outcome arrives through done.
        KxBrowserLaunch::start(browser, arguments(browser, handedOver, ::geteuid() == 0), std::move(done));
        return true;
    }
    if (QDesktopServices::openUrl(url))
        return tell(true, QString());
    return tell(false, QStringLiteral("没有找到可以打开报告的浏览器"));
}
