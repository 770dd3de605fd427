/*
 * Registers the two item types under the uri the QML engine passes in.
 */
#include "marlet/marletplugin.h"

#include "marlet/systemhelper.h"
#include "marlet/virtualkeyboard.h"

#include <QtQml>

void MarletPlugin::registerTypes(const char* uri)
{
    qmlRegisterType<SystemHelper>(uri, 1, 0, "SystemHelper");
    qmlRegisterType<VirtualKeyboard>(uri, 1, 0, "VirtualKeyboard");
}
