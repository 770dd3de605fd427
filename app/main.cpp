#include "account/kxclientidentity.h"
#include "app/kxappinfo.h"
#include "app/kxinstanceguard.h"
#include "app/kxmainmodel.h"
#include "app/kxmessagebox.h"
#include "app/kxnodeserver.h"
#include "app/kxpenflickrule.h"
#include "app/kxquitonterminate.h"
#include "app/registerqmltypes.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxbusyindicatorstate.h"
#include "core/kxconfig.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxqmlcontext.h"
#include "core/kxreportaccess.h"
#include "core/kxsystemzone.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/crashcatch/exceptionhandler.h"
#include "platform/downloader/downloader.h"
#include "platform/synch/synch.h"

#include <QApplication>
#include <QFont>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QResource>
#include <QtWebEngine/qtwebengineglobal.h>

namespace {

Q_LOGGING_CATEGORY(lcMain, "velmora.main", QtWarningMsg)

// Installed before main: no application object exists yet, so the per-user data location has no
// application name and the dump folder lies directly under it ("velmora/dump/").
const crashcatch::ExceptionHandler g_crashHandler(KxDirHelper::dumpDir().toStdString());

const QString kTitle = QStringLiteral("提示");

void log(const QString& message)
{
    KxLogWriter::instance().write(QStringLiteral("main, ") + message);
}

// A start-up step that failed: the log line, the box, the exit code.
int leave(const QString& logLine, const QString& boxText)
{
    log(logLine);
    KxMessageBox::information(kTitle, boxText);
    return -1;
}

// The application token, a build setting; it travels only in Base64 and is never logged.
QByteArray appToken()
{
    return QByteArrayLiteral(VELMORA_APP_TOKEN).toBase64();
}

} // namespace

int main(int argc, char* argv[])
{
    KxSystemZone::readOnce();
    // Qt 5.15 wants the web engine set up before the application object (shared GL contexts).
    QtWebEngine::initialize();

    QApplication app(argc, argv);
    KxPenFlickRule::install(&app);

    // One program per login session, and one per data folder: a start from another session of the
    // same user (another runtime folder, the same home) would otherwise run beside the first and
    // take the files it is writing (a recording in progress) for leftovers of a crash.
    KxInstanceGuard instance(QStringLiteral("velmoraquick-instance"));
    KxDirHelper::ensureDir(KxDirHelper::dataDir());
    KxInstanceGuard dataFolder(KxDirHelper::dataDir(), QStringLiteral("velmoraquick-instance"));
    if (!instance.acquire() || !dataFolder.acquire()) {
        KxMessageBox::warning(kTitle, QStringLiteral("维莫拉系统已经在运行中！"));
        return 1;
    }

    Synch::Init();

    const QString resourcePath = KxDirHelper::applicationDir() + QStringLiteral("/resource.dat");
    if (!QResource::registerResource(resourcePath, QString()))
        return leave(QStringLiteral("加载资源文件失败."), QStringLiteral("加载资源文件失败"));

    if (!KxNodeServer::instance()->start())
        return leave(QStringLiteral("启动本地nodejs服务器失败."), QStringLiteral("启动本地web服务器失败"));

    KXConfig config;
    config.Load();
    const QString serverUrl = config.GetServerUrl();
    // The address is "http://" + host + ":" + port whenever the configuration gives one.
    const QStringList parts = serverUrl.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    const QString host = parts.value(1).mid(2);
    const QString portText = parts.value(2);
    const int port = portText.toInt(nullptr, 10);
    // The cloud is trusted by the certificate config.xml gives (the loopback emulator's own), or by
    // the system's trusted certificates when it gives none; one it cannot read trusts nothing.
    bool certificateGiven = false;
    const QList<QSslCertificate> certificates = config.GetServerCertificates(&certificateGiven);
    if (certificateGiven && certificates.isEmpty())
        return leave(QStringLiteral("读取云端证书配置信息失败."),
            QStringLiteral("初始化cirrolink失败: 云端证书无法读取"));
    if (parts.size() < 3 || !velmora::Init(host, port, certificates))
        return leave(QStringLiteral("初始化cirrolink失败."), QStringLiteral("初始化cirrolink失败"));
    velmora::SetAppToken(appToken());
    // Before the first call: a program started again is the one that signed in before, which the
    // cloud lets sign in while others' wrong passwords hold the account (account/kxclientidentity.h).
    QString clientIdError;
    const QByteArray clientId = KxClientIdentity::loadOrCreate(KxDirHelper::confDir(), &clientIdError);
    if (clientId.isEmpty())
        log(QStringLiteral("本机的客户端标识不可用(%1), 本次运行使用临时标识.").arg(clientIdError));
    else
        velmora::SetClientId(clientId);

    if (downloader::Init(KxDirHelper::downloaderDir(), serverUrl, certificates) != 0)
        return leave(QStringLiteral("初始化downloader失败."), QStringLiteral("初始化downloader失败"));
    downloader::SetAppToken(appToken());

    KXAppInfo appInfo;
    const QString userCenterUrl = config.GetUserCenterUrl();
    if (!userCenterUrl.isEmpty())
        appInfo.setUserCenterUrl(userCenterUrl);
    else
        log(QStringLiteral("读取用户中心云端Url配置信息失败.%1").arg(userCenterUrl));
    const QString downloadPageUrl = config.GetDownloadPageUrl();
    if (!downloadPageUrl.isEmpty())
        appInfo.setDownloadPageUrl(downloadPageUrl);
    else
        log(QStringLiteral("读取软件下载页面配置信息失败.%1").arg(downloadPageUrl));
    // The pages are those of the program's own server, at the port it listens on and under this
    // run's key; once it ended there are none (the port may then be anyone's).
    if (config.GetLocalReportUrl().isEmpty())
        log(QStringLiteral("读取本地报告Url配置信息失败.%1").arg(QString()));
    appInfo.setReportHtmlUrl(KxReportAccess::pageAddress());
    QObject::connect(KxNodeServer::instance(), &KxNodeServer::ended, &appInfo,
        [&appInfo] { appInfo.setReportHtmlUrl(QString()); });

    QFont font;
    font.setFamily(QStringLiteral("Microsoft Yahei"));
    QApplication::setFont(font);

    registerQmlTypes();

    // What the lessons open of their evaluations, for as long as the interface may open one.
    const KxLessonEvaluationsProvider evaluations;
    KxMediaforgeManger mediaforge(nullptr);
    QQmlApplicationEngine engine;
    KxQmlContext::setEngine(&engine);
    KxMainModel mainModel(&app);
    mainModel.init();

    KxQmlContext::setContextProperty(QStringLiteral("busyIndicatorState"), KxBusyIndicatorState::instance());
    KxQmlContext::setContextProperty(QStringLiteral("mainModel"), &mainModel);
    engine.rootContext()->setContextProperty(QStringLiteral("appInfo"), &appInfo);
    engine.rootContext()->setContextProperty(QStringLiteral("mediaforge"), &mediaforge);
    engine.load(QUrl(QStringLiteral("qrc:/Velmora.qml")));

    const KxQuitOnTerminate quitOnTerminate;
    qCInfo(lcMain) << "event loop runs";
    const int rc = app.exec();

    KxNodeServer::instance()->stop();
    qCInfo(lcMain) << "report server stopped";
    Synch::Fini();
    velmora::Fini();
    downloader::Fini();
    return rc;
}
