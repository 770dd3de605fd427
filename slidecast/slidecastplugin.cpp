/*
 * Makes Slidecast creatable in QML under the URI passed in.
 */
#include "slidecast/slidecastplugin.h"

#include "slidecast/slidecast.h"

#include <QtQml>

void SlidecastPlugin::registerTypes(const char* uri)
{
    qmlRegisterType<Slidecast>(uri, 1, 0, "Slidecast");
}
