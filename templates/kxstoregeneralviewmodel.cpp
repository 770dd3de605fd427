/*
 * Lists templates as rows for QML and tracks two of them, the chosen (shifty) item and the default
 * one. Objects leave in two steps: remove() and Clear() take them out of the rows and retire them,
 * and releaseRetired() later frees those that are no longer referred to. Outside the destructor,
 * changes to the rows or the choice end in updateShiftyListed(), which keeps the listed flag in
 * step.
 */
#include "templates/kxstoregeneralviewmodel.h"

#include "templates/kxgeneralattribute.h"

#include <QQmlEngine>

#include <algorithm>

KxStoreGeneralViewModel::KxStoreGeneralViewModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

KxStoreGeneralViewModel::~KxStoreGeneralViewModel()
{
    // deleteLater() waits for the event loop, so the pointers in m_items still stand while the
    // rows are removed below.
    for (KxIndicatorGeneralAttribute* item : qAsConst(m_items))
        item->deleteLater();
    for (const QPointer<QObject>& object : qAsConst(m_retired)) {
        if (object)
            object->deleteLater();
    }
    m_retired.clear();
    if (!m_items.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
        m_items.clear();
        endRemoveRows();
    }
}

int KxStoreGeneralViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxStoreGeneralViewModel::data(const QModelIndex& index, int role) const
{
    // The row check also covers an invalid index, whose row is -1.
    if (role != kStoreItemRole || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    return QVariant::fromValue(static_cast<QObject*>(m_items.at(index.row())));
}

QHash<int, QByteArray> KxStoreGeneralViewModel::roleNames() const
{
    return { { kStoreItemRole, QByteArrayLiteral("storeItem") } };
}

void KxStoreGeneralViewModel::AddStoreItem(KxIndicatorGeneralAttribute* item)
{
    // The row goes in first, so that the listed flag finds the item when it becomes the choice.
    // When several defaults are added, the last one ends up chosen.
    AppendStoreItem(item);
    if (item && item->isDefault()) {
        setShiftyItem(item);
        setDefaultIndicator(item);
    }
}

void KxStoreGeneralViewModel::AppendStoreItem(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    // Without this the QML engine could take ownership of a parentless object handed to it and
    // collect it while a row still points at it.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // A retired template that comes back is listed again, not freed.
    m_retired.remove(item);
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    m_items.append(item);
    endInsertRows();
    updateShiftyListed();
}

void KxStoreGeneralViewModel::ShiftTo(const QUuid& id, const QString& name)
{
    // The two-argument lookup makes a new placeholder each time, so the choice is not the listed
    // object even when the id is in the list; the listed flag still becomes true, as it compares
    // ids.
    setShiftyItem(getStoreItem(id, name));
}

void KxStoreGeneralViewModel::ShiftTo(const QUuid& id)
{
    // An id that no row has gives null, which clears the choice.
    setShiftyItem(getStoreItem(id));
}

void KxStoreGeneralViewModel::ShiftToStandIn(const QUuid& id, const QString& name, const QJsonDocument&)
{
    ShiftTo(id, name);
}

void KxStoreGeneralViewModel::add() { }

void KxStoreGeneralViewModel::remove() { }

void KxStoreGeneralViewModel::reloadFromDb() { }

KxGeneralAttribute* KxStoreGeneralViewModel::getStoreItem(QUuid uuid)
{
    KxGeneralAttribute* found = nullptr;
    // The loop runs to the end, so of two rows with the same id the later one is returned.
    for (KxIndicatorGeneralAttribute* item : qAsConst(m_items)) {
        if (item->id() == uuid)
            found = item;
    }
    return found;
}

KxGeneralAttribute* KxStoreGeneralViewModel::getStoreItem(QUuid uuid, QString name)
{
    auto* placeholder = new KxGeneralAttribute;
    placeholder->setId(uuid);
    placeholder->setName(name);
    QQmlEngine::setObjectOwnership(placeholder, QQmlEngine::CppOwnership);
    // A placeholder is no row, so it is retired at birth; releaseRetired() can free it once the
    // choice has moved on.
    retire(placeholder);
    return placeholder;
}

void KxStoreGeneralViewModel::remove(KxIndicatorGeneralAttribute* item)
{
    const int row = m_items.indexOf(item);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    endRemoveRows();
    // Retired rather than deleted, because the item may still be the choice or the default; the
    // choice stays and only its listed flag changes.
    retire(item);
    updateShiftyListed();
}

void KxStoreGeneralViewModel::changeDefault(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    item->setIsDefault(!item->isDefault());
    // Read after the flip: a flag just turned on makes this item the default, one just turned off
    // leaves none.
    setDefaultIndicator(item->isDefault() ? item : nullptr);
}

void KxStoreGeneralViewModel::Clear()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    // The copy still names the objects after m_items is emptied, so they can be retired once the
    // views know the rows are gone.
    const QList<KxIndicatorGeneralAttribute*> old = m_items;
    m_items.clear();
    endRemoveRows();
    for (KxIndicatorGeneralAttribute* item : old)
        retire(item);
    updateShiftyListed();
}

void KxStoreGeneralViewModel::releaseRetired()
{
    // Survivors go into a second hash, so nothing is erased during the iteration. With A chosen, B
    // already destroyed and C unreferenced, A is kept, B is dropped and C is deleted.
    QHash<QObject*, QPointer<QObject>> kept;
    for (auto it = m_retired.cbegin(); it != m_retired.cend(); ++it) {
        QObject* object = it.value();
        if (!object)
            continue;
        if (object == m_shiftyItem || object == m_defaultIndicator || holdsItem(object))
            kept.insert(object, it.value());
        else
            object->deleteLater();
    }
    m_retired.swap(kept);
}

void KxStoreGeneralViewModel::setShiftyIndex(int shiftyIndex)
{
    if (m_shiftyIndex == shiftyIndex)
        return;
    m_shiftyIndex = shiftyIndex;
    emit shiftyIndexChanged(shiftyIndex);
}

void KxStoreGeneralViewModel::setShiftyItem(QObject* shiftyItem)
{
    if (m_shiftyItem == shiftyItem)
        return;
    m_shiftyItem = shiftyItem;
    emit shiftyItemChanged(shiftyItem);
    // Worked out after the signal, so during shiftyItemChanged the flag still describes the
    // previous choice.
    updateShiftyListed();
}

void KxStoreGeneralViewModel::updateShiftyListed()
{
    // By id: after a reload the chosen object may be the one listed before, whose id the list
    // now holds in another object (the store's operations find the row by id).
    const auto* chosen = qobject_cast<KxGeneralAttribute*>(m_shiftyItem.data());
    // The cast gives null for no choice or another type, and the test then ends before the id is
    // read.
    const bool listed = chosen
        && std::any_of(m_items.cbegin(), m_items.cend(),
            [chosen](const KxIndicatorGeneralAttribute* item) { return item->id() == chosen->id(); });
    if (listed == m_shiftyListed)
        return;
    m_shiftyListed = listed;
    emit shiftyListedChanged(listed);
}

void KxStoreGeneralViewModel::setDefaultIndicator(KxIndicatorGeneralAttribute* defaultIndicator)
{
    if (m_defaultIndicator == defaultIndicator)
        return;
    m_defaultIndicator = defaultIndicator;
    emit defaultIndicatorChanged(defaultIndicator);
}

bool KxStoreGeneralViewModel::holdsItem(const QObject*) const
{
    return false;
}

void KxStoreGeneralViewModel::retire(QObject* object)
{
    // Keyed by address, so an object retired twice has one entry; the QPointer value turns null if
    // it is destroyed elsewhere.
    if (object)
        m_retired.insert(object, object);
}

void KxStoreGeneralViewModel::forgetReferences(const QObject* object)
{
    if (!object)
        return;
    // Cleared through the setters, so listeners are told and the listed flag follows.
    if (m_shiftyItem == object)
        setShiftyItem(nullptr);
    if (m_defaultIndicator == object)
        setDefaultIndicator(nullptr);
}
