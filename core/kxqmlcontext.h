#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;

// Remembers the program's QML engine, so that objects made after start-up can be published as
// context properties without holding the engine. The engine is forgotten when it is destroyed.
// GUI thread only.
class KxQmlContext {
public:
    KxQmlContext() = delete;

    static void setEngine(QQmlEngine* engine);
    // False when no engine is remembered; otherwise sets (or replaces) the context property of the
    // root context. The engine never takes ownership of the object.
    static bool setContextProperty(const QString& name, QObject* object);
};
