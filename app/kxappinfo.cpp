/*
 * Builds the addresses of the local pages once, in the constructor, and stores the configured
 * addresses that are set later. The local ones have no setter, which is what lets their properties
 * be declared CONSTANT.
 */
#include "app/kxappinfo.h"

#include "core/kxdirhelper.h"
#include "core/versionresource.h"

#include <QCoreApplication>

KXAppInfo::KXAppInfo(QObject* parent)
    : QObject(parent)
{
    const QString app = KxDirHelper::applicationDir();
    m_boardHtmlUrl = QUrl::fromLocalFile(app + QStringLiteral("/KwalHtmls/index.html"));
    m_tsHtmlUrl = QUrl::fromLocalFile(app + QStringLiteral("/ReportHtmls/ts.html"));
    m_tsSummaryHtmlUrl = QUrl::fromLocalFile(app + QStringLiteral("/ReportHtmls/ts_summary.html"));
    m_activityHtmlUrl = QUrl::fromLocalFile(app + QStringLiteral("/ReportHtmls/activity.html"));
    m_activityActorHtmlUrl = QUrl::fromLocalFile(app + QStringLiteral("/ReportHtmls/activity_actor.html"));
}

QString KXAppInfo::version() const
{
    return VersionResource::runningProductVersion();
}

void KXAppInfo::setReportHtmlUrl(const QString& report_url)
{
    m_reportHtmlUrl = report_url;
}

void KXAppInfo::setUserCenterUrl(const QString& userCenterUrl)
{
    // Returning early for an equal value keeps bindings from being evaluated again without a
    // change.
    if (m_userCenterUrl == userCenterUrl)
        return;
    m_userCenterUrl = userCenterUrl;
    emit userCenterUrlChanged(userCenterUrl);
}

void KXAppInfo::setDownloadPageUrl(const QString& downloadPageUrl)
{
    if (m_downloadPageUrl == downloadPageUrl)
        return;
    m_downloadPageUrl = downloadPageUrl;
    emit downloadPageUrlChanged(downloadPageUrl);
}
