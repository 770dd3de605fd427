/*
 * Starts the keyboard as a detached process and hides it over the session bus. Both functions load
 * the settings anew. Hide() checks the bus connection, the registered service and the Visible
 * property in turn, and sends its request only when each check passes.
 */
#include "marlet/virtualkeyborad.h"

#include "marlet/keyboardfailurelog.h"
#include "marlet/keyboardsettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

namespace {
constexpr int kVisibleReplyTimeoutMs = 1000;
}

namespace virtualkeyborad {

bool Show()
{
    const KeyboardSettings settings = KeyboardSettings::load();
    if (!QProcess::startDetached(settings.program, settings.arguments))
        KeyboardFailureLog::append();
    return true;
}

bool Hide()
{
    const KeyboardSettings settings = KeyboardSettings::load();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon || !daemon->isServiceRegistered(settings.hideService).value())
        return false;

    QDBusMessage visible = QDBusMessage::createMethodCall(settings.hideService, settings.hidePath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    visible << settings.hideInterface << QStringLiteral("Visible");
    // Otherwise the bus could start the keyboard by activation merely to ask whether it is
    // visible.
    visible.setAutoStartService(false);
    const QDBusMessage reply = bus.call(visible, QDBus::Block, kVisibleReplyTimeoutMs);
    // A timeout comes back as an error message, so a keyboard that does not answer in time counts
    // as hidden.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        return false;

    QDBusMessage hide = QDBusMessage::createMethodCall(
        settings.hideService, settings.hidePath, settings.hideInterface, QStringLiteral("Hide"));
    hide.setAutoStartService(false);
    bus.send(hide);
    return false;
}

} // namespace virtualkeyborad
