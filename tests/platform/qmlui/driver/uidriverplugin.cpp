#include "uidriverplugin.h"

#include "uidriverserver.h"

QObject* UiDriverPlugin::create(const QString& key, const QString& specification)
{
    if (key.compare(QLatin1String("velmorauidriver"), Qt::CaseInsensitive) != 0)
        return nullptr;
    // Without a parent: the application keeps the object in its list of generic plug-ins and
    // deletes it when it ends.
    auto* server = new UiDriverServer;
    if (!server->listen(specification)) {
        qWarning("velmorauidriver: cannot listen on \"%s\": %s", qPrintable(specification),
            qPrintable(server->errorString()));
        delete server;
        return nullptr;
    }
    return server;
}
