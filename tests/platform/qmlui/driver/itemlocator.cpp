/*
 * Resolves paths of object names to live objects in the application's Quick windows. matches()
 * checks the whole path and then goes through it segment by segment: collect() walks the tree that
 * below() spans, and the finds are sorted by placeOf(). find() picks one object from the result
 * and shown() keeps the visible ones. Nothing is remembered between calls, so a returned pointer
 * is good just as long as its object lives.
 */
#include "itemlocator.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <algorithm>

namespace {

// The objects below one object: a window's content item, an item's child items, and the objects
// it owns that are not items (popups, timers, models), whose own items lie elsewhere in the tree.
QList<QObject*> below(QObject* object)
{
    QList<QObject*> kids;
    if (auto* window = qobject_cast<QQuickWindow*>(object))
        kids << window->contentItem();
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        const auto children = item->childItems();
        for (QQuickItem* child : children)
            kids << child;
    }
    // Owned items are left out here because the item tree above reaches items by where they are
    // shown, not by who owns them. Windows are left out because matches() starts from the
    // top-level ones itself.
    for (QObject* child : object->children()) {
        if (!qobject_cast<QQuickItem*>(child) && !qobject_cast<QWindow*>(child))
            kids << child;
    }
    // A popup is no item: what it shows lies in the window's overlay, reached through its content
    // item, so that "dialog/button" finds the button the dialog shows.
    if (!qobject_cast<QQuickItem*>(object) && !qobject_cast<QWindow*>(object)) {
        if (auto* content = object->property("contentItem").value<QQuickItem*>())
            kids << content;
    }
    return kids;
}

// Walks depth first and appends the objects with the name, going on below a match, so that nested
// objects of one name are all found. The root itself is not compared: "a/a" needs a second "a"
// under the first. The seen set reports an object once though several ways lead to it, and keeps a
// circle of references from recursing without end.
void collect(QObject* root, const QString& name, QSet<QObject*>* seen, QList<QObject*>* out)
{
    for (QObject* kid : below(root)) {
        if (!kid || seen->contains(kid))
            continue;
        seen->insert(kid);
        if (kid->objectName() == name)
            out->append(kid);
        collect(kid, name, seen, out);
    }
}

// Where the user sees an object: its window, then top to bottom, then left to right.
struct Place {
    int window;
    qreal y;
    qreal x;
    bool operator<(const Place& other) const
    {
        if (window != other.window)
            return window < other.window;
        // qFuzzyCompare() is relative and finds nothing but 0 equal to 0, hence the 1 added to
        // both sides: 0 and 1e-13 then count as the same height, and x decides the order within
        // the row.
        if (!qFuzzyCompare(y + 1, other.y + 1))
            return y < other.y;
        return x < other.x;
    }
};

// An item's place is its top left corner in the scene. Objects that are not items, windows
// included, get an index past the last window and so sort behind the items. An item in no window
// gets -1 and sorts first, but isShown() counts it as hidden.
Place placeOf(QObject* object, const QList<QQuickWindow*>& windows)
{
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        const QPointF p = item->mapToScene(QPointF(0, 0));
        return { int(windows.indexOf(item->window())), p.y(), p.x() };
    }
    return { int(windows.size()), 0, 0 };
}

QList<QQuickWindow*> quickWindows()
{
    QList<QQuickWindow*> windows;
    const auto all = QGuiApplication::topLevelWindows();
    for (QWindow* w : all) {
        if (auto* quick = qobject_cast<QQuickWindow*>(w))
            windows << quick;
    }
    return windows;
}

// One segment "name" or "name#n" of a path.
bool parseSegment(const QString& segment, QString* name, int* index)
{
    // "row#3" gives "row" and 3, and "a#b#2" gives "a#b" and 2, since the last "#" counts. "row#",
    // "row#x", "row#-1" and "#3" are refused. Without a "#" the index stays -1, which stands for
    // all matches.
    const int hash = segment.lastIndexOf(QLatin1Char('#'));
    *index = -1;
    *name = segment;
    if (hash < 0)
        return !segment.isEmpty();
    bool ok = false;
    *index = segment.mid(hash + 1).toInt(&ok);
    *name = segment.left(hash);
    return ok && *index >= 0 && !name->isEmpty();
}

} // namespace

bool ItemLocator::isShown(const QObject* object)
{
    // An item's isVisible() already takes its parents into account, so a shown item in a hidden
    // page counts as hidden.
    if (auto* item = qobject_cast<const QQuickItem*>(object))
        return item->isVisible() && item->window() && item->window()->isVisible();
    if (auto* window = qobject_cast<const QWindow*>(object))
        return window->isVisible();
    const QVariant visible = object->property("visible");
    // An object without the property, such as a timer, counts as shown.
    return !visible.isValid() || visible.toBool();
}

QQuickWindow* ItemLocator::window(const QString& name)
{
    const QList<QQuickWindow*> windows = quickWindows();
    for (QQuickWindow* w : windows) {
        // A window asked for by name is returned even while it is hidden.
        if (name.isEmpty() ? w->isVisible() : (w->objectName() == name || w->title() == name))
            return w;
    }
    return nullptr;
}

QList<QObject*> ItemLocator::matches(const QString& path, QString* error)
{
    const QList<QQuickWindow*> windows = quickWindows();
    const QStringList segments = path.split(QLatin1Char('/'));
    // The whole path is checked before any lookup, so the second parseSegment() below needs no
    // check of its result. An empty path, "a/" and "a//b" are refused for their empty segment.
    for (const QString& segment : segments) {
        QString name;
        int index = -1;
        if (!parseSegment(segment, &name, &index)) {
            *error = QStringLiteral("bad path \"%1\"").arg(path);
            return {};
        }
    }
    QList<QObject*> current;
    for (int i = 0; i < segments.size(); ++i) {
        QString name;
        int index = -1;
        parseSegment(segments.at(i), &name, &index);
        QList<QObject*> next;
        // Runs once for each parent, so "#n" counts within one parent: "list/row#3" with two lists
        // found can give a row from each.
        auto pick = [&](QList<QObject*> found) {
            std::stable_sort(found.begin(), found.end(),
                [&](QObject* a, QObject* b) { return placeOf(a, windows) < placeOf(b, windows); });
            if (index < 0) {
                next += found;
                return;
            }
            // Hidden objects do not count: of three rows with the topmost hidden, "row#1" is the
            // bottom one.
            QList<QObject*> visible;
            for (QObject* o : found) {
                if (isShown(o))
                    visible << o;
            }
            if (index < visible.size())
                next << visible.at(index);
        };
        if (i == 0) {
            QList<QObject*> found;
            // One set for all windows, so that an object reached from two of them is counted once.
            QSet<QObject*> seen;
            for (QQuickWindow* w : windows) {
                if (w->objectName() == name)
                    found << w;
                collect(w, name, &seen, &found);
            }
            pick(found);
        } else {
            for (QObject* parent : current) {
                QList<QObject*> found;
                // A new set for each parent. When one parent lies inside another, the same object
                // is found under both, which is why shown() drops duplicates.
                QSet<QObject*> seen;
                collect(parent, name, &seen, &found);
                pick(found);
            }
        }
        if (next.isEmpty()) {
            *error = i == 0 ? QStringLiteral("no item \"%1\" in any window").arg(segments.at(i))
                            : QStringLiteral("no item \"%1\" under \"%2\"")
                                  .arg(segments.at(i), segments.mid(0, i).join(QLatin1Char('/')));
            return {};
        }
        current = next;
    }
    return current;
}

QObject* ItemLocator::find(const QString& path, QString* error)
{
    const QList<QObject*> all = matches(path, error);
    for (QObject* o : all) {
        if (isShown(o))
            return o;
    }
    // A hidden match is still returned, so that callers can tell "not shown" from "not there". For
    // an empty list value(0) is null, and matches() has left the reason in *error.
    return all.value(0);
}

QList<QObject*> ItemLocator::shown(const QString& path)
{
    // The reason is dropped: a path that is malformed or matches nothing gives an empty list.
    QString error;
    QList<QObject*> visible;
    for (QObject* o : matches(path, &error)) {
        if (isShown(o) && !visible.contains(o))
            visible << o;
    }
    return visible;
}
