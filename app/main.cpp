#include "app/kxappinfo.h"
#include "app/kxconfig.h"
#include "app/kxlogwriter.h"

#include <QApplication>

// The program's entry. Start-up grows step by step with the subsystems; for now the frame reads
// its configuration, logs where it runs and ends.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    KXConfig config;
    config.Load();
    KXAppInfo appInfo;
    appInfo.setUserCenterUrl(config.GetUserCenterUrl());
    appInfo.setDownloadPageUrl(config.GetDownloadPageUrl());
    appInfo.setReportHtmlUrl(config.GetLocalReportUrl());
    KxLogWriter::instance().write(QStringLiteral("main, velmora %1 started; web API %2")
                                      .arg(appInfo.version(), config.GetServerUrl()));
    return 0;
}
