#pragma once

#include <QList>
#include <QObject>

// Something that owns template items which QML can hand from one holder to another: a set's
// first-level items, an item's suit, a suit's second-level items, a template's model. An item has
// exactly one holder; a holder that is told to surrender an item drops its reference and announces
// the change, but leaves the object alive, because its new holder owns it now.
class KxItemHolder {
public:
    virtual ~KxItemHolder() = default;

protected:
    virtual void surrender(QObject* item) = 0;
    friend class KxOwnershipRegistry;
};

// Who holds which template item. GUI thread only, like every template object.
class KxOwnershipRegistry {
public:
    // Makes holder the one owner of item and keeps the QML engine from ever deleting it. When another
    // holder owned it, that holder surrenders it first. Refuses a null item and one that belongs to a
    // QObject parent (a parent deletes its children itself); returns whether holder now owns item.
    static bool claim(KxItemHolder* holder, QObject* item);
    // Holder lets item go: it has deleted or scheduled it, or dropped it. Ignored when holder does not own
    // it.
    static void release(const KxItemHolder* holder, const QObject* item);
    static bool owns(const KxItemHolder* holder, const QObject* item);

    // Replaces the one object a holder keeps in slot by given (null allowed). The replaced object is
    // released and scheduled for deletion. Returns false, changing nothing, when given is already
    // held there or cannot be claimed.
    template <class T> static bool exchange(KxItemHolder* holder, T*& slot, T* given)
    {
        if (slot == given || (given && !claim(holder, given)))
            return false;
        T* old = slot;
        slot = given;
        dispose(holder, old);
        return true;
    }

    // Replaces a holder's list by the objects of given that are T and can be claimed, each once, in
    // order. Objects that leave the list are released and scheduled for deletion. Returns whether the
    // list changed (element by element, by identity).
    template <class T>
    static bool exchangeList(KxItemHolder* holder, QList<QObject*>& list, const QList<QObject*>& given)
    {
        QList<QObject*> accepted;
        for (QObject* object : given) {
            if (qobject_cast<T*>(object) && !accepted.contains(object) && claimable(holder, object))
                accepted.append(object);
        }
        if (accepted == list)
            return false;
        for (QObject* object : accepted)
            claim(holder, object);
        const QList<QObject*> old = list;
        list = accepted;
        for (QObject* object : old) {
            if (!accepted.contains(object))
                dispose(holder, object);
        }
        return true;
    }

    // Releases object (if any) and schedules it for deletion, so that a QML reference taken during
    // the current event never dangles.
    static void dispose(const KxItemHolder* holder, QObject* object);

private:
    static bool claimable(const KxItemHolder* holder, const QObject* item);
};
