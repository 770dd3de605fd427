#include "templates/kxownershipregistry.h"

#include <QHash>
#include <QQmlEngine>

namespace {
struct Entry {
    KxItemHolder* holder = nullptr;
    // Forgets the entry should the item be deleted by other means, so that a later object at the
    // same address is never taken for it.
    QMetaObject::Connection destroyed;
};

// Never freed: holders made on first use are destroyed at exit, possibly after any static of ours.
QHash<const QObject*, Entry>& entries()
{
    static auto* map = new QHash<const QObject*, Entry>;
    return *map;
}
} // namespace

bool KxOwnershipRegistry::claim(KxItemHolder* holder, QObject* item)
{
    if (!claimable(holder, item))
        return false;
    Entry& entry = entries()[item];
    KxItemHolder* previous = entry.holder;
    // The new holder is recorded first, so that the previous one's release during its surrender is a no-op.
    entry.holder = holder;
    if (!entry.destroyed)
        entry.destroyed
            = QObject::connect(item, &QObject::destroyed, [](QObject* gone) { entries().remove(gone); });
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    if (previous && previous != holder)
        previous->surrender(item);
    return true;
}

void KxOwnershipRegistry::release(const KxItemHolder* holder, const QObject* item)
{
    auto it = entries().find(item);
    if (it != entries().end() && it->holder == holder) {
        QObject::disconnect(it->destroyed);
        entries().erase(it);
    }
}

bool KxOwnershipRegistry::owns(const KxItemHolder* holder, const QObject* item)
{
    return item && entries().value(item).holder == holder;
}

void KxOwnershipRegistry::dispose(const KxItemHolder* holder, QObject* object)
{
    if (!object)
        return;
    release(holder, object);
    object->deleteLater();
}

bool KxOwnershipRegistry::claimable(const KxItemHolder* holder, const QObject* item)
{
    return item && (owns(holder, item) || !item->parent());
}
