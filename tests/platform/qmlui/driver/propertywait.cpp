/*
 * Waits on the event loop for an item or a property value and hands the outcome to a callback. The
 * constructor starts a deadline and a retry timer and checks at once; check() runs again from the
 * retry timer and, after a first value that did not match, from the property's notify signal. Both
 * success and timeout end in finish(), where a timeout carries m_lastSeen, the latest reason for
 * waiting on. The object deletes itself, so it has to be created with new.
 */
#include "propertywait.h"

#include "itemlocator.h"
#include "uidrivercommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>

namespace {
constexpr int kRetryMs = 100;

QString shown(const QJsonValue& value)
{
    // The quotes let a message tell the text "1" from the number 1.
    if (value.isString())
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QStringLiteral("null");
}

// A value holds when its JSON form equals the one asked for; a text asked for also matches a value
// whose text is that (an enumeration, a number written as text).
bool holds(const QVariant& actual, const QJsonValue& expected)
{
    if (UiDriverCommands::toJson(actual) == expected)
        return true;
    return expected.isString() && actual.canConvert<QString>() && actual.toString() == expected.toString();
}
} // namespace

PropertyWait::PropertyWait(
    const QString& path, const QString& name, const QJsonValue& expected, int timeoutMs, Reply reply)
    : m_path(path)
    , m_name(name)
    , m_expected(expected)
    , m_reply(std::move(reply))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this, timeoutMs] {
        finish(UiDriverCommands::failed(QStringLiteral("waited %1 ms: %2").arg(timeoutMs).arg(m_lastSeen)));
    });
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &PropertyWait::check);
    // Even with a timeout of 0 the check below comes first, since a timer fires only from the
    // event loop.
    m_deadline.start(qMax(0, timeoutMs));
    m_retry.start();
    // When the condition already holds, the reply is called before the constructor returns, so a
    // callback cannot count on the caller having the pointer yet.
    check();
}

void PropertyWait::check()
{
    if (m_done)
        return;
    QString error;
    QObject* object = ItemLocator::find(m_path, &error);
    if (!object) {
        m_lastSeen = error;
        return;
    }
    if (m_name.isEmpty()) {
        if (ItemLocator::isShown(object))
            finish(UiDriverCommands::ok());
        else
            m_lastSeen = QStringLiteral("\"%1\" exists but is not shown").arg(m_path);
        return;
    }
    QVariant value;
    if (!UiDriverCommands::read(object, m_name, &value, &error)) {
        m_lastSeen = error;
        return;
    }
    if (holds(value, m_expected)) {
        finish(UiDriverCommands::ok(UiDriverCommands::toJson(value)));
        return;
    }
    m_lastSeen = QStringLiteral("%1.%2 is %3, not %4")
                     .arg(m_path, m_name, shown(UiDriverCommands::toJson(value)), shown(m_expected));
    // The path can lead to another object than before, when the item was made anew. The old
    // connection is dropped then, so that one object at a time is listened to.
    if (object != m_watched) {
        disconnect(m_notify);
        m_watched = object;
        // A dotted name such as "a.b" and a dynamic property have no index here (-1); for these
        // the retry timer alone brings the next check.
        const int index = object->metaObject()->indexOfProperty(m_name.toLatin1().constData());
        const QMetaProperty property = object->metaObject()->property(index);
        // The slot is looked up by its signature in text, so renaming check() means changing this
        // string too.
        const int slot = metaObject()->indexOfMethod("check()");
        if (index >= 0 && property.hasNotifySignal())
            m_notify = QMetaObject::connect(object, property.notifySignalIndex(), this, slot);
    }
}

void PropertyWait::finish(const QJsonObject& answer)
{
    if (m_done)
        return;
    // Set before the reply runs, so that a signal the reply sets off cannot lead to a second
    // answer.
    m_done = true;
    m_deadline.stop();
    m_retry.stop();
    disconnect(m_notify);
    m_reply(answer);
    // Deferred because this can run inside a signal of the object's own timers, or inside the
    // constructor.
    deleteLater();
}
