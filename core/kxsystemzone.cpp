#include "core/kxsystemzone.h"

#include <QFileInfo>
#include <QtGlobal>

#include <ctime>

void KxSystemZone::readOnce()
{
    static const char* const zoneFile = "/etc/localtime";
    // An empty TZ means UTC to the C library: only an unset one is filled in.
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QLatin1String(zoneFile)))
        return;
    qputenv("TZ", QByteArray(":") + zoneFile);
    tzset();
}
