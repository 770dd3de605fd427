/*
 * The module's free functions, which work on the one installed TransferService. Init checks its
 * arguments and installs the service, the setters and GetPath use it if there is one, and Fini
 * removes it. The two Create functions only allocate and do not need Init.
 */
#include "platform/downloader/downloader.h"

#include "platform/downloader/downloaderlogging.h"
#include "platform/downloader/transferservice.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace downloader {
Q_LOGGING_CATEGORY(lcDownloader, "velmora.downloader", QtWarningMsg)

namespace {
    // Anchored at both ends, so an accepted id holds no path separator or wildcard. GetPath
    // depends on that when it builds a name filter from it.
    const QRegularExpression& guidText()
    {
        static const QRegularExpression re(
            QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
        return re;
    }
} // namespace

long Init(
    const QString& cacheFolder, const QString& serverAddress, const QList<QSslCertificate>& certificates)
{
    // Comes before the checks, so a refused Init also leaves no service installed.
    Fini();
    if (cacheFolder.isEmpty() || !QDir().mkpath(cacheFolder)) {
        qCWarning(lcDownloader) << "Init refused cache folder" << cacheFolder;
        return 1;
    }
    QUrl server(serverAddress, QUrl::StrictMode);
    if (!server.isValid() || server.host().isEmpty()
        || (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https"))) {
        qCWarning(lcDownloader) << "Init refused server address" << serverAddress;
        return 2;
    }
    // The authorisation travels with every transfer: never in clear, and only to the server that
    // proves it holds the trusted certificate's key.
    server.setScheme(QStringLiteral("https"));
    // canonicalFilePath is empty for a missing folder, so mkpath has to come first. GetPath
    // compares against this resolved form.
    TransferService::install(
        new TransferService(server, QFileInfo(cacheFolder).canonicalFilePath(), certificates));
    qCInfo(lcDownloader) << "Init cache" << cacheFolder << "server" << serverAddress;
    return 0;
}

// Without a service the token is dropped silently, so Init has to come first; the same goes for
// SetAuthorization.
void SetAppToken(const QByteArray& appToken)
{
    if (TransferService* service = TransferService::instance())
        service->setAppToken(appToken);
}

void SetAuthorization(const QByteArray& authorization)
{
    if (TransferService* service = TransferService::instance())
        service->setAuthorization(authorization);
}

void Fini()
{
    if (!TransferService::instance())
        return;
    TransferService::install(nullptr);
    qCInfo(lcDownloader) << "Fini";
}

// Returns the file's name within the cache folder, not its full path, and an empty string if
// nothing fits. Names are tried in order, skipping those that end in ".part".
QString GetPath(const QString& fileId)
{
    TransferService* service = TransferService::instance();
    if (!service || !guidText().match(fileId).hasMatch())
        return QString();
    const QString id = fileId.toLower();
    const QString cache = service->cacheFolder();
    const QStringList names
        = QDir(cache).entryList({ id, id + QStringLiteral(".*") }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".part")))
            continue;
        const QString resolved = QFileInfo(cache + QLatin1Char('/') + name).canonicalFilePath();
        // A symbolic link resolves to a different path and is passed over, so the name returned
        // belongs to a regular file directly in the cache.
        if (QFileInfo(resolved).isFile() && resolved == cache + QLatin1Char('/') + name)
            return name;
    }
    return QString();
}

long CreateFileInfo(FileInfo** info)
{
    *info = new FileInfo;
    return 0;
}

long CreateMultiTransfer(MultiTransfer** transfer, const QVector<SharedPointer<FileInfo>>& files)
{
    *transfer = new MultiTransfer(files);
    return 0;
}

} // namespace downloader
