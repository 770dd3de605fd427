#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

class QObject;

// The driver's immediate operations, each answering {"ok", "value"|"error"}.
namespace UiDriverCommands {
QJsonObject property(const QJsonObject& request);
QJsonObject setProperty(const QJsonObject& request);
QJsonObject click(const QJsonObject& request);
// Moves the pointer onto the item's centre and leaves it there, no button pressed.
QJsonObject hover(const QJsonObject& request);
QJsonObject typeText(const QJsonObject& request);
// Types into whatever has the keyboard focus ("\t" Tab, "\n" Enter); refused when no window has it.
QJsonObject typeKeys(const QJsonObject& request);
// The texts of every shown item: text, title and placeholder.
QJsonObject shownTexts(const QJsonObject& request);
QJsonObject drag(const QJsonObject& request);
QJsonObject grab(const QJsonObject& request);
QJsonObject count(const QJsonObject& request);
// The item's place in its window: [x, y, width, height].
QJsonObject rect(const QJsonObject& request);

QJsonObject ok(const QJsonValue& value = QJsonValue());
QJsonObject failed(const QString& error);
// A property's value as JSON: QML values and lists as such, an object by its objectName.
QJsonValue toJson(const QVariant& value);
// Reads the property (a dotted name reads through the objects properties hold); false with a
// reason when the object has no such property.
bool read(QObject* object, const QString& name, QVariant* value, QString* error);
} // namespace UiDriverCommands
