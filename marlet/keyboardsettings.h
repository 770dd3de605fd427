#pragma once

#include <QString>
#include <QStringList>

// Where the touch keyboard program is and how it is asked to hide (see virtualkeyborad.h).
struct KeyboardSettings {
    QString program;
    QStringList arguments;
    QString hideService;
    QString hidePath;
    QString hideInterface;

    // Reads the application's QSettings, group "marlet", with onboard's values as defaults.
    static KeyboardSettings load();
};
