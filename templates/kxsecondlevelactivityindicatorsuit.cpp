/*
 * Turns a named list of second-level activities into JSON and back, and keeps the list in step
 * with the ownership registry. Items come in through FromJson(), which makes and claims them, or
 * through the list setter, which goes through the registry.
 */
#include "templates/kxsecondlevelactivityindicatorsuit.h"

#include "templates/kxsecondlevelactivityindicatoritem.h"

#include <QJsonArray>

KxSecondLevelActivityIndicatorSuit::KxSecondLevelActivityIndicatorSuit(QObject* parent)
    : QObject(parent)
{
}

KxSecondLevelActivityIndicatorSuit::~KxSecondLevelActivityIndicatorSuit()
{
    for (QObject* item : qAsConst(m_items)) {
        // Released before the delete, so that the registry does not go on naming this suit as
        // holder of a destroyed object.
        KxOwnershipRegistry::release(this, item);
        delete item;
    }
}

void KxSecondLevelActivityIndicatorSuit::FromJson(const QJsonObject& object)
{
    setName(object.value(QStringLiteral("name")).toString());
    const QJsonArray indicators = object.value(QStringLiteral("indicators")).toArray();
    // An indicators array of {"name": "x"} and 5 gives two items, "x" and one with an empty name,
    // because toObject() of a number is an empty object.
    for (const QJsonValue& element : indicators) {
        auto* item = new KxSecondLevelActivityIndicatorItem;
        item->setName(element.toObject().value(QStringLiteral("name")).toString());
        KxOwnershipRegistry::claim(this, item);
        m_items.append(item);
    }
    // Sent once after the loop, so listeners get the full list rather than one signal per item.
    emit secondLevelIndicatorSuitChanged(m_items);
}

QJsonObject KxSecondLevelActivityIndicatorSuit::ToJson() const
{
    QJsonArray indicators;
    for (QObject* object : m_items)
        indicators.append(static_cast<KxSecondLevelActivityIndicatorItem*>(object)->ToJson());
    return QJsonObject { { QStringLiteral("name"), m_name }, { QStringLiteral("indicators"), indicators } };
}

void KxSecondLevelActivityIndicatorSuit::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

void KxSecondLevelActivityIndicatorSuit::setSecondLevelIndicatorSuit(
    const QList<QObject*>& secondLevelIndicatorSuit)
{
    if (KxOwnershipRegistry::exchangeList<KxSecondLevelActivityIndicatorItem>(
            this, m_items, secondLevelIndicatorSuit))
        emit secondLevelIndicatorSuitChanged(m_items);
}

void KxSecondLevelActivityIndicatorSuit::surrender(QObject* item)
{
    if (m_items.removeAll(item) > 0)
        emit secondLevelIndicatorSuitChanged(m_items);
}
