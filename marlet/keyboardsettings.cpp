/*
 * Fills a KeyboardSettings key by key, with a default for each string that is absent.
 */
#include "marlet/keyboardsettings.h"

#include <QSettings>

KeyboardSettings KeyboardSettings::load()
{
    // Finds the store by the application's organization and name, so these must be set before.
    QSettings settings;
    settings.beginGroup(QStringLiteral("marlet"));
    KeyboardSettings result;
    result.program = settings.value(QStringLiteral("keyboardProgram"), QStringLiteral("onboard")).toString();
    // An absent key gives an empty list, so the program then starts without arguments.
    result.arguments = settings.value(QStringLiteral("keyboardArguments")).toStringList();
    result.hideService
        = settings.value(QStringLiteral("hideService"), QStringLiteral("org.onboard.Onboard")).toString();
    result.hidePath
        = settings.value(QStringLiteral("hidePath"), QStringLiteral("/org/onboard/Onboard/Keyboard"))
              .toString();
    result.hideInterface
        = settings.value(QStringLiteral("hideInterface"), QStringLiteral("org.onboard.Onboard.Keyboard"))
              .toString();
    return result;
}
