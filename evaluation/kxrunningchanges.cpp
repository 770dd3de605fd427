/*
 * Turns many change signals into the single changed() signal. The constructor connects the time
 * line once, then watchAll() walks the roots depth first through their Qt properties, connecting
 * each notify signal to note(). Properties that hold objects are also connected to rewatchLater(),
 * which queues one new walk. m_connections and m_seen belong to the latest walk and are rebuilt
 * together.
 */
#include "evaluation/kxrunningchanges.h"

#include <QAbstractItemModel>
#include <QMetaProperty>

KxRunningChanges::KxRunningChanges(
    QAbstractItemModel* timeLine, const QList<QObject*>& roots, QObject* parent)
    : QObject(parent)
{
    // The time line's rows are watched for as long as this object lives (never walked again); its records
    // tell note() of their values.
    watchRows(timeLine);
    // Drops only the handles, not the connections: otherwise the disconnect loop in watchAll()
    // would cut the time line off.
    m_connections.clear();
    for (QObject* root : roots)
        m_roots.append(root);
    watchAll();
}

void KxRunningChanges::watchRows(QAbstractItemModel* model)
{
    m_connections << connect(model, &QAbstractItemModel::dataChanged, this, &KxRunningChanges::note)
                  << connect(model, &QAbstractItemModel::rowsInserted, this, &KxRunningChanges::note)
                  << connect(model, &QAbstractItemModel::rowsRemoved, this, &KxRunningChanges::note)
                  << connect(model, &QAbstractItemModel::rowsMoved, this, &KxRunningChanges::note)
                  << connect(model, &QAbstractItemModel::modelReset, this, &KxRunningChanges::note)
                  << connect(model, &QAbstractItemModel::layoutChanged, this, &KxRunningChanges::note);
}

void KxRunningChanges::watchAll()
{
    // Without this, an object still in the tree would be connected twice after a second walk and
    // call note() twice per change.
    for (const QMetaObject::Connection& connection : qAsConst(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_seen.clear();
    for (const QPointer<QObject>& root : qAsConst(m_roots)) {
        if (root)
            watch(root);
    }
}

void KxRunningChanges::watch(QObject* object)
{
    // The seen check also ends the recursion when objects refer back to each other.
    if (!object || m_seen.contains(object))
        return;
    m_seen.insert(object);
    if (auto* model = qobject_cast<QAbstractItemModel*>(object))
        watchRows(model);
    const QMetaObject* meta = object->metaObject();
    const QMetaMethod noted = metaObject()->method(metaObject()->indexOfSlot("note()"));
    const QMetaMethod rewatch = metaObject()->method(metaObject()->indexOfSlot("rewatchLater()"));
    const int objectList = qMetaTypeId<QList<QObject*>>();
    // Starts past QObject's own properties, so objectName is not watched.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const bool holdsObject = (QMetaType::typeFlags(property.userType()) & QMetaType::PointerToQObject)
            || property.userType() == objectList;
        if (property.hasNotifySignal()) {
            m_connections << connect(object, property.notifySignal(), this, noted);
            if (holdsObject)
                m_connections << connect(object, property.notifySignal(), this, rewatch);
        }
        // An object held by a property without a notify signal is still walked, but its
        // replacement starts no new walk.
        if (!holdsObject)
            continue;
        const QVariant value = property.read(object);
        if (property.userType() == objectList) {
            for (QObject* held : value.value<QList<QObject*>>())
                watch(held);
        } else {
            watch(value.value<QObject*>());
        }
    }
}

void KxRunningChanges::rewatchLater()
{
    // Several changes before the event loop runs share one walk: three decks added in a row queue
    // it once.
    if (m_rewatchDue)
        return;
    m_rewatchDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the walk, so that a change during it can queue another.
            m_rewatchDue = false;
            watchAll();
            // What changed in the new objects before they were watched (a page drawn on in the
            // step that added its deck) is written too.
            note();
        },
        Qt::QueuedConnection);
}
