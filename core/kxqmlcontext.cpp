/*
 * Keeps one engine pointer for the process and publishes objects through its root context.
 */
#include "core/kxqmlcontext.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace {
QPointer<QQmlEngine>& engineRef()
{
    // The QPointer turns null when the engine is destroyed, so later calls return false.
    static QPointer<QQmlEngine> engine;
    return engine;
}
} // namespace

void KxQmlContext::setEngine(QQmlEngine* engine)
{
    engineRef() = engine;
}

bool KxQmlContext::setContextProperty(const QString& name, QObject* object)
{
    QQmlEngine* engine = engineRef();
    if (!engine)
        return false;
    engine->rootContext()->setContextProperty(name, object);
    return true;
}
