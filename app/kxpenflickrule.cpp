/*
 * Follows the application's focus signal: each newly focused window gets the property, and a null
 * one is skipped.
 */
#include "app/kxpenflickrule.h"

#include <QGuiApplication>
#include <QWindow>

void KxPenFlickRule::install(QGuiApplication* application)
{
    QObject::connect(application, &QGuiApplication::focusWindowChanged, application, &KxPenFlickRule::apply);
}

void KxPenFlickRule::apply(QWindow* window)
{
    if (window)
        window->setProperty(kPropertyName, kDisablePenFlicks);
}
