/*
 * Carries out the driver's commands: each takes a JSON request and returns an answer made by ok()
 * or failed(). Items are found through ItemLocator. The commands that point at an item or type
 * into it go through reachable(), which wants it shown, enabled and settled, and then centreOf()
 * for the point to press. Property commands go through holderOf() to the object that has the
 * property, and values leave through toJson(). An ok from click(), hover() or drag() says that the
 * events were sent, not that anything reacted to them.
 */
#include "uidrivercommands.h"

#include "itemlocator.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace UiDriverCommands {

namespace {

    // A request without "item" gives an empty path, which ItemLocator refuses as a bad one.
    QString itemOf(const QJsonObject& request)
    {
        return request.value(QStringLiteral("item")).toString();
    }

    // A layout places its items when the window polishes it before the next frame; an item just
    // made or moved (a row added to an editor) may still stand where another one is. Waits until
    // no layout above the item has a placement pending.
    void settle(QQuickItem* item)
    {
        // Placing one layout can make another one pending, so the search starts again from the
        // item after each wait. Ten rounds bound this for a layout that keeps scheduling itself.
        for (int round = 0; round < 10; ++round) {
            QQuickItem* pending = nullptr;
            // Takes the nearest pending one, going from the item itself up to the root.
            for (QQuickItem* at = item; at && !pending; at = at->parentItem()) {
                if (QQuickTest::qIsPolishScheduled(at))
                    pending = at;
            }
            // A wait that times out ends the settling without an error; the caller goes on with
            // the item where it stands.
            if (!pending || !QQuickTest::qWaitForItemPolished(pending, 5000))
                return;
        }
    }

    // The shown, enabled item a pointer or the keyboard can reach, with its window; null and a
    // reason otherwise.
    QQuickItem* reachable(const QJsonObject& request, QString* error)
    {
        const QString path = itemOf(request);
        QObject* object = ItemLocator::find(path, error);
        if (!object)
            return nullptr;
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) {
            *error = QStringLiteral("\"%1\" is not an item").arg(path);
            return nullptr;
        }
        if (!ItemLocator::isShown(item)) {
            *error = QStringLiteral("\"%1\" is not shown").arg(path);
            return nullptr;
        }
        if (!item->isEnabled()) {
            *error = QStringLiteral("\"%1\" is not enabled").arg(path);
            return nullptr;
        }
        // settle() lets the event loop run, and the program may delete the item meanwhile. The
        // guarded pointer turns null then, where the plain one would dangle.
        const QPointer<QQuickItem> guard(item);
        settle(item);
        if (!guard) {
            *error = QStringLiteral("\"%1\" went while its layout was settled").arg(path);
            return nullptr;
        }
        return item;
    }

    // The item's centre in its window, when the window shows it.
    bool centreOf(QQuickItem* item, QPoint* point, QString* error)
    {
        // Mapping the centre, not the corner, keeps the point right for a scaled or rotated item.
        // An unturned item of 200 by 100 at (10, 20) gives (110, 70).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        *point = centre.toPoint();
        // In a window 800 wide, x from 0 to 799 counts as inside. A row scrolled out of view fails
        // here, where a click would otherwise miss it.
        const QRect area(QPoint(0, 0), item->window()->size());
        if (!area.contains(*point)) {
            *error = QStringLiteral("the centre of \"%1\" (%2, %3) lies outside its window")
                         .arg(item->objectName())
                         .arg(point->x())
                         .arg(point->y());
            return false;
        }
        return true;
    }

    // The keyboard focus often sits on an inner item, such as the text input inside a control, so
    // the search climbs from the focused item to see whether it passes this one.
    bool hasFocusWithin(QQuickItem* item)
    {
        QQuickItem* focus = item->window() ? item->window()->activeFocusItem() : nullptr;
        for (; focus; focus = focus->parentItem()) {
            if (focus == item)
                return true;
        }
        return false;
    }

    // The events go straight to the window given, whatever window the system has focused, and each
    // is handled before sendEvent() returns. That is why they can live on the stack.
    void sendKey(QWindow* window, int key, Qt::KeyboardModifiers modifiers, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QGuiApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QGuiApplication::sendEvent(window, &release);
    }

    int keyOf(QChar c)
    {
        // Both 'a' and 'A' give the code of Qt::Key_A, and the event's text carries the case. A
        // letter such as 'é' gives 0.
        const ushort u = c.toUpper().unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ')
            return u; // Qt's key codes of these are their Latin-1 codes
        return 0; // the text alone says what was typed
    }

} // namespace

QJsonObject ok(const QJsonValue& value)
{
    return { { QStringLiteral("ok"), true }, { QStringLiteral("value"), value } };
}

// The counterpart of ok(): "ok" tells the two apart, and "error" stands where a success has
// "value".
QJsonObject failed(const QString& error)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
}

// Turns a property's value into JSON, trying the special kinds first: script values are unwrapped
// and sent through again, objects become their objectName, and lists go element by element so that
// objects inside them are named too. The rest is left to Qt's own conversion.
QJsonValue toJson(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return toJson(value.value<QJSValue>().toVariant());
    if (value.canConvert<QObject*>() && value.userType() != QMetaType::QString) {
        QObject* object = value.value<QObject*>();
        // A null pointer of the plain QObject type becomes JSON null. Any other value that yields
        // no object goes on to the conversions below.
        if (object || value.userType() == QMetaType::QObjectStar)
            return object ? QJsonValue(object->objectName()) : QJsonValue();
    }
    if (value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList) {
        QJsonArray list;
        for (const QVariant& v : value.toList())
            list.append(toJson(v));
        return list;
    }
    const QJsonValue json = QJsonValue::fromVariant(value);
    // A valid value for which the conversion gave null is passed on as its text, if it has one, so
    // that it does not look unset.
    if (json.isNull() && value.isValid() && value.canConvert<QString>())
        return value.toString();
    return json;
}

namespace {
    // Asked separately because property() returns an invalid value both for a missing property and
    // for one that holds nothing. Properties added at run time are listed apart from the declared
    // ones.
    bool hasProperty(const QObject* object, const QByteArray& key)
    {
        return object->metaObject()->indexOfProperty(key.constData()) >= 0
            || object->dynamicPropertyNames().contains(key);
    }

    // "a.b.c" names c of the object that b of the object that a holds: the object whose property
    // the last part names, and that part.
    QObject* holderOf(QObject* object, const QString& name, QByteArray* key, QString* error)
    {
        const QStringList parts = name.split(QLatin1Char('.'));
        // Goes through all parts but the last: for "a.b.c" it steps into a, then b, and leaves c
        // as the key. A name without a dot skips the loop, and the object itself is the holder.
        for (int i = 0; i < parts.size() - 1; ++i) {
            const QByteArray part = parts.at(i).toLatin1();
            QVariant held = hasProperty(object, part) ? object->property(part.constData()) : QVariant();
            // A QML `var` property can hand out its object wrapped in a script value.
            if (held.userType() == qMetaTypeId<QJSValue>())
                held = QVariant::fromValue(held.value<QJSValue>().toQObject());
            QObject* next = held.value<QObject*>();
            if (!next) {
                *error = QStringLiteral("\"%1\" holds no object in \"%2\"")
                             .arg(object->objectName(), parts.at(i));
                return nullptr;
            }
            object = next;
        }
        *key = parts.last().toLatin1();
        // Without this check a misspelt name would read as null, and setProperty() would add a new
        // dynamic property under it.
        if (!hasProperty(object, *key)) {
            *error = QStringLiteral("\"%1\" has no property \"%2\"").arg(object->objectName(), name);
            return nullptr;
        }
        return object;
    }
} // namespace

// Also used by PropertyWait for its checks. On failure *value is left as it was and *error has the
// reason.
bool read(QObject* object, const QString& name, QVariant* value, QString* error)
{
    QByteArray key;
    QObject* holder = holderOf(object, name, &key, error);
    if (!holder)
        return false;
    *value = holder->property(key.constData());
    return true;
}

QJsonObject property(const QJsonObject& request)
{
    QString error;
    QObject* object = ItemLocator::find(itemOf(request), &error);
    QVariant value;
    // Either step that fails has filled in the error. The item may be hidden: reading does not go
    // through reachable().
    if (!object || !read(object, request.value(QStringLiteral("name")).toString(), &value, &error))
        return failed(error);
    return ok(toJson(value));
}

QJsonObject setProperty(const QJsonObject& request)
{
    QString error;
    QObject* object = ItemLocator::find(itemOf(request), &error);
    const QString name = request.value(QStringLiteral("name")).toString();
    QByteArray key;
    QObject* holder = object ? holderOf(object, name, &key, &error) : nullptr;
    if (!holder)
        return failed(error);
    // QObject refuses a value that cannot be converted to the property's type, and any value for a
    // read-only one.
    if (!holder->setProperty(key.constData(), request.value(QStringLiteral("value")).toVariant()))
        return failed(QStringLiteral("\"%1\" refused the value of \"%2\"").arg(itemOf(request), name));
    return ok();
}

QJsonObject click(const QJsonObject& request)
{
    QString error;
    QQuickItem* item = reachable(request, &error);
    QPoint point;
    if (!item || !centreOf(item, &point, &error))
        return failed(error);
    // Away from the centre by (dx, dy), still on the item: a place on a plan, a spin box's arrow.
    const QPoint by(request.value(QStringLiteral("dx")).toInt(), request.value(QStringLiteral("dy")).toInt());
    // A missing "dx" or "dy" counts as 0, and with both 0 the click goes to the centre.
    if (!by.isNull()) {
        // The target is mapped back into the item's own coordinates, so that contains() also
        // judges a scaled or rotated item rightly. On an item of 100 by 20, a dx of 45 lands at x
        // 95 and is accepted; 60 lands at 110 and is refused.
        const QPointF local = item->mapFromScene(QPointF(point + by));
        if (!item->contains(local))
            return failed(QStringLiteral("(%1, %2) from the centre lies outside \"%3\"")
                              .arg(by.x())
                              .arg(by.y())
                              .arg(itemOf(request)));
        point += by;
    }
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, point);
    return ok();
}

QJsonObject hover(const QJsonObject& request)
{
    QString error;
    QQuickItem* item = reachable(request, &error);
    QPoint point;
    if (!item || !centreOf(item, &point, &error))
        return failed(error);
    // From outside the item onto its centre, as a pointer comes to rest on it.
    QQuickWindow* window = item->window();
    // If the pointer already rested on the centre, a single move there would change nothing and
    // the item would see no pointer entering.
    QTest::mouseMove(window, QPoint(0, 0));
    QTest::mouseMove(window, point);
    return ok();
}

QJsonObject typeText(const QJsonObject& request)
{
    QString error;
    QQuickItem* item = reachable(request, &error);
    QPoint point;
    if (!item || !centreOf(item, &point, &error))
        return failed(error);
    QQuickWindow* window = item->window();
    window->requestActivate();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
    // Without this check the keys would go to whatever item has the focus, and the command would
    // still answer ok.
    if (!hasFocusWithin(item))
        return failed(QStringLiteral("\"%1\" took no keyboard focus when clicked").arg(itemOf(request)));
    // What the field held is selected, so that the typed text takes its place.
    sendKey(window, Qt::Key_A, Qt::ControlModifier, QString());
    // Each character is a press and a release of its own, so that key handlers and validators see
    // the text grow as they do for a user.
    for (const QChar c : request.value(QStringLiteral("text")).toString())
        sendKey(window, keyOf(c), Qt::NoModifier, QString(c));
    return ok();
}

QJsonObject typeKeys(const QJsonObject& request)
{
    // Where the keyboard goes: the window the display gave the focus, not one the driver chose.
    auto* window = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    // The result is also null when the focused window is not a Quick window.
    if (!window)
        return failed(QStringLiteral("no window has the keyboard focus"));
    // Tab and line feed are sent as the keys themselves, so that they can move the focus or
    // confirm. Return carries "\r" as its text, as it does from a keyboard.
    for (const QChar c : request.value(QStringLiteral("text")).toString()) {
        if (c == QLatin1Char('\t'))
            sendKey(window, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        else if (c == QLatin1Char('\n'))
            sendKey(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else
            sendKey(window, keyOf(c), Qt::NoModifier, QString(c));
    }
    return ok();
}

QJsonObject shownTexts(const QJsonObject&)
{
    // Every text a shown item of a shown window puts on the screen.
    QJsonArray texts;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !quick->isVisible())
            continue;
        // The list serves as a queue: items are taken from the front and their children added at
        // the end. Texts of outer items therefore come before those of deeper ones, whatever their
        // place on the screen.
        QList<QQuickItem*> items { quick->contentItem() };
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            // Skipping a hidden item skips what lies below it too, since its children are never
            // queued.
            if (!ItemLocator::isShown(item))
                continue;
            items += item->childItems();
            // The properties are asked for by name because items of unrelated types have them. An
            // item without one gives an invalid value, which the type check passes over. The same
            // text can be listed twice, as once for a control and once for the label inside it.
            for (const char* name : { "text", "title", "placeholderText" }) {
                const QVariant value = item->property(name);
                if (value.userType() == QMetaType::QString && !value.toString().isEmpty())
                    texts.append(value.toString());
            }
        }
    }
    return ok(texts);
}

QJsonObject drag(const QJsonObject& request)
{
    QString error;
    QQuickItem* item = reachable(request, &error);
    QPoint from;
    if (!item || !centreOf(item, &from, &error))
        return failed(error);
    // The end point is not held to the item as in click(), since a drag may carry something away
    // from it.
    const QPoint by(request.value(QStringLiteral("dx")).toInt(), request.value(QStringLiteral("dy")).toInt());
    QQuickWindow* window = item->window();
    // Small steps, as a hand moves, so that every drag threshold is passed on the way.
    constexpr int kSteps = 12;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    // Multiplied before it is divided, because QPoint rounds at the division. For a dx of 7 the
    // last step gives 7 * 12 / 12 = 7; dividing first would round 7 / 12 to 1 and end at 12. The
    // last move thus lies where the button is released.
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(window, from + by * step / kSteps);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + by);
    return ok();
}

QJsonObject grab(const QJsonObject& request)
{
    const QString name = request.value(QStringLiteral("window")).toString();
    // An empty name takes the first visible window, which is why the failure below has two
    // wordings.
    QQuickWindow* window = ItemLocator::window(name);
    if (!window)
        return failed(name.isEmpty() ? QStringLiteral("no window is shown")
                                     : QStringLiteral("no window \"%1\"").arg(name));
    const QString path = request.value(QStringLiteral("path")).toString();
    const QImage image = window->grabWindow();
    if (image.isNull())
        return failed(QStringLiteral("the window could not be grabbed"));
    // Saving an image does not create folders, so the one for the file is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG"))
        return failed(QStringLiteral("cannot write %1").arg(path));
    // The size is in pixels of the image. At a device pixel ratio of 2 a window of 400 by 300
    // gives 800 by 600, whereas rect() answers in the scene's units.
    return ok(QJsonArray { image.width(), image.height() });
}

QJsonObject rect(const QJsonObject& request)
{
    QString error;
    QObject* object = ItemLocator::find(itemOf(request), &error);
    if (!object)
        return failed(error);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return failed(QStringLiteral("\"%1\" is not an item").arg(itemOf(request)));
    // For a rotated item this is the upright rectangle around it: 100 by 20 turned by 90 degrees
    // gives a width of 20 and a height of 100. Hidden items are answered for as well.
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return ok(QJsonArray { r.x(), r.y(), r.width(), r.height() });
}

QJsonObject count(const QJsonObject& request)
{
    // A path that matches nothing gives 0, not a failure, so a test can ask whether something is
    // gone. A malformed path gives 0 too.
    return ok(ItemLocator::shown(itemOf(request)).size());
}

} // namespace UiDriverCommands
