#include "uidriverplugin.h"

#include "uidriverserver.h"

QObject* UiDriverPlugin::create(const QString& key, const QString& socketPath)
{
    if (key.compare(QLatin1String("velmorauidriver"), Qt::CaseInsensitive) != 0)
        return nullptr;
    // Without a parent: the application keeps the object in its list of generic plug-ins and
    // deletes it when it ends.
    auto* server = new UiDriverServer;
    if (!server->listen(socketPath)) {
        qWarning("velmorauidriver: cannot listen on \"%s\": %s", qPrintable(socketPath),
            qPrintable(server->errorString()));
        delete server;
        return nullptr;
    }
    return server;
}
