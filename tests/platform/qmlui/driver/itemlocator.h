#pragma once

#include <QList>
#include <QString>

class QObject;
class QQuickWindow;

// Finds the objects of the program's windows by objectName. A path is names joined by "/": each
// name is looked up among the descendants of what the name before it found ("page/okButton"), the
// first among every window and its descendants. "list/row#3" is the fourth shown "row" under list,
// counted in the order the user sees them (top to bottom, then left to right), so that delegates
// of repeaters and list views are reached by their place. Where a name matches several objects,
// a shown one is taken before a hidden one.
class ItemLocator {
public:
    // Null and a reason in *error when no object matches.
    static QObject* find(const QString& path, QString* error);
    // Every shown object the path matches.
    static QList<QObject*> shown(const QString& path);
    // An item or a window is shown when it and its window are visible; any other object when its
    // "visible" property (if it has one) is true.
    static bool isShown(const QObject* object);
    // The window named so (objectName or title); the first visible Quick window for an empty name.
    static QQuickWindow* window(const QString& name);

private:
    static QList<QObject*> matches(const QString& path, QString* error);
};
